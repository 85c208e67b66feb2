// Where the local Gateway is: the `gatewayUrl` setting, which must name a
// loopback address. The settings page checks it before saving and every
// Gateway request checks it again before any traffic.

export const DEFAULT_GATEWAY_URL = "http://127.0.0.1:17373";
export const INVALID_GATEWAY_URL_MESSAGE = "Enter a valid localhost Gateway URL.";
export const NON_LOCAL_GATEWAY_URL_MESSAGE = "Use a localhost Gateway URL.";

/** The `gatewayUrl` setting trimmed, the default when empty, without trailing "/". */
export function normalizeGatewayUrl(value: string): string {
  const trimmed = value.trim();
  return (trimmed === "" ? DEFAULT_GATEWAY_URL : trimmed).replace(/\/+$/, "");
}

function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase().replace(/^\[/, "").replace(/\]$/, "");
  if (host === "localhost" || host === "::1") return true;
  const parts = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(host);
  if (parts === null) return false;
  const numbers = parts.slice(1).map(Number);
  return numbers.every((part) => part >= 0 && part <= 255) && numbers[0] === 127;
}

export type GatewayUrlCheck = { ok: true; base: string } | { ok: false; message: string };

/** The safety check of a Gateway base URL; the Settings page runs it before saving. */
export function checkGatewayUrl(value: string): GatewayUrlCheck {
  const base = normalizeGatewayUrl(value);
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return { ok: false, message: INVALID_GATEWAY_URL_MESSAGE };
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || !isLoopbackHost(url.hostname)) {
    return { ok: false, message: NON_LOCAL_GATEWAY_URL_MESSAGE };
  }
  return { ok: true, base };
}
