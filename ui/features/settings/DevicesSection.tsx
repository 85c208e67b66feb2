import { useCallback, useEffect, useMemo } from "react";
import { useI18n, useStore } from "../../app/hooks";
import { StatusBadge } from "../../components";
import { relativeTime, versionText } from "../../components/relativeTime";
import { useNow } from "../../components/useNow";
import type { HubDevice } from "../../hub/records";
import { errorDisplayText } from "../../lib/errors";
import { createLatestLoad } from "../../lib/latestLoad";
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
  const list = useMemo(() => createLatestLoad<HubDevice[] | null>(null), []);
  const { value: devices, running: loading, error: failure } = useStore(list);
  const error = failure === null ? null : errorDisplayText(failure, "");

  const load = useCallback(
    (clear: boolean): void => {
      if (organizationId === null) {
        list.idle({ clear });
        return;
      }
      const listed = async (): Promise<HubDevice[]> => {
        const answer = await services.hub.getDevices(organizationId, "active");
        return Array.isArray(answer) ? answer : [];
      };
      void list.run(listed, { clear });
    },
    [list, organizationId, services],
  );

  useEffect(() => {
    load(true);
    return list.cancel;
  }, [list, load]);

  const entries = (devices ?? []).map((device) => deviceEntry(device, deviceId));
  return (
    <SettingsSection
      title={t("Devices")}
      hint={t("Active desktops registered to this organization.")}
      wide
      actions={
        <RefreshButton
          running={loading}
          disabled={organizationId === null}
          variant="secondary"
          onClick={() => load(false)}
        />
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
            <li
              key={entry.id}
              className={["device-row", entry.current ? "device-row--current" : ""].filter(Boolean).join(" ")}
            >
              <div className="device-row__main">
                <div className="device-row__name">
                  <span className="device-row__title">{entry.named ? entry.name : t(entry.name)}</span>
                  {entry.current && <StatusBadge tone="accent">{t("Current")}</StatusBadge>}
                  <StatusBadge tone={entry.syncTone} dot>
                    {t(entry.syncLabel)}
                  </StatusBadge>
                </div>
                <p className="device-row__meta mono">
                  {[
                    t(entry.platform),
                    versionText(entry.appVersion),
                    t("OS {{version}}", { version: entry.osVersion }),
                  ].join(" · ")}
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
