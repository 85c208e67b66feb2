// The MCP page's model: the connector profiles the hub assigns to the
// organization, the names of the workflows allowed to use them, and the
// detail's "Check cloud status". Read-only: nothing is installed locally.

import type { Translate } from "../../i18n/translator";
import type { AuthState } from "../../hub/authStore";
import type { HubClient } from "../../hub/hubClient";
import { errorDisplayText } from "../../lib/errors";
import type { Tone } from "../../lib/tone";
import type { ShownText } from "../../components/pageText";
import { createLatest, createModelState, type ModelStore } from "../../lib/modelState";

export interface McpAuthorization {
  status: string;
  last_validated_at?: string | null;
  last_error_code?: string | null;
  last_error_message?: string | null;
}

export interface McpHealth {
  status?: string | null;
  checked_at?: string | null;
  last_error_code?: string | null;
  last_error_message?: string | null;
}

export interface McpConfigProperty {
  title?: string;
  secret?: boolean;
}

export interface McpProfile {
  id: string;
  slug: string;
  name: string;
  type: string;
  description: string;
  authorization: McpAuthorization;
  health?: McpHealth | null;
  config_schema?: { properties?: Record<string, McpConfigProperty> | null } | null;
  non_secret_config?: Record<string, unknown> | null;
  allowed_workflow_ids?: string[] | null;
}

// ---------------------------------------------------------------------------
// Status words shared with the workflow page's MCP requirements

/** "not_configured" → "Not Configured". */
export function titleCase(value: string): string {
  return value
    .split("_")
    .filter((piece) => piece !== "")
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(" ");
}

const DOWN = new Set(["down", "failed", "offline", "unavailable"]);
const DEGRADED = new Set(["degraded", "warning", "partial"]);

const firstText = (...values: (string | null | undefined)[]): string | null =>
  values.find((value): value is string => typeof value === "string" && value !== "") ?? null;

/** The health's error message, else its error code. */
export function healthError(health: McpHealth | null | undefined): string | null {
  return firstText(health?.last_error_message, health?.last_error_code);
}

/** The health's status, "unknown" without health. */
export function healthStatus(health: McpHealth | null | undefined): string {
  return firstText(health?.status) ?? "unknown";
}

export const isHealthDown = (health: McpHealth | null | undefined): boolean =>
  DOWN.has(healthStatus(health)) || healthError(health) !== null;
export const isHealthDegraded = (health: McpHealth | null | undefined): boolean => DEGRADED.has(healthStatus(health));

// ---------------------------------------------------------------------------
// Cloud status

export interface CloudStatus {
  ok: boolean;
  /** Translation key (a title-cased status passes the translator unchanged unless the table knows it). */
  label: string;
  tone: Tone;
  /** Translated. */
  message: string;
}

const AUTHORIZATION_WARNINGS = new Set(["not_configured", "pending", "revoked"]);

/** What the hub says about a profile's authorization and service health; the first matching rule wins. */
export function cloudStatus(profile: Pick<McpProfile, "name" | "authorization" | "health">, t: Translate): CloudStatus {
  const name = profile.name;
  const authorization = firstText(profile.authorization?.status) ?? "unknown";
  const authorizationError = firstText(
    profile.authorization?.last_error_message,
    profile.authorization?.last_error_code,
  );
  const health = profile.health;
  const status = healthStatus(health);
  const statusWord = (label: string): string => t(label).toLowerCase();
  const result = (label: string, tone: Tone, message: string, ok = false): CloudStatus => ({
    ok,
    label,
    tone,
    message,
  });

  if (authorization === "failed" || authorizationError !== null) {
    return result(
      "Authorization failed",
      "danger",
      authorizationError !== null
        ? t("Cloud reports {{name}} authorization failed: {{error}}", { name, error: authorizationError })
        : t("Cloud reports {{name}} authorization failed validation.", { name }),
    );
  }
  if (authorization !== "active") {
    const label = titleCase(authorization);
    return result(
      label,
      AUTHORIZATION_WARNINGS.has(authorization) ? "warning" : "neutral",
      t("Cloud reports {{name}} authorization is {{status}}. Ask Vornix to enable it before use.", {
        name,
        status: statusWord(label),
      }),
    );
  }
  if (isHealthDown(health)) {
    const error = healthError(health);
    return result(
      "Service down",
      "danger",
      error !== null
        ? t("Cloud reports {{name}} service is down: {{error}}", { name, error })
        : t("Cloud reports {{name}} service is {{status}}.", { name, status: statusWord(titleCase(status)) }),
    );
  }
  if (isHealthDegraded(health)) {
    return result(
      "Degraded",
      "warning",
      t("Cloud reports {{name}} service is degraded. Check the connector before use.", { name }),
    );
  }
  if (status === "unknown") {
    return result(
      "Health unknown",
      "info",
      t("Cloud reports {{name}} authorization is active, but service health is not reported yet.", { name }),
    );
  }
  if (status === "healthy") {
    return result(
      "Cloud healthy",
      "success",
      t("Cloud reports {{name}} is authorized and service health is healthy.", { name }),
      true,
    );
  }
  const label = titleCase(status);
  return result(
    label,
    "neutral",
    t("Cloud reports {{name}} service has {{status}} health.", { name, status: statusWord(label) }),
  );
}

export const isAuthorized = (profile: Pick<McpProfile, "authorization">): boolean =>
  profile.authorization?.status === "active";

// ---------------------------------------------------------------------------
// Detail

export interface ConfigRow {
  key: string;
  /** The property's title, else its key. */
  label: string;
  value: ShownText;
}

