// @vitest-environment node
import { describe, expect, it } from "vitest";
import { checkGatewayUrl, normalizeGatewayUrl } from "./gatewayUrl";

describe("Gateway base URL safety", () => {
  const cases: [string, { ok: true; base: string } | { ok: false; message: string }][] = [
    ["", { ok: true, base: "http://127.0.0.1:17373" }],
    ["   ", { ok: true, base: "http://127.0.0.1:17373" }],
    [" http://127.0.0.1:17373/// ", { ok: true, base: "http://127.0.0.1:17373" }],
    ["http://localhost:9000", { ok: true, base: "http://localhost:9000" }],
    ["https://LOCALHOST:9000/gw/", { ok: true, base: "https://LOCALHOST:9000/gw" }],
    ["http://[::1]:17373", { ok: true, base: "http://[::1]:17373" }],
    ["http://127.255.0.9", { ok: true, base: "http://127.255.0.9" }],
    ["http://192.168.1.20:17373", { ok: false, message: "Use a localhost Gateway URL." }],
    ["http://10.0.0.1", { ok: false, message: "Use a localhost Gateway URL." }],
    ["http://localhost.evil.example", { ok: false, message: "Use a localhost Gateway URL." }],
    ["http://127.0.0.1.evil.example", { ok: false, message: "Use a localhost Gateway URL." }],
    ["http://[::2]", { ok: false, message: "Use a localhost Gateway URL." }],
    ["ftp://127.0.0.1", { ok: false, message: "Use a localhost Gateway URL." }],
    ["file:///tmp/gateway", { ok: false, message: "Use a localhost Gateway URL." }],
    ["127.0.0.1:17373", { ok: false, message: "Enter a valid localhost Gateway URL." }],
    ["localhost:17373", { ok: false, message: "Use a localhost Gateway URL." }],
    ["not a url", { ok: false, message: "Enter a valid localhost Gateway URL." }],
    ["http://", { ok: false, message: "Enter a valid localhost Gateway URL." }],
  ];
  it.each(cases)("%j", (value, expected) => {
    expect(checkGatewayUrl(value)).toEqual(expected);
  });

  it("normalizes without checking", () => {
    expect(normalizeGatewayUrl(" http://x/ ")).toBe("http://x");
  });
});
