import { useEffect, useState } from "react";
import { CircleCheck, Package, RefreshCw, SquareTerminal, TriangleAlert, Wrench } from "lucide-react";
import {
  authStore,
  config,
  currentBackend,
  hubClient,
  localBackend,
  settingsStore,
  syncRunner,
  syncStatusStore,
} from "../../app/context";
import { useI18n, useStore } from "../../app/hooks";
import { versionText } from "../../components/relativeTime";
import { pathReadiness } from "../../local/toolboxReadiness";
import { Button, Card, EmptyState, PageHeader, StatusBadge, StatusMessage } from "../../components";
import { showPageMessage } from "../../components/pageText";
import { commandReadiness, type ReadinessState } from "./commandReadiness";
import { INSTALL_STATUS, packCount, type ManagedCommand } from "./commands";
import { createToolboxModel, type ToolboxAction, type ToolboxServices, type ToolboxState } from "./model";
import "../../components/detail.css";
import "./toolbox.css";

const defaultServices: ToolboxServices = {
  auth: authStore,
  settings: settingsStore,
  backend: currentBackend,
  hub: hubClient,
  versions: localBackend.versions,
  inspectToolboxPath: (toolboxPath) => localBackend.system.inspectToolboxPath(toolboxPath),
  toolboxHealth: (request) => localBackend.gateway.toolboxHealth(request),
  syncManagedFiles: () => syncRunner.syncManagedFiles(),
  verifyAndRepair: () => syncRunner.verifyAndRepair(),
  syncStatus: syncStatusStore,
  appVersion: config.appVersion,
};

/** The toolbox page ("/toolbox"): managed commands, their install records, PATH and per-command readiness. */
export function ToolboxPage({ services = defaultServices }: { services?: ToolboxServices }) {
  const { t } = useI18n();
  const [model] = useState(() => createToolboxModel(services));
  useEffect(() => model.open(), [model]);
  const state = useStore(model);
  const busy = state.action !== null;
  const spinning = (action: ToolboxAction) => (
    <RefreshCw size={15} aria-hidden="true" className={state.action === action ? "vx-spin" : undefined} />
  );

  return (
    <>
      <PageHeader
        eyebrow={t("Managed tools")}
        title={t("Toolbox")}
        description={t("Inspect Vornix command packs, local install records, and PATH readiness.")}
        actions={
          <>
            <Button
              variant="secondary"
              disabled={busy}
              icon={spinning("refresh")}
              onClick={() => void model.run("refresh")}
            >
              {t("Refresh")}
            </Button>
            <Button variant="primary" disabled={busy} icon={spinning("sync")} onClick={() => void model.run("sync")}>
              {t("Sync now")}
            </Button>
          </>
        }
      />
      <div className="toolbox-page">
        <ToolboxSummary state={state} />
        <PathReadinessCard state={state} onVerify={() => void model.run("verify")} />
        {state.message !== null && (
          <StatusMessage tone={state.message.tone}>{showPageMessage(state.message, t)}</StatusMessage>
        )}
        {state.localError !== null && <StatusMessage tone="danger">{t(state.localError)}</StatusMessage>}
        {state.readiness.state === "error" && (
          <StatusMessage tone="warning">
            {t("Command readiness: {{message}}", { message: t(state.readiness.message) })}
          </StatusMessage>
        )}
        <CommandList state={state} />
      </div>
    </>
  );
}

function ToolboxSummary({ state }: { state: ToolboxState }) {
  const { t } = useI18n();
  const counted = (count: number): string => (state.loading ? "..." : String(count));
  const metrics = [
    { label: t("Commands"), value: counted(state.commands.length) },
    { label: t("Packs"), value: counted(packCount(state.commands)) },
    {
      label: t("Installed"),
      value: counted(state.commands.filter((command) => command.installStatus === "installed").length),
    },
    { label: t("PATH"), value: state.pathStatus === null ? t("Checking") : t(pathReadiness(state.pathStatus).metric) },
  ];
  return (
    <ul className="toolbox-summary" aria-label={t("Toolbox summary")}>
      {metrics.map((metric) => (
        <li key={metric.label} className="vx-card toolbox-metric">
          <span className="vx-eyebrow">{metric.label}</span>
          <span
            className={
              /^[\d.]+$/.test(metric.value)
                ? "toolbox-metric__value"
                : "toolbox-metric__value toolbox-metric__value--text"
            }
          >
            {metric.value}
          </span>
        </li>
      ))}
    </ul>
  );
}

