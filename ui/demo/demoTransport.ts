// Transport of the hub client when the demo switch is on: every request goes to
// the in-page demo hub after a short pause, so loading states stay visible the
// way they are against a real hub.

import type { HubFetch } from "../hub/hubClient";

export const DEMO_TRANSPORT_DELAY_MS = 240;

/** A transport that waits `delayMs` and then lets `handler` answer. */
export function createDemoTransport(handler: HubFetch, delayMs: number = DEMO_TRANSPORT_DELAY_MS): HubFetch {
  return async (request) => {
    await new Promise<void>((resolve) => setTimeout(resolve, delayMs));
    return handler(request);
  };
}
