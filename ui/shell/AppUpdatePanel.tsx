import { hostInfoStore, updateStore } from "../app/context";
import { useI18n, useStore, type ReadableStore } from "../app/hooks";
import { Button, StatusDot, type Tone } from "../components";
import type { HostInfo } from "../host/hostInfo";
import type { TranslationValues } from "../i18n/translator";
import { SELF_UPDATE_BLOCK_TEXT, selfUpdateBlock, type SelfUpdateBlock } from "../update/selfUpdate";
import { isEligible, type UpdateState } from "../update/updateState";
import type { UpdateStore } from "../update/updateStore";

export interface UpdatePanelRow {
  /** Translation keys with their values. */
  label: string;
  tone: Tone;
  detail: string;
  detailValues?: TranslationValues;
  /** Detail is the store's error message: translated when the table knows it, never filled with values. */
  rawDetail?: boolean;
}

/** Label, tone and detail of the update panel; while checking it shows the "available" row. */
export function updatePanelRow(state: UpdateState): UpdatePanelRow {
  switch (state.status) {
    case "available":
    case "checking":
      return {
        label: "Update available",
        tone: "warning",
        detail: "v{{version}} ready to install",
        detailValues: { version: state.availableVersion },
      };
    case "required_unavailable":
      return {
        label: "Required update unavailable",
        tone: "danger",
        detail: "Version {{version}} is required, but no eligible update is available.",
        detailValues: { version: state.requiredVersion },
      };
    case "downloading":
      return {
        label: "Downloading",
        tone: "info",
        detail: "{{percent}}% · downloading",
        detailValues: { percent: Math.round((state.progress ?? 0) * 100) },
      };
    case "installing":
      return { label: "Installing", tone: "info", detail: "installing · will restart" };
    case "up_to_date":
      return { label: "Up to date", tone: "success", detail: "you're on the latest version" };
    case "failed":
      return state.errorMessage !== null && state.errorMessage !== ""
        ? { label: "Update failed", tone: "danger", detail: state.errorMessage, rawDetail: true }
        : { label: "Update failed", tone: "danger", detail: "see logs for details" };
    case "idle":
      return { label: "App updates", tone: "neutral", detail: "" };
  }
}

/** A copy that cannot update itself: what it says instead of offering the install. */
export function blockedPanelRow(state: UpdateState, block: SelfUpdateBlock): UpdatePanelRow {
  return state.availableVersion !== null
    ? { label: "Update available", tone: "warning", detail: SELF_UPDATE_BLOCK_TEXT[block] }
    : { label: "App updates", tone: "neutral", detail: SELF_UPDATE_BLOCK_TEXT[block] };
}

/**
 * The sidebar panel of an available app update; hidden until a version is
 * known. A copy that cannot update itself always shows why, with no install.
 */
export function AppUpdatePanel({
  store = updateStore,
  host = hostInfoStore,
}: {
  store?: UpdateStore;
  host?: ReadableStore<HostInfo | null>;
}) {
  const state = useStore(store);
  const block = selfUpdateBlock(useStore(host));
  const { t } = useI18n();
  if (block !== null) {
    const blocked = blockedPanelRow(state, block);
    return (
      <section className="sidebar-panel update-panel" aria-label={t("App update status")} data-tone={blocked.tone}>
        <div className="sidebar-panel__head update-panel__head">
          <StatusDot tone={blocked.tone} size={9} />
          <span className="sidebar-panel__label">{t(blocked.label)}</span>
        </div>
        <p className="update-panel__detail update-panel__detail--sentence">
          {state.availableVersion !== null &&
            `${t("v{{version}} is available", { version: state.availableVersion })} · `}
          {t(blocked.detail)}
        </p>
      </section>
    );
  }
  if (state.availableVersion === null) return null;
  const row = updatePanelRow(state);
  const busy = state.status === "downloading" || state.status === "installing";
  const failed = state.status === "failed";
  const percent = Math.round((state.progress ?? 0) * 100);
  const detail = row.rawDetail === true ? t(row.detail) : row.detail === "" ? "" : t(row.detail, row.detailValues);
  return (
    <section className="sidebar-panel update-panel" aria-label={t("App update status")} data-tone={row.tone}>
      <div className="sidebar-panel__head update-panel__head">
        <StatusDot tone={row.tone} size={9} pulse={busy} />
        <span className="sidebar-panel__label">{t(row.label)}</span>
        {isEligible(state) && (
          <Button
            variant={failed ? "secondary" : "primary"}
            size="small"
            className="update-panel__action"
            aria-label={failed ? t("Retry update") : t("Update to {{version}}", { version: state.availableVersion })}
            title={failed ? t("Retry update") : t("Update to {{version}}", { version: state.availableVersion })}
            onClick={() => void store.install()}
          >
            {failed ? t("Retry") : t("Update")}
          </Button>
        )}
      </div>
      <p className="update-panel__detail mono" title={detail}>
        {detail}
      </p>
      {busy && (
        <div className="update-panel__track" aria-hidden="true">
          <div className="update-panel__fill" style={{ width: `${percent}%` }} />
        </div>
      )}
    </section>
  );
}
