import { hostInfoStore, updateStore } from "../app/context";
import { useI18n, useStore, type ReadableStore } from "../app/hooks";
import { Button, Dialog } from "../components";
import type { HostInfo } from "../host/hostInfo";
import { SELF_UPDATE_HOW_TO, selfUpdateBlock, type SelfUpdateBlock } from "../update/selfUpdate";
import { isEligible, type UpdateState } from "../update/updateState";
import type { UpdateStore } from "../update/updateStore";

export interface RequiredUpdateView {
  title: string;
  /** Keys of the body: the requirement sentence and its continuations. */
  continuations: string[];
  button: string;
  buttonDisabled: boolean;
  /** The button installs (true) or checks again (false). */
  installs: boolean;
  busy: boolean;
}

/**
 * What the blocking dialog shows for an update state. A copy that cannot
 * update itself tells how to get the new version and only checks again.
 */
export function requiredUpdateView(state: UpdateState, block: SelfUpdateBlock | null = null): RequiredUpdateView {
  const busy = state.status === "downloading" || state.status === "installing";
  const checking = state.status === "checking";
  const eligible = isEligible(state) && block === null;
  const unavailable = !isEligible(state) && !busy;
  const continuations: string[] = [];
  if (block !== null) continuations.push(SELF_UPDATE_HOW_TO[block]);
  else if (unavailable) continuations.push(" Try again after Vornix publishes an eligible update for this device.");
  if (state.status === "installing") continuations.push(" Installing - the app will restart.");
  const button = checking
    ? "Checking…"
    : eligible
      ? state.status === "failed"
        ? "Retry update"
        : "Update now"
      : "Check again";
  return {
    title: unavailable ? "A required update is not available yet" : "A required update is available",
    continuations,
    button,
    buttonDisabled: busy || checking,
    installs: !checking && eligible,
    busy,
  };
}

/** Blocks the shell while the running version is below the hub's minimum. */
export function RequiredUpdateDialog({
  store = updateStore,
  host = hostInfoStore,
}: {
  store?: UpdateStore;
  host?: ReadableStore<HostInfo | null>;
}) {
  const state = useStore(store);
  const block = selfUpdateBlock(useStore(host));
  const { t } = useI18n();
  if (!state.mandatory) return null;
  const view = requiredUpdateView(state, block);
  const percent = Math.round((state.progress ?? 0) * 100);
  return (
    <Dialog label={t("Required update")} describedBy="required-update-body" className="required-update">
      <h2 className="dialog-title">{t(view.title)}</h2>
      <p id="required-update-body" className="dialog-text">
        {t("Version {{version}} is required to keep using Vornix Workflow.", { version: state.requiredVersion })}
        {view.continuations.map((key) => t(key)).join("")}
      </p>
      {view.busy && (
        <div
          className="dialog-progress"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
        >
          <div className="dialog-progress__fill" style={{ width: `${percent}%` }} />
        </div>
      )}
      {state.status === "failed" && state.errorMessage !== null && (
        <p className="dialog-error selectable" role="alert">
          {t(state.errorMessage)}
        </p>
      )}
      <div className="dialog-actions">
        <Button
          variant="primary"
          disabled={view.buttonDisabled}
          onClick={() => void (view.installs ? store.install() : store.check())}
        >
          {t(view.button)}
        </Button>
      </div>
    </Dialog>
  );
}
