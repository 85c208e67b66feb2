// Whether the configured Gateway can serve this client: its health answer,
// the capabilities it reports and the pairing token's acceptance, turned into
// the verdict the settings page shows.

import type { DisplayText } from "../i18n/displayText";
import { messageOf } from "../lib/errors";
import type { Tone } from "../lib/tone";
import { LISTED_CAPABILITIES, type GatewayClient, type GatewayHealth } from "./gatewayClient";
import { GatewayError } from "./gatewayRequest";

export interface GatewayCapability {
  key: string;
  /** Translation key of its display name. */
  label: string;
  present: boolean;
}

export interface GatewayReadiness {
  ok: boolean;
  title: DisplayText;
  detail: DisplayText;
  tone: Tone;
  /** Host name and platform label joined with " · ", or null. */
  target: string | null;
  /** "Gateway " and the version, or null. */
  version: string | null;
  /** The listed capabilities, empty when the Gateway sent no list (or was not reached). */
  capabilities: GatewayCapability[];
  showInstallGuide: boolean;
}

/** Shown before the first check has answered. */
export const GATEWAY_READINESS_PENDING: Readonly<GatewayReadiness> = Object.freeze({
  ok: false,
  title: { key: "Gateway connection" },
  detail: { key: "Checking the configured Gateway endpoint." },
  tone: "neutral",
  target: null,
  version: null,
  capabilities: [],
  showInstallGuide: false,
});

export const GATEWAY_UNREACHABLE_TEXT = "Local Gateway is not reachable at the configured URL.";

/**
 * The text of a failed Gateway call: the unreachable sentence when no answer
 * came back at all (the request itself failed), else the error's message, else
 * the fallback.
 */
export function gatewayErrorText(error: unknown, fallback: string): string {
  if (!(error instanceof GatewayError)) {
    if (error instanceof TypeError || error instanceof DOMException) return GATEWAY_UNREACHABLE_TEXT;
  }
  return messageOf(error, fallback);
}

export function gatewayPlatformLabel(platform: string): string {
  switch (platform) {
    case "macos":
    case "darwin":
      return "macOS";
    case "windows":
    case "win32":
      return "Windows";
    case "linux":
      return "Linux";
    default:
      return platform;
  }
}

/** The verdict of a health answer alone. */
export function healthVerdict(health: GatewayHealth): GatewayReadiness {
  const listed = Array.isArray(health.capabilities) ? health.capabilities : null;
  const capabilities =
    listed === null ? [] : LISTED_CAPABILITIES.map(([key, label]) => ({ key, label, present: listed.includes(key) }));
  const targetParts = [
    health.hostname ?? "",
    health.platform !== undefined && health.platform !== "" ? gatewayPlatformLabel(health.platform) : "",
  ].filter((part) => part !== "");
  const base = {
    target: targetParts.length > 0 ? targetParts.join(" · ") : null,
    version: health.version !== undefined && health.version !== "" ? `Gateway ${health.version}` : null,
    capabilities,
  };
  const notOk = (title: string, detail: DisplayText): GatewayReadiness => ({
    ...base,
    ok: false,
    title: { key: title },
    detail,
    tone: "warning",
    showInstallGuide: false,
  });
  if (health.status !== "ok") {
    return notOk("Gateway degraded", { key: "Gateway responded, but reported degraded status." });
  }
  if (listed === null) {
    return notOk("Gateway needs attention", { key: "Connected, but this Gateway did not report capability metadata." });
  }
  const missing = capabilities.filter((capability) => !capability.present).map((capability) => capability.label);
  if (missing.length > 0) {
    return notOk("Gateway needs attention", {
      key: "Connected, but missing required capabilities: {{capabilities}}.",
      values: { capabilities: missing },
    });
  }
  return {
    ...base,
    ok: true,
    title: { key: "Gateway ready" },
    detail: { key: "Connected to a compatible Gateway." },
    tone: "success",
    showInstallGuide: false,
  };
}

/** Health, then (with a token) the pairing check; never rejects. */
export async function checkGatewayReadiness(
  gateway: Pick<GatewayClient, "health" | "pairingCheck">,
  pairingToken: string,
): Promise<GatewayReadiness> {
  let health: GatewayHealth;
  try {
    health = await gateway.health();
  } catch (error) {
    return {
      ...GATEWAY_READINESS_PENDING,
      title: { key: "Gateway connection" },
      detail: { key: gatewayErrorText(error, "Gateway is not reachable.") },
      tone: "warning",
      showInstallGuide: true,
    };
  }
  const verdict = healthVerdict(health);
  if (pairingToken.trim() === "") {
    return {
      ...verdict,
      ok: false,
      title: { key: "Gateway pairing needed" },
      detail: { key: "Save the pairing token printed by the Gateway installer." },
      tone: "warning",
      showInstallGuide: true,
    };
  }
  try {
    await gateway.pairingCheck();
  } catch (error) {
    const text = gatewayErrorText(error, "Gateway pairing check failed.");
    const rejected = error instanceof GatewayError && error.code === "UNAUTHORIZED";
    return {
      ...verdict,
      ok: false,
      title: { key: rejected ? "Gateway pairing rejected" : "Gateway pairing check failed." },
      detail: {
        key: rejected ? "Saved pairing token was not accepted. Re-enter the token printed by the installer." : text,
      },
      tone: "warning",
      showInstallGuide: true,
    };
  }
  return verdict;
}
