import { useCallback, useEffect, useMemo } from "react";
import { CircleCheck, CircleHelp, TriangleAlert } from "lucide-react";
import { useI18n, useStore } from "../../app/hooks";
import { messageOf } from "../../lib/errors";
import { createLatestLoad } from "../../lib/latestLoad";
import { pathReadiness, unknownPathStatus } from "../../local/toolboxReadiness";
import type { ToolboxPathStatus } from "../../local/types";
import {
  checkPathField,
  PATH_FIELDS,
  pathSettingsUpdate,
  projectsRootHint,
  type PathField,
} from "../../settings/settingsForm";
import type { Settings } from "../../settings/settingsStore";
import { SavedField, type SaveOutcome } from "./SavedField";
import { RefreshButton, SettingsSection } from "./SettingsSection";
import type { SettingsServices } from "./settingsServices";

export function PathsSection({
  services,
  settings,
  organizationId,
}: {
  services: SettingsServices;
  settings: Settings;
  organizationId: string | null;
}) {
  const { t } = useI18n();
  const save =
    (field: PathField) =>
    async (text: string): Promise<SaveOutcome> => {
      const check = await checkPathField(field, text, {
        isWritable: services.isWritable,
        chooseDeviceRoot: (path) => services.projectsRoot.chooseDeviceRoot(path),
      });
      if (!check.ok) return { ok: false, text: t(check.message) };
      try {
        await services.settings.update(pathSettingsUpdate(field.key, check.value));
      } catch (error) {
        const message = messageOf(error);
        return { ok: false, text: t(message !== "" ? message : "Couldn't validate path.") };
      }
      return { ok: true, shown: check.value, text: t("Saved.") };
    };

  return (
    <SettingsSection
      title={t("Local paths")}
      hint={t("Where Workflow projects, synced skills, and toolbox commands are written. Validated on save.")}
      wide
    >
      <div className="settings-paths">
        {PATH_FIELDS.map((field) => (
          <SavedField
            key={field.key}
            label={t(field.label)}
            stored={settings[field.key]}
            follow="untouched"
            save={save(field)}
          >
            {field.key === "projectsPath" && (
              <div className="settings-hints">
                <p className="settings-note">{t(projectsRootHint(settings, organizationId))}</p>
                <p className="settings-note">{t("Workflow project paths cannot contain whitespace.")}</p>
              </div>
            )}
            {field.key === "toolboxPath" && <ToolboxPathReadiness services={services} settings={settings} />}
          </SavedField>
        ))}
      </div>
    </SettingsSection>
  );
}

function ToolboxPathReadiness({ services, settings }: { services: SettingsServices; settings: Settings }) {
  const { t } = useI18n();
  const inspection = useMemo(() => createLatestLoad<ToolboxPathStatus | null>(null), []);
  const { value: status, running } = useStore(inspection);
  const { toolboxPath } = settings;

  const inspect = useCallback(
    () =>
      inspection.run(async () => {
        try {
          return await services.inspectToolboxPath(toolboxPath);
        } catch (error) {
          return unknownPathStatus(toolboxPath, messageOf(error));
        }
      }),
    [inspection, services, toolboxPath],
  );

  // Again whenever the backend or its connection changes.
  useEffect(() => {
    void inspect();
    return inspection.cancel;
  }, [inspection, inspect, settings.localBackendMode, settings.gatewayUrl, settings.gatewayPairingToken]);

  const readiness = status === null ? null : pathReadiness(status);
  const tone = readiness?.tone ?? "neutral";
  const Icon = tone === "success" ? CircleCheck : tone === "warning" ? TriangleAlert : CircleHelp;
  return (
    <div className={`path-readiness vx-tone-${tone}`} data-tone={tone}>
      <Icon size={16} aria-hidden="true" className="path-readiness__icon" />
      <div className="path-readiness__text" role="status">
        <p className="path-readiness__title">{readiness === null ? t("Checking toolbox PATH") : t(readiness.title)}</p>
        <p className="path-readiness__detail selectable">
          {readiness === null
            ? t("Inspecting local toolbox command availability.")
            : t(readiness.detail, { path: readiness.path })}
        </p>
        {readiness?.command !== null && readiness?.command !== undefined && (
          <code className="path-readiness__command selectable">{readiness.command}</code>
        )}
      </div>
      <RefreshButton running={running} onClick={() => void inspect()} />
    </div>
  );
}
