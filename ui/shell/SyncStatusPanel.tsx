import { RefreshCw } from "lucide-react";
import { syncRunner, syncStatusStore } from "../app/context";
import { useI18n, useStore } from "../app/hooks";
import { StatusDot, type Tone } from "../components";
import { relativeTime } from "../components/relativeTime";
import { useNow } from "../components/useNow";
import type { Translate } from "../i18n/translator";
import { displaySyncMessage } from "../i18n/displayText";
import type { SyncStatus, SyncStatusState, SyncStatusStore } from "../sync/status";
import "./syncStatusPanel.css";

const ROWS: Readonly<Record<SyncStatus, readonly [label: string, tone: Tone]>> = {
  idle: ["Not synced", "neutral"],
  syncing: ["Syncing", "info"],
  synced: ["Synced", "success"],
  failed: ["Sync failed", "danger"],
};

/** The progress of a running sync in whole percent (no progress counts as 0). */
export function syncPercent(state: Pick<SyncStatusState, "progress">): number {
  return Math.round((state.progress ?? 0) * 100);
}

/** The panel's detail line in the display language. */
export function syncDetail(state: SyncStatusState, t: Translate, now: number): string {
  switch (state.status) {
    case "syncing":
      return t("{{percent}}% · transferring", { percent: syncPercent(state) });
    case "synced":
      return t("last synced {{time}}", { time: relativeTime(state.lastSyncedAt, t, now) });
    case "failed":
      return state.errorMessage !== null && state.errorMessage !== ""
        ? displaySyncMessage(state.errorMessage, t)
        : t("see logs for details");
    case "idle":
      return t("run a sync to get started");
  }
}

export interface SyncStatusPanelProps {
  store?: SyncStatusStore;
  syncNow?: () => Promise<void>;
}

/** The sidebar's sync status: state, detail, progress and the sync button. */
export function SyncStatusPanel({
  store = syncStatusStore,
  syncNow = () => syncRunner.syncNow(),
}: SyncStatusPanelProps) {
  const state = useStore(store);
  const { t } = useI18n();
  const now = useNow();
  const [label, tone] = ROWS[state.status];
  const syncing = state.status === "syncing";
  const actionLabel = state.status === "failed" ? t("Retry sync") : t("Sync now");
  const detail = syncDetail(state, t, now);
  return (
    <section className="sidebar-panel sync-panel" aria-label={t("Sync status")} data-status={state.status}>
      <div className="sidebar-panel__head sync-panel__head">
        <StatusDot tone={tone} size={9} pulse={syncing} />
        <span className="sidebar-panel__label sync-panel__label">{t(label)}</span>
        <button
          type="button"
          className="sidebar-icon-button sync-panel__action"
          aria-label={actionLabel}
          title={actionLabel}
          disabled={syncing}
          onClick={() => void syncNow()}
        >
          <RefreshCw size={14} aria-hidden="true" className={syncing ? "vx-spin" : undefined} />
        </button>
      </div>
      <p className="sync-panel__detail text-clamp mono selectable" title={detail}>
        {detail}
      </p>
      {syncing && (
        <div className="sync-panel__track" aria-hidden="true">
          <div className="sync-panel__fill" style={{ width: `${syncPercent(state)}%` }} />
        </div>
      )}
    </section>
  );
}
