import { afterEach, expect, it, vi } from "vitest";

import { createDemoTransport, DEMO_TRANSPORT_DELAY_MS } from "./demoTransport";

afterEach(() => {
  vi.useRealTimers();
});

it("answers each request through the demo hub only after the demo delay", async () => {
  vi.useFakeTimers();
  const seen: string[] = [];
  const transport = createDemoTransport(async (request) => {
    seen.push(`${request.method} ${new URL(request.url).pathname}`);
    return new Response(JSON.stringify({ data: { ok: true } }), { status: 200 });
  });
  const pending = transport(new Request("https://hub.example.test/api/v1/me"));
  await vi.advanceTimersByTimeAsync(DEMO_TRANSPORT_DELAY_MS - 1);
  expect(seen).toEqual([]);
  await vi.advanceTimersByTimeAsync(1);
  expect(seen).toEqual(["GET /api/v1/me"]);
  expect(await (await pending).json()).toEqual({ data: { ok: true } });
  expect(DEMO_TRANSPORT_DELAY_MS).toBe(240);
});
