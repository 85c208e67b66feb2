import { useEffect, useState } from "react";
import { useI18n, useStore } from "../../app/hooks";
import { Button, ToggleSwitch } from "../../components";
import { showText } from "../../i18n/displayText";
import { launchAtLoginErrorText, setLaunchAtLoginChecked } from "../../local/launchAtLogin";
import type { LaunchAtLoginStatus } from "../../local/types";
import type { Settings } from "../../settings/settingsStore";
import { FieldStatus, SettingsSection } from "./SettingsSection";
import type { SettingsServices } from "./settingsServices";
import { verifyOutcome, type VerifyOutcome } from "./verifyOutcome";

export function SyncSection({ services, settings }: { services: SettingsServices; settings: Settings }) {
  const { t } = useI18n();
  return (
    <SettingsSection
      title={t("Sync")}
      hint={t("Managed Workflow updates are checked on startup and every 30 minutes while the App is running.")}
      tall
    >
      <div className="settings-rows">
        <LaunchAtLoginRow services={services} settings={settings} />
        <VerifyRow services={services} />
      </div>
    </SettingsSection>
  );
}

type HostState = { phase: "asking" } | { phase: "hidden" } | { phase: "shown"; status: LaunchAtLoginStatus };

function LaunchAtLoginRow({ services, settings }: { services: SettingsServices; settings: Settings }) {
  const { t } = useI18n();
  const [host, setHost] = useState<HostState>({ phase: "asking" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    services.host.launchAtLoginStatus().then(
      (status) => {
        if (!current) return;
        setHost(status?.supported === true ? { phase: "shown", status } : { phase: "hidden" });
      },
      () => {
        if (current) setHost({ phase: "hidden" });
      },
    );
    return () => {
      current = false;
    };
  }, [services]);

  // A stored answer that disagrees with the host follows the host.
  const hostEnabled = host.phase === "shown" ? host.status.enabled : null;
  useEffect(() => {
    if (hostEnabled === null) return;
    const stored = services.settings.getState().launchAtLogin;
    if (stored !== null && stored !== hostEnabled) void services.settings.update({ launchAtLogin: hostEnabled });
  }, [hostEnabled, settings.launchAtLogin, services]);

  if (host.phase === "hidden") return null;

  const change = async (enabled: boolean): Promise<void> => {
    setBusy(true);
    setError(null);
    try {
      const status = await setLaunchAtLoginChecked(services.host, enabled);
      setHost({ phase: "shown", status });
      await services.settings.update({ launchAtLogin: status.enabled });
    } catch (failure) {
      setError(launchAtLoginErrorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="settings-row">
      <div className="settings-row__text">
        <p className="settings-row__title">{t("Launch at login")}</p>
        <p className="settings-row__hint">
          {t("Keep background Workflow delivery running after you sign in to your desktop.")}
        </p>
        {host.phase === "shown" && host.status.needsRepair && (
          <p className="settings-status settings-status--warn">
            {t("Launch at login needs repair. Turn it on to safely replace only the App-owned setting.")}
          </p>
        )}
        {error !== null && <FieldStatus status={{ ok: false, text: t(error) }} />}
      </div>
      <ToggleSwitch
        label={t("Launch at login")}
        checked={host.phase === "shown" && host.status.enabled}
        disabled={host.phase !== "shown" || busy}
        onChange={(next) => void change(next)}
      />
    </div>
  );
}

function VerifyRow({ services }: { services: SettingsServices }) {
  const { t } = useI18n();
  const sync = useStore(services.sync);
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<VerifyOutcome | null>(null);

  const verify = async (): Promise<void> => {
    setRunning(true);
    setOutcome(null);
    try {
      setOutcome(verifyOutcome(await services.verifyAndRepair()));
    } catch {
      setOutcome(verifyOutcome(null));
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="settings-row">
      <div className="settings-row__text">
        <p className="settings-row__title">{t("Verify & Repair")}</p>
        <p className="settings-row__hint">
          {t(
            "Re-check every synced file against its authorized checksum and re-download any that are missing or modified.",
          )}
        </p>
        <FieldStatus status={outcome === null ? null : { ok: outcome.ok, text: showText(outcome.text, t) }} />
      </div>
      <Button size="small" disabled={running || sync.status === "syncing"} onClick={() => void verify()}>
        {running ? t("Verifying…") : t("Verify")}
      </Button>
    </div>
  );
}