function PathReadinessCard({ state, onVerify }: { state: ToolboxState; onVerify: () => void }) {
  const { t } = useI18n();
  const readiness = state.pathStatus === null ? null : pathReadiness(state.pathStatus);
  const tone = readiness?.tone ?? "neutral";
  return (
    <Card className={`toolbox-readiness vx-tone-${tone}`} data-tone={tone}>
      <div className="toolbox-readiness__main">
        <span className="toolbox-readiness__icon" aria-hidden="true">
          {tone === "success" ? <CircleCheck size={20} /> : <TriangleAlert size={20} />}
        </span>
        <div className="toolbox-readiness__text" role="status">
          <h2 className="toolbox-readiness__title">
            {readiness === null ? t("Checking toolbox PATH") : t(readiness.title)}
          </h2>
          <p className="toolbox-readiness__detail selectable">
            {readiness === null
              ? t("Inspecting local toolbox command availability.")
              : t(readiness.detail, { path: readiness.path })}
          </p>
        </div>
        <Button
          variant="secondary"
          className="toolbox-readiness__verify"
          disabled={state.action !== null}
          icon={<Wrench size={15} aria-hidden="true" className={state.action === "verify" ? "vx-spin" : undefined} />}
          onClick={onVerify}
        >
          {t("Verify & Repair")}
        </Button>
      </div>
      {readiness !== null && readiness.command !== null && (
        <code className="toolbox-readiness__command mono selectable">{readiness.command}</code>
      )}
    </Card>
  );
}

function CommandList({ state }: { state: ToolboxState }) {
  const { t } = useI18n();
  if (state.manifestError !== null) {
    return (
      <Card>
        <EmptyState
          icon={<TriangleAlert size={22} />}
          title={t("Couldn't load toolbox manifest")}
          description={t(state.manifestError)}
        />
      </Card>
    );
  }
  if (state.commands.length === 0) {
    if (state.loading) return <div className="skeleton-block toolbox-skeleton" aria-busy="true" />;
    return (
      <Card>
        <EmptyState
          icon={<Package size={22} />}
          title={t("No toolbox commands in this manifest")}
          description={t(
            "When Vornix Cloud seeds managed toolbox releases for this organization, command packs and versions will appear here.",
          )}
        />
      </Card>
    );
  }
  const updates = state.commands.filter((command) => command.installStatus === "update_available").length;
  return (
    <Card className="toolbox-commands" aria-label={t("Managed commands")}>
      <div className="toolbox-commands__head">
        <div className="toolbox-commands__heading">
          <h2 className="toolbox-commands__title">{t("Managed commands")}</h2>
          <p className="toolbox-commands__hint">
            {t("Derived from the current Cloud manifest and matched to local version records.")}
          </p>
        </div>
        {updates > 0 && <StatusBadge tone="accent">{t("{{count}} update ready", { count: updates })}</StatusBadge>}
      </div>
      <ul className="toolbox-commands__list">
        {state.commands.map((command) => (
          <CommandRow key={command.id} command={command} readiness={state.readiness} />
        ))}
      </ul>
    </Card>
  );
}

function CommandRow({ command, readiness }: { command: ManagedCommand; readiness: ReadinessState }) {
  const { t } = useI18n();
  const install = INSTALL_STATUS[command.installStatus];
  const ready = commandReadiness(command, readiness, t);
  const urgent = ready.label === "Check failed";
  return (
    <li className="toolbox-command" data-command={command.id}>
      <span className="toolbox-command__icon" aria-hidden="true">
        <SquareTerminal size={17} />
      </span>
      <div className="toolbox-command__title">
        <h3 className="toolbox-command__name">{command.name}</h3>
        <p className="toolbox-command__where mono selectable">
          {command.entrypoint !== "" ? command.entrypoint : command.slug} · {command.workflow.name}
        </p>
      </div>
      <dl className="toolbox-command__facts">
        <div>
          <dt>{t("Version")}</dt>
          <dd className="mono">{versionText(command.version)}</dd>
        </div>
        <div>
          <dt>{t("Pack")}</dt>
          <dd>
            <span className="mono">{command.pack ?? t("unpacked")}</span> ·{" "}
            {t(command.fileCount === 1 ? "{{count}} file" : "{{count}} files", { count: command.fileCount })}
          </dd>
        </div>
      </dl>
      <div className="toolbox-command__badges">
        {command.kind !== null && (
          <StatusBadge tone="neutral" mono>
            {command.kind}
          </StatusBadge>
        )}
        {command.implementation !== null && (
          <StatusBadge tone="neutral" mono>
            {command.implementation}
          </StatusBadge>
        )}
        <StatusBadge tone={install.tone} dot>
          {t(install.label)}
        </StatusBadge>
        <span className="toolbox-command__readiness">
          <StatusBadge tone={ready.tone} dot>
            {t(ready.label)}
          </StatusBadge>
          <span className="toolbox-command__detail selectable">{ready.detail}</span>
        </span>
        <span
          className="visually-hidden"
          role={urgent ? "alert" : "status"}
          aria-live={urgent ? "assertive" : "polite"}
        >
          {t("{{name}} readiness: {{label}}. {{detail}}", {
            name: command.name,
            label: t(ready.label),
            detail: ready.detail,
          })}
        </span>
      </div>
    </li>
  );
}
