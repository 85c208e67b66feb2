// The hub URL the local Gateway is told to use on the user's behalf.

export interface HubRootSources {
  baseUrl: string;
  /** Origin of the hub (scheme, host, port); empty when unknown. */
  hubOrigin?: string;
  /** The page's own origin; empty or absent when there is none. */
  pageOrigin?: string | undefined;
}

const ABSOLUTE_HTTP = /^https?:\/\//i;

/** The hub root of an absolute hub URL (without "/api/v1"), or undefined. */
export function hubRootOf(value: string): string | undefined {
  const trimmed = value.trim().replace(/\/+$/, "");
  if (!ABSOLUTE_HTTP.test(trimmed)) return undefined;
  return trimmed.replace(/\/api\/v1$/i, "");
}

/** The URL the Gateway is told to use for the hub. */
export function hubRootForDelegates(sources: HubRootSources): string {
  const fromBase = hubRootOf(sources.baseUrl);
  if (fromBase !== undefined) return fromBase;
  const origin = sources.hubOrigin ?? "";
  if (origin.trim() !== "") {
    const fromOrigin = hubRootOf(origin);
    if (fromOrigin !== undefined) return fromOrigin;
  }
  const page = sources.pageOrigin;
  if (page !== undefined && page !== "" && page !== "null") return page;
  throw new Error("Gateway Cloud base URL is not configured.");
}
