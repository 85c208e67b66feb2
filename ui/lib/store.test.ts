import { describe, expect, it } from "vitest";

import { createListeners } from "./store";

describe("store listeners", () => {
  it("calls every listener with the notified values, once each, until it unsubscribes", () => {
    const listeners = createListeners<(next: number, previous: number) => void>();
    const seen: string[] = [];
    const first = (next: number, previous: number): void => void seen.push(`first ${previous}->${next}`);
    const unsubscribeFirst = listeners.subscribe(first);
    listeners.subscribe(first);
    listeners.subscribe((next) => void seen.push(`second ${next}`));

    listeners.notify(1, 0);
    unsubscribeFirst();
    unsubscribeFirst();
    listeners.notify(2, 1);

    expect(seen).toEqual(["first 0->1", "second 1", "second 2"]);
  });

  it("applies subscriptions changed during a notification from the next one on", () => {
    const listeners = createListeners<(value: string) => void>();
    const seen: string[] = [];
    const late = (value: string): void => void seen.push(`late ${value}`);
    let unsubscribeLast: () => void = () => undefined;
    const unsubscribeSelf = listeners.subscribe((value) => {
      seen.push(`self ${value}`);
      unsubscribeSelf();
      unsubscribeLast();
      listeners.subscribe(late);
    });
    unsubscribeLast = listeners.subscribe((value) => void seen.push(`last ${value}`));

    listeners.notify("a");
    listeners.notify("b");

    expect(seen).toEqual(["self a", "last a", "late b"]);
  });
});