/** One row per configuration property; a secret property never shows a value. */
export function configRows(profile: Pick<McpProfile, "config_schema" | "non_secret_config">): ConfigRow[] {
  const properties = profile.config_schema?.properties ?? {};
  const values = profile.non_secret_config ?? {};
  return Object.entries(properties).map(([key, property]) => {
    const value = values[key];
    const label = firstText(property?.title) ?? key;
    if (property?.secret === true) return { key, label, value: { key: "Managed outside this app" } };
    if (value === undefined || value === null || value === "") return { key, label, value: { key: "Not set" } };
    return { key, label, value: { text: typeof value === "string" ? value : JSON.stringify(value) } };
  });
}

/** The allowed workflows by name; an id without a listed workflow shows as itself. */
export function allowedWorkflows(
  profile: Pick<McpProfile, "allowed_workflow_ids">,
  workflowNames: ReadonlyMap<string, string>,
): { id: string; name: string }[] {
  return (profile.allowed_workflow_ids ?? []).map((id) => ({ id, name: workflowNames.get(id) ?? id }));
}

/** The outcome of "Check cloud status". */
export type CheckResult =
  { kind: "status"; profile: McpProfile } | { kind: "gone"; name: string } | { kind: "failed"; message: string };

/** The check's result line and its tone; the text is translated once more for display. */
export function checkResultLine(result: CheckResult, t: Translate): { tone: Tone; text: string } {
  switch (result.kind) {
    case "status": {
      const status = cloudStatus(result.profile, t);
      return { tone: status.tone, text: t(status.message) };
    }
    case "gone":
      return {
        tone: "danger",
        text: t(t("{{name}} is no longer available to this organization.", { name: result.name })),
      };
    case "failed":
      return { tone: "danger", text: t(result.message) };
  }
}

// ---------------------------------------------------------------------------
// The model

export interface McpServices {
  auth: ModelStore<Pick<AuthState, "organization">>;
  hub: Pick<HubClient, "getMcpProfiles" | "getWorkflows">;
}

export interface McpState {
  /** Null until the organization's profiles have arrived. */
  profiles: McpProfile[] | null;
  workflowNames: ReadonlyMap<string, string>;
  loadError: string | null;
  selectedId: string | null;
  checking: boolean;
  /** The last check of the selected profile. */
  checkResult: CheckResult | null;
}

export interface McpModel extends ModelStore<McpState> {
  open(): () => void;
  select(profileId: string): void;
  checkCloudStatus(): Promise<void>;
}

const INITIAL: McpState = {
  profiles: null,
  workflowNames: new Map(),
  loadError: null,
  selectedId: null,
  checking: false,
  checkResult: null,
};

export function createMcpModel(services: McpServices): McpModel {
  const state = createModelState<McpState>(INITIAL);
  const loads = createLatest();
  const checks = createLatest();
  let organizationId: string | null = null;

  const currentOrganization = (): string | null => services.auth.getState().organization?.id ?? null;

  const load = async (): Promise<void> => {
    const current = loads.begin();
    const organization = currentOrganization();
    if (organization === null) return;
    try {
      const [profiles, workflows] = await Promise.all([
        services.hub.getMcpProfiles<McpProfile>(organization),
        services.hub.getWorkflows(organization),
      ]);
      if (!current()) return;
      state.set({
        profiles,
        workflowNames: new Map(workflows.map((workflow) => [workflow.id, workflow.name])),
        loadError: null,
        selectedId: state.getState().selectedId ?? profiles[0]?.id ?? null,
      });
    } catch (failure) {
      if (current()) state.set({ loadError: errorDisplayText(failure, "Failed to load") });
    }
  };

  const followOrganization = (force: boolean): void => {
    const next = currentOrganization();
    if (!force && next === organizationId) return;
    if (next !== organizationId) {
      checks.invalidate();
      state.set({ ...INITIAL });
    }
    organizationId = next;
    void load();
  };

  return {
    getState: state.getState,
    subscribe: state.subscribe,
    open() {
      const unsubscribe = services.auth.subscribe(() => followOrganization(false));
      followOrganization(true);
      return () => {
        unsubscribe();
        loads.invalidate();
        checks.invalidate();
      };
    },
    select(profileId) {
      if (profileId === state.getState().selectedId) return;
      checks.invalidate();
      state.set({ selectedId: profileId, checking: false, checkResult: null });
    },
    async checkCloudStatus() {
      const { profiles, selectedId, checking } = state.getState();
      const profile = profiles?.find((entry) => entry.id === selectedId);
      const organization = currentOrganization();
      if (checking || profile === undefined || organization === null) return;
      const current = checks.begin();
      state.set({ checking: true, checkResult: null });
      let checkResult: CheckResult;
      let fresh: McpProfile | undefined;
      try {
        fresh = (await services.hub.getMcpProfiles<McpProfile>(organization)).find(
          (entry) => entry.id === profile.id || entry.slug === profile.slug,
        );
        checkResult = fresh === undefined ? { kind: "gone", name: profile.name } : { kind: "status", profile: fresh };
      } catch (failure) {
        checkResult = {
          kind: "failed",
          message: errorDisplayText(failure, "Could not refresh MCP status from the cloud."),
        };
      }
      if (!current()) return;
      const list = state.getState().profiles ?? [];
      state.set({
        checking: false,
        checkResult,
        profiles: fresh === undefined ? list : list.map((entry) => (entry.id === profile.id ? fresh : entry)),
        selectedId: fresh?.id ?? profile.id,
      });
    },
  };
}
