import { useCallback, useEffect, useRef, useState } from "react";
import { useI18n } from "../../app/hooks";
import { StatusBadge } from "../../components";
import { relativeTime, versionText } from "../../components/relativeTime";
import { useNow } from "../../components/useNow";
import type { HubDevice } from "../../hub/records";
import { errorDisplayText } from "../../lib/errors";
import { RefreshButton, SettingsSection } from "./SettingsSection";
import { deviceEntry } from "./deviceEntry";
import type { SettingsServices } from "./settingsServices";

export function DevicesSection({
  services,
  organizationId,
  deviceId,
}: {
  services: SettingsServices;
  organizationId: string | null;
  deviceId: string | null;
}) {
  const { t } = useI18n();
  const now = useNow();
  const [devices, setDevices] = useState<HubDevice[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(0);

  const load = useCallback(
    async (clear: boolean) => {
      const current = ++generation.current;
      if (clear) setDevices(null);
      setError(null);
      if (organizationId === null) {
        setLoading(false);
        return;
      }
      setLoading(true);
      try {
        const listed = await services.hub.getDevices(organizationId, "active");
        if (current !== generation.current) return;
        setDevices(Array.isArray(listed) ? listed : []);
      } catch (failure) {
        if (current !== generation.current) return;
        setError(errorDisplayText(failure, ""));
      } finally {
        if (current === generation.current) setLoading(false);
      }
    },
    [organizationId, services],
  );

  useEffect(() => {
    void load(true);
    return () => {
      generation.current += 1;
    };
  }, [load]);

  const entries = (devices ?? []).map((device) => deviceEntry(device, deviceId));
  return (
    <SettingsSection
      title={t("Devices")}
      hint={t("Active desktops registered to this organization.")}
      wide
      actions={
        <RefreshButton running={loading} disabled={organizationId === null} variant="secondary" onClick={() => void load(false)} />
      }
    >
      {loading && devices === null ? (
        <p className="settings-note">{t("Loading devices...")}</p>
      ) : error !== null ? (
        <p className="settings-status settings-status--fail selectable" role="alert">
          {error === "" ? t("Couldn't load devices.") : error}
        </p>
      ) : devices !== null && entries.length === 0 ? (
        <p className="settings-note">{t("No active devices have checked in yet.")}</p>
      ) : (
        <ul className="device-list">
          {entries.map((entry) => (
            <li key={entry.id} className={["device-row", entry.current ? "device-row--current" : ""].filter(Boolean).join(" ")}>
              <div className="device-row__main">
                <div className="device-row__name">
                  <span className="device-row__title">{entry.named ? entry.name : t(entry.name)}</span>
                  {entry.current && <StatusBadge tone="accent">{t("Current")}</StatusBadge>}
                  <StatusBadge tone={entry.syncTone} dot>
                    {t(entry.syncLabel)}
                  </StatusBadge>
                </div>
                <p className="device-row__meta mono">
                  {[t(entry.platform), versionText(entry.appVersion), t("OS {{version}}", { version: entry.osVersion })].join(" · ")}
                </p>
              </div>
              <div className="device-row__times">
                <span>{t("Seen {{time}}", { time: relativeTime(entry.lastSeenAt, t, now) })}</span>
                <span>{t("Sync {{time}}", { time: relativeTime(entry.lastSyncAt, t, now) })}</span>
              </div>
            </li>
          ))}
        </ul>
      )}
    </SettingsSection>
  );
}
