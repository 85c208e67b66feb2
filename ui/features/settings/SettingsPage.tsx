import { useEffect } from "react";
import { LogOut } from "lucide-react";
import { useI18n, useStore } from "../../app/hooks";
import { Button, PageHeader, SelectField } from "../../components";
import type { LanguagePreference } from "../../i18n/translator";
import type { LogLevel } from "../../settings/settingsStore";
import { BackendSection } from "./BackendSection";
import { DevicesSection } from "./DevicesSection";
import { PathsSection } from "./PathsSection";
import { SettingsFacts, SettingsSection } from "./SettingsSection";
import { SyncSection } from "./SyncSection";
import { defaultSettingsServices, type SettingsServices } from "./settingsServices";
import "./settings.css";

const LANGUAGE_OPTIONS: readonly [LanguagePreference, string][] = [
  ["system", "Follow system"],
  ["zh-CN", "简体中文"],
  ["en", "English"],
];

const LOG_LEVEL_OPTIONS: readonly [LogLevel, string][] = [
  ["all", "All sync steps"],
  ["errors", "Errors only"],
  ["off", "Off"],
];

/** A missing value shows "-". */
const shown = (value: string | null | undefined): string => (typeof value === "string" && value !== "" ? value : "-");

/** The settings page ("/settings"): account, device, preferences, devices, paths, sync and sign-out. */
export function SettingsPage({ services = defaultSettingsServices }: { services?: SettingsServices }) {
  const { t } = useI18n();
  const settings = useStore(services.settings);
  const auth = useStore(services.auth);
  const organizationId = auth.organization?.id ?? null;
  const { user, device } = auth;
  const backend = services.backend();

  // Keep the shown projects root in step with the backend that owns it.
  const token = settings.gatewayPairingToken;
  useEffect(() => {
    if (backend === "gateway" && token.trim() !== "") void services.projectsRoot.refreshFromBackend();
  }, [backend, token, settings.gatewayUrl, settings.projectsPathSource, services]);
  useEffect(() => {
    if (backend === "native") void services.projectsRoot.refreshFromBackend();
  }, [backend, settings.projectsPath, settings.projectsPathSource, services]);

  return (
    <>
      <PageHeader
        eyebrow={t("Configuration")}
        title={t("Settings")}
        description={t("Manage your account, local tool paths, and sync behaviour.")}
      />
      <div className="settings-grid">
        <SettingsSection title={t("Account")}>
          <SettingsFacts
            rows={[
              { label: t("Name"), value: shown(user?.name) },
              { label: t("Email"), value: shown(user?.email), mono: true },
            ]}
          />
        </SettingsSection>
        <SettingsSection title={t("This device")} tall>
          <SettingsFacts
            rows={[
              { label: t("Device"), value: shown(device?.device_name) },
              { label: t("Platform"), value: shown(device?.platform), mono: true },
              { label: t("OS version"), value: shown(device?.os_version), mono: true },
              { label: t("App version"), value: shown(device?.app_version), mono: true },
              { label: t("Fingerprint"), value: shown(device?.device_fingerprint), mono: true },
            ]}
          />
        </SettingsSection>
        <SettingsSection title={t("Language")}>
          <SelectField
            label={t("Display language")}
            className="settings-select"
            value={settings.language}
            options={LANGUAGE_OPTIONS.map(([value, label]) => ({ value, label: t(label) }))}
            onChange={(value) => void services.settings.update({ language: value as LanguagePreference })}
          />
        </SettingsSection>
        <BackendSection services={services} settings={settings} />
        <DevicesSection services={services} organizationId={organizationId} deviceId={device?.id ?? null} />
        <PathsSection services={services} settings={settings} organizationId={organizationId} />
        <SyncSection services={services} settings={settings} />
        <SettingsSection title={t("Logging")}>
          <SelectField
            label={t("Local log level")}
            className="settings-select"
            value={settings.logLevel}
            options={LOG_LEVEL_OPTIONS.map(([value, label]) => ({ value, label: t(label) }))}
            onChange={(value) => void services.settings.update({ logLevel: value as LogLevel })}
          />
        </SettingsSection>
        <SettingsSection title={t("Session")} hint={t("Sign out clears your session on this device.")}>
          <div>
            <Button
              variant="danger"
              icon={<LogOut size={15} aria-hidden="true" />}
              onClick={() => void services.auth.logout()}
            >
              {t("Sign out")}
            </Button>
          </div>
        </SettingsSection>
      </div>
    </>
  );
}
