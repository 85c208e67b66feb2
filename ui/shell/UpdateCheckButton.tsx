import { RefreshCw } from "lucide-react";
import { updateStore } from "../app/context";
import { useI18n, useStore } from "../app/hooks";
import type { Translate } from "../i18n/translator";
import type { UpdateState } from "../update/updateState";
import type { UpdateStore } from "../update/updateStore";

export interface UpdateCheckView {
  checking: boolean;
  busy: boolean;
  failed: boolean;
  /** Accessible label (a translation key). */
  label: string;
  /** What the live region reads (a translation key), or "" for nothing. */
  announcement: string;
}

/** What the update-check button shows for an update state. */
export function updateCheckView(state: UpdateState): UpdateCheckView {
  const checking = state.status === "checking";
  const busy = state.status === "downloading" || state.status === "installing";
  const failed = state.status === "failed" && state.availableVersion === null;
  const label = checking
    ? "Checking for updates"
    : busy
      ? "App update in progress"
      : failed
        ? "Update check failed. Check again"
        : "Check for updates";
  const announcement = checking
    ? "Checking for updates"
    : state.status === "up_to_date"
      ? "App is up to date"
      : failed
        ? "Update check failed. Check again"
        : "";
  return { checking, busy, failed, label, announcement };
}

/** The tooltip: the label, plus ": " and the store's message after a failed check. */
export function updateCheckTooltip(state: UpdateState, t: Translate): string {
  const view = updateCheckView(state);
  const label = t(view.label);
  return view.failed && state.errorMessage !== null && state.errorMessage !== ""
    ? `${label}: ${t(state.errorMessage)}`
    : label;
}

/** The circular-arrow button beside the version that checks for an app update. */
export function UpdateCheckButton({ store = updateStore }: { store?: UpdateStore }) {
  const state = useStore(store);
  const { t } = useI18n();
  const view = updateCheckView(state);
  return (
    <>
      <button
        type="button"
        className={`sidebar-icon-button update-check${view.failed ? " update-check--failed" : ""}`}
        aria-label={t(view.label)}
        title={updateCheckTooltip(state, t)}
        disabled={view.checking || view.busy}
        onClick={() => void store.check()}
      >
        <RefreshCw size={13} aria-hidden="true" className={view.checking ? "vx-spin" : undefined} />
      </button>
      <span className="visually-hidden" role="status" aria-live="polite">
        {view.announcement === "" ? "" : t(view.announcement)}
      </span>
    </>
  );
}
