import { useEffect, useRef, useState } from "react";
import { localBackend, settingsStore } from "../app/context";
import { useI18n, useStore } from "../app/hooks";
import { Button, Dialog } from "../components";
import { launchAtLoginErrorText, setLaunchAtLoginChecked } from "../local/launchAtLogin";
import type { HostOperations, LaunchAtLoginStatus } from "../local/types";
import type { SettingsStore } from "../settings/settingsStore";

const UNSUPPORTED: LaunchAtLoginStatus = { supported: false, enabled: false, needsRepair: false };

export type LaunchAtLoginHost = Pick<HostOperations, "launchAtLoginStatus" | "setLaunchAtLogin">;

export interface LaunchAtLoginPromptProps {
  host?: LaunchAtLoginHost;
  settings?: Pick<SettingsStore, "getState" | "subscribe" | "update">;
}

/**
 * Asks once whether the app should start at login. The host's status is read
 * when the root appears and whenever the stored choice changes; the question
 * shows only while the host supports the feature and the choice was never
 * made. A login item the host already has enabled is taken as the answer.
 */
export function LaunchAtLoginPrompt({ host = localBackend.host, settings = settingsStore }: LaunchAtLoginPromptProps) {
  const { t } = useI18n();
  const choice = useStore(settings).launchAtLogin;
  const [status, setStatus] = useState<LaunchAtLoginStatus | null>(null);
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Escape puts the question away for this run only; the choice stays open.
  const [dismissed, setDismissed] = useState(false);
  const primary = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let current = true;
    // A new question replaces the previous answer until the host has answered it.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setStatus(null);
    host.launchAtLoginStatus().then(
      (answer) => {
        if (!current) return;
        setStatus(answer);
        if (answer.supported && answer.enabled && settings.getState().launchAtLogin === null) {
          try {
            void settings.update({ launchAtLogin: true });
          } catch {
            // Not saved: the question stays hidden this run and comes back at the next start.
          }
        }
      },
      () => current && setStatus(UNSUPPORTED),
    );
    return () => {
      current = false;
    };
  }, [choice, host, settings]);

  if (status === null || !status.supported || choice !== null || status.enabled || dismissed) return null;

  const answer = async (enabled: boolean): Promise<void> => {
    setPending(true);
    setError(null);
    try {
      await setLaunchAtLoginChecked(host, enabled);
      await settings.update({ launchAtLogin: enabled });
    } catch (failure) {
      setError(launchAtLoginErrorText(failure));
    } finally {
      setPending(false);
    }
  };

  return (
    <Dialog
      label={t("Launch Vornix Workflow at login?")}
      titleId="launch-at-login-title"
      describedBy="launch-at-login-text"
      onEscape={() => setDismissed(true)}
      initialFocus={primary}
      className="launch-prompt"
    >
      <p className="vx-eyebrow">{t("Background delivery")}</p>
      <h2 id="launch-at-login-title" className="dialog-title">
        {t("Launch Vornix Workflow at login?")}
      </h2>
      <p id="launch-at-login-text" className="dialog-text">
        {t("Starting at login keeps managed Workflows current even when the main window is hidden.")}
      </p>
      {status.needsRepair && (
        <p className="dialog-notice">
          {t("Launch at login needs repair. Turn it on to safely replace only the App-owned setting.")}
        </p>
      )}
      {error !== null && (
        <p className="dialog-error selectable" role="alert">
          {t(error)}
        </p>
      )}
      <div className="dialog-actions">
        <Button variant="secondary" disabled={pending} onClick={() => void answer(false)}>
          {t("Not now")}
        </Button>
        <Button ref={primary} variant="primary" disabled={pending} onClick={() => void answer(true)}>
          {status.needsRepair ? t("Repair and launch at login") : t("Launch at login")}
        </Button>
      </div>
    </Dialog>
  );
}
