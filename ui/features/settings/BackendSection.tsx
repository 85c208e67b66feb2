import { useCallback, useEffect, useMemo } from "react";
import { CircleCheck, ExternalLink, TriangleAlert } from "lucide-react";
import { useI18n, useStore } from "../../app/hooks";
import { SelectField, StatusBadge } from "../../components";
import { showText } from "../../i18n/displayText";
import { createLatestLoad } from "../../lib/latestLoad";
import { checkGatewayReadiness, GATEWAY_READINESS_PENDING, type GatewayReadiness } from "../../local/gatewayReadiness";
import { checkGatewayUrlField, checkPairingTokenField } from "../../settings/settingsForm";
import type { LocalBackendMode, Settings } from "../../settings/settingsStore";
import { SavedField, type SaveOutcome } from "./SavedField";
import { RefreshButton, SettingsSection } from "./SettingsSection";
import { INSTALL_COMMAND, INSTALL_SCRIPT_URL, type SettingsServices } from "./settingsServices";

const BACKEND_OPTIONS: readonly [LocalBackendMode, string][] = [
  ["auto", "Automatic"],
  ["native", "Desktop shell"],
  ["gateway", "Local Gateway daemon"],
];

export function BackendSection({ services, settings }: { services: SettingsServices; settings: Settings }) {
  const { t } = useI18n();
  const showGateway = settings.localBackendMode === "gateway" || services.backend() === "gateway";

  const saveUrl = async (text: string): Promise<SaveOutcome> => {
    const check = checkGatewayUrlField(text);
    // The two address refusals are shown in English.
    if (!check.ok) return { ok: false, text: check.message };
    await services.settings.update({ gatewayUrl: check.value });
    return { ok: true, shown: check.value, text: t("Saved.") };
  };
  const saveToken = async (text: string): Promise<SaveOutcome> => {
    const check = checkPairingTokenField(text);
    if (!check.ok) return { ok: false, text: t(check.message) };
    await services.settings.update({ gatewayPairingToken: check.value });
    return { ok: true, shown: check.value, text: t("Saved.") };
  };

  return (
    <SettingsSection
      title={t("Local backend")}
      hint={t("The target that owns local filesystem writes for sync, project initialization, and toolbox checks.")}
      wide
    >
      <div className="settings-stack">
        <SelectField
          label={t("Backend")}
          className="settings-select"
          value={settings.localBackendMode}
          options={BACKEND_OPTIONS.map(([value, label]) => ({ value, label: t(label) }))}
          onChange={(value) => void services.settings.update({ localBackendMode: value as LocalBackendMode })}
        />
        {showGateway && (
          <div className="settings-gateway">
            <div className="settings-gateway__fields">
              <SavedField label={t("Gateway URL")} stored={settings.gatewayUrl} follow="always" save={saveUrl} />
              <SavedField
                label={t("Pairing token")}
                stored={settings.gatewayPairingToken}
                follow="always"
                save={saveToken}
                type="password"
                placeholder={t("Paste pairing token")}
              />
            </div>
            <GatewayReadinessPanel services={services} url={settings.gatewayUrl} token={settings.gatewayPairingToken} />
          </div>
        )}
      </div>
    </SettingsSection>
  );
}

function GatewayReadinessPanel({ services, url, token }: { services: SettingsServices; url: string; token: string }) {
  const { t } = useI18n();
  const check = useMemo(() => createLatestLoad<GatewayReadiness>(GATEWAY_READINESS_PENDING), []);
  const { value: readiness, running } = useStore(check);

  const run = useCallback(
    () => check.run(() => checkGatewayReadiness(services.gateway, token)),
    [check, services, token],
  );

  useEffect(() => {
    void run();
    return check.cancel;
  }, [check, run, url]);

  const Icon = readiness.ok ? CircleCheck : TriangleAlert;
  const hasDiagnostics = readiness.target !== null || readiness.version !== null || readiness.capabilities.length > 0;
  return (
    <div className={`gateway-readiness vx-tone-${readiness.tone}`} data-tone={readiness.tone}>
      <div className="gateway-readiness__head">
        <Icon size={18} aria-hidden="true" className="gateway-readiness__icon" />
        <div className="gateway-readiness__text" role="status">
          <p className="gateway-readiness__title">{showText(readiness.title, t)}</p>
          <p className="gateway-readiness__detail selectable">{showText(readiness.detail, t)}</p>
        </div>
        <RefreshButton running={running} onClick={() => void run()} />
      </div>
      {hasDiagnostics && (
        <div className="gateway-readiness__facts">
          {(readiness.target !== null || readiness.version !== null) && (
            <p className="gateway-readiness__target mono selectable">
              {[readiness.target, readiness.version].filter((part) => part !== null).join(" · ")}
            </p>
          )}
          {readiness.capabilities.length > 0 && (
            <ul className="gateway-readiness__capabilities" aria-label={t("Gateway capabilities")}>
              {readiness.capabilities.map((capability) => (
                <li key={capability.key}>
                  <StatusBadge tone={capability.present ? "success" : "warning"} dot>
                    {t(capability.label)}
                  </StatusBadge>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {readiness.showInstallGuide && (
        <section className="gateway-guide" aria-label={t("Gateway install guide")}>
          <p className="gateway-guide__title">{t("Install Gateway")}</p>
          <p className="gateway-guide__text">
            {t("Run the installer on this machine, then paste the printed pairing token above.")}
          </p>
          <code className="gateway-guide__command selectable">{INSTALL_COMMAND}</code>
          <a className="gateway-guide__link" href={INSTALL_SCRIPT_URL} target="_blank" rel="noopener noreferrer">
            <ExternalLink size={13} aria-hidden="true" />
            {t("Open install script")}
          </a>
        </section>
      )}
    </div>
  );
}
