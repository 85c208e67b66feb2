import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Link } from "react-router";
import { ExternalLink, Play, RefreshCw, ShieldCheck, Terminal, Wrench } from "lucide-react";
import { useI18n, useStore } from "../../app/hooks";
import { Button, Dialog, StatusBadge, StatusMessage } from "../../components";
import { versionText } from "../../components/relativeTime";
import { useNow } from "../../components/useNow";
import { showText } from "../../i18n/displayText";
import type { Translate } from "../../i18n/translator";
import type { ProjectInstanceRecord } from "../../local/types";
import type { ReleaseWorkflow } from "../../release/manifest";
import { RecoveredCopies } from "./RecoveredCopies";
import { createProjectConsoleModel, type ConsoleMessage, type ProjectConsoleServices } from "./consoleModel";
import {
  fileBadge,
  filesNeedingMigration,
  launchTarget,
  pathErrorNotice,
  planBadge,
  STAGE_BADGES,
  stagePromptText,
  stageStatus,
  stagesOf,
  toolHealthRows,
  type ToolHealthRow,
} from "./consoleRules";

export interface ProjectConsoleProps {
  record: ProjectInstanceRecord;
  manifestWorkflow: ReleaseWorkflow | null;
  projectsRoot: string;
  catalogTools?: readonly string[];
  /** The catalog's requirements and tools, used where the manifest workflow has none. */
  catalog?: { mcp_requirements?: unknown; tools?: unknown; supported_tools?: unknown };
  services: ProjectConsoleServices;
}

const REQUIRED_TOOLS_WARNING =
  "This release does not declare required CLI tools, so Vornix cannot verify local tool readiness. You can initialize or open the project, but contact Vornix before starting work.";
const SHOWN_FILES = 5;

function messageText(message: ConsoleMessage, t: Translate): string {
  return "raw" in message ? t(message.raw) : showText(message.text, t);
}

/** Seconds since the migration of the current file started, moving while it runs. */
function Elapsed({ since }: { since: number }) {
  const { t } = useI18n();
  const now = useNow(1000);
  return <span className="mono">{t("{{seconds}} s", { seconds: Math.max(0, Math.floor((now - since) / 1000)) })}</span>;
}

function rowPart(part: ToolHealthRow["detail"][number], t: Translate): string {
  return "text" in part ? part.text : showText(part, t);
}

/** The working panel of one initialized project. */
export function ProjectConsole(props: ProjectConsoleProps) {
  const { record, manifestWorkflow, projectsRoot, catalogTools, services } = props;
  const { t } = useI18n();
  const [model] = useState(() => createProjectConsoleModel(services));
  const state = useStore(model);
  const confirmButton = useRef<HTMLButtonElement>(null);
  const stageButtons = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => model.open(), [model]);
  useEffect(() => {
    model.setInputs({ record, manifestWorkflow, projectsRoot, ...(catalogTools ? { catalogTools } : {}) });
  }, [model, record, manifestWorkflow, projectsRoot, catalogTools]);

  const shown = state.inputs?.record ?? record;
  const stages = stagesOf(manifestWorkflow, shown);
  const selected = stages.find((stage) => stage.id === state.selectedStageId) ?? stages[0] ?? null;
  const manifestTools = manifestWorkflow?.supported_tools ?? [];
  const launch = launchTarget(manifestTools.length > 0 ? manifestTools : (catalogTools ?? []), services.toolPaths());
  const busy = state.running !== null;
  const plan = state.plan;
  const migrating = filesNeedingMigration(plan);
  const requiredTools = manifestWorkflow?.required_tools;
  const declaresTools = requiredTools !== undefined && requiredTools !== null;
  const notListed = plan?.files.filter((file) => file.status !== "current") ?? [];
  const toolRows = toolHealthRows({
    manifestWorkflow,
    catalog: props.catalog ?? { supported_tools: catalogTools },
    health: state.health,
    mcpPage: services.mcpPage,
  });

  const onStageKey = (event: KeyboardEvent<HTMLButtonElement>, index: number): void => {
    const step = event.key === "ArrowDown" ? 1 : event.key === "ArrowUp" ? -1 : 0;
    if (step === 0 || stages.length === 0) return;
    event.preventDefault();
    const next = (index + step + stages.length) % stages.length;
    model.selectStage(stages[next]!.id);
    stageButtons.current[next]?.focus();
  };

  return (
    <section className="project-console" aria-label={t("Project console")}>
      <div className="project-console__head">
        <div className="project-console__heading">
          <h4 className="project-console__title">{t("Project console")}</h4>
          <p className="project-console__root mono selectable">{shown.projectRoot}</p>
        </div>
        <StatusBadge tone="success" dot>
          {t("Initialized")}
        </StatusBadge>
      </div>

      <div className="project-console__actions">
        <Button size="small" icon={<ExternalLink size={14} />} disabled={busy} onClick={() => void model.openFolder()}>
          {t("Open Folder")}
        </Button>
        <Button
          size="small"
          icon={<Terminal size={14} />}
          disabled={busy || selected === null}
          onClick={() => void model.launch()}
        >
          {showText(launch.headerAction, t)}
        </Button>
        <Button size="small" icon={<RefreshCw size={14} />} disabled={busy} onClick={() => void model.syncTemplate()}>
          {t("Sync Template")}
        </Button>
        <Button
          size="small"
          icon={state.running === "repair" ? <RefreshCw size={14} className="vx-spin" /> : <Wrench size={14} />}
          disabled={busy}
          onClick={() => void model.verifyAndRepair()}
        >
          {t("Verify & Repair")}
        </Button>
        {migrating.length > 0 && (
          <Button
            size="small"
            variant="primary"
            icon={<ShieldCheck size={14} className={state.running === "preserve" ? "vx-spin" : undefined} />}
            disabled={busy}
            onClick={() => model.requestPreserve()}
          >
            {t("Preserve customizations & update")}
          </Button>
        )}
      </div>

      {!declaresTools && <StatusMessage tone="warning">{t(REQUIRED_TOOLS_WARNING)}</StatusMessage>}

      {state.progress !== null && (
        <div className="project-console__progress" role="status" aria-live="polite">
          <RefreshCw size={14} className="vx-spin" aria-hidden="true" />
          <span>
            {t("Preserving customizations in {{path}} with the local Codex tool ({{index}} of {{count}}).", {
              path: state.progress.logicalPath,
              index: state.progress.index + 1,
              count: state.progress.count,
            })}{" "}
            {t("This can take up to two minutes; the rest of the app stays usable.")}
          </span>
          <Elapsed since={state.progress.startedAt} />
        </div>
      )}

      {state.message !== null && (
        <StatusMessage tone={state.message.tone} className="project-console__message">
          {messageText(state.message, t)}
          <RecoveredCopies paths={state.message.recovered} />
        </StatusMessage>
      )}

      {state.migrated !== null && (
        <div className="project-console__panel project-console__result" aria-label={t("Migration result")}>
          <div className="project-console__panel-head">
            <h5>{t("Migration result")}</h5>
            <Button size="small" variant="ghost" onClick={() => model.dismissResult()}>
              {t("Dismiss")}
            </Button>
          </div>
          {state.migrated.map((file) => (
            <dl key={file.logicalPath} className="project-console__migrated">
              <dt className="mono">{file.logicalPath}</dt>
              <dd>{file.summary}</dd>
              <dd>
                <span className="project-console__label">{t("Customer files written")}</span>
                {file.customerFiles.length === 0 ? (
                  <span>{t("No customer file was written.")}</span>
                ) : (
                  <ul>
                    {file.customerFiles.map((path) => (
                      <li key={path} className="mono selectable">
                        {path}
                      </li>
                    ))}
                  </ul>
                )}
              </dd>
              <dd>
                <span className="project-console__label">{t("Backup of the customized file")}</span>
                <span className="mono selectable">{file.backupPath}</span>
              </dd>
            </dl>
          ))}
        </div>
      )}

      {state.planError !== null && <StatusMessage tone="danger">{t(state.planError)}</StatusMessage>}

      {plan !== null && (
        <div className="project-console__panel" aria-label={t("Template status")}>
          <div className="project-console__panel-head">
            <div>
              <h5>{t("Template status")}</h5>
              <p className="project-console__meta">
                {t("Installed {{installed}} · Current {{current}}", {
                  installed: versionText(plan.installedVersion),
                  current: versionText(plan.targetVersion),
                })}
              </p>
            </div>
            <StatusBadge tone={planBadge(plan).tone} dot>
              {t(planBadge(plan).label)}
            </StatusBadge>
          </div>
          <div className="project-console__badges">
            <StatusBadge tone="neutral">{t("{{count}} current", { count: plan.summary.current })}</StatusBadge>
            <StatusBadge tone={plan.summary.writable > 0 ? "accent" : "neutral"}>
              {t("{{count}} writable", { count: plan.summary.writable })}
            </StatusBadge>
            <StatusBadge tone={plan.summary.skipped > 0 ? "warning" : "neutral"}>
              {t("{{count}} skipped", { count: plan.summary.skipped })}
            </StatusBadge>
            <StatusBadge tone={plan.summary.protected > 0 ? "warning" : "neutral"}>
              {t("{{count}} protected", { count: plan.summary.protected })}
            </StatusBadge>
            {plan.versionChanged && (
              <StatusBadge tone="info" mono>
                {`${plan.installedReleaseId ?? t("none")} -> ${plan.targetReleaseId ?? t("none")}`}
              </StatusBadge>
            )}
          </div>
          {notListed.length > 0 && (
            <ul className="project-console__files" aria-label={t("Managed files")}>
              {notListed.slice(0, SHOWN_FILES).map((file) => {
                const badge = fileBadge(file);
                return (
                  <li key={file.logicalPath} className="project-console__file">
                    <span className="project-console__file-text">
                      <span className="mono selectable">{file.logicalPath}</span>
                      <span className="project-console__meta">{t(file.reason)}</span>
                    </span>
                    <StatusBadge tone={badge.tone}>{badge.translate ? t(badge.label) : badge.label}</StatusBadge>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}

      <div className="project-console__columns">
        <div className="project-console__panel" aria-label={t("Runbook")}>
          <h5 className="project-console__panel-title">
            <Play size={14} aria-hidden="true" /> {t("Runbook")}
          </h5>
          {stages.length === 0 ? (
            <p className="project-console__meta">{t("This release has no runbook stages.")}</p>
          ) : (
            <ol className="project-console__stages">
              {stages.map((stage, index) => {
                const badge = STAGE_BADGES[stageStatus(stage, state.facts)];
                const isSelected = stage.id === selected?.id;
                return (
                  <li key={stage.id}>
                    <button
                      type="button"
                      ref={(element) => {
                        stageButtons.current[index] = element;
                      }}
                      className={`project-console__stage${isSelected ? " is-selected" : ""}`}
                      aria-pressed={isSelected}
                      tabIndex={isSelected ? 0 : -1}
                      onClick={() => model.selectStage(stage.id)}
                      onKeyDown={(event) => onStageKey(event, index)}
                    >
                      <span className="project-console__stage-number mono">{index + 1}</span>
                      <span className="project-console__stage-text">
                        <span>{stage.label}</span>
                        <span className="project-console__meta mono">{stage.promptPath ?? t("inline prompt")}</span>
                      </span>
                      <StatusBadge tone={badge.tone}>{t(badge.label)}</StatusBadge>
                    </button>
                  </li>
                );
              })}
            </ol>
          )}
        </div>
        <div className="project-console__panel" aria-label={t("Tool health")}>
          <h5 className="project-console__panel-title">
            <ShieldCheck size={14} aria-hidden="true" /> {t("Tool health")}
          </h5>
          <ul className="project-console__tools">
            {toolRows.map((row) => (
              <li key={row.key} className="project-console__tool">
                <span className="project-console__file-text">
                  <span className="project-console__tool-name">
                    {"text" in row.label ? row.label.text : t(row.label.key)}
                  </span>
                  <span className="project-console__meta">
                    {row.detail.map((part) => rowPart(part, t)).join(" · ")}
                  </span>
                  {row.tone === "warning" && row.link !== null && (
                    <Link className="project-console__link" to={row.link === "mcp" ? "/mcp" : "/settings"}>
                      {row.link === "mcp" ? t("View MCP status") : t("Configure")}
                    </Link>
                  )}
                </span>
                <StatusBadge tone={row.tone}>{t(row.status)}</StatusBadge>
              </li>
            ))}
          </ul>
        </div>
      </div>

      {selected !== null && (
        <div className="project-console__panel" aria-label={selected.label}>
          <h5>{selected.label}</h5>
          <p className="project-console__meta mono">
            {selected.expectedOutputPaths.length > 0
              ? selected.expectedOutputPaths.join(", ")
              : t("No explicit output path")}
          </p>
          {pathErrorNotice(selected.pathErrors) !== null && (
            <StatusMessage tone="warning">{showText(pathErrorNotice(selected.pathErrors)!, t)}</StatusMessage>
          )}
          <div className="project-console__actions">
            <Button
              size="small"
              variant="ghost"
              disabled={busy || selected.promptTargetPath === null}
              onClick={() => void model.openPrompt()}
            >
              {t("Open Prompt")}
            </Button>
            <Button size="small" variant="secondary" disabled={busy} onClick={() => void model.copyPrompt()}>
              {t("Copy Prompt")}
            </Button>
            <Button size="small" variant="primary" disabled={busy} onClick={() => void model.launch()}>
              {showText(launch.stageAction, t)}
            </Button>
          </div>
          <pre className="project-console__preview mono selectable" tabIndex={0}>
            {stagePromptText(selected, state.facts) ?? t("Prompt file is missing.")}
          </pre>
        </div>
      )}

      {state.confirmation !== null && (
        <Dialog
          label={t("Preserve customizations & update")}
          titleId="preserve-title"
          describedBy="preserve-text"
          onEscape={() => model.cancelPreserve()}
          initialFocus={confirmButton}
          className="preserve-dialog"
        >
          <h2 id="preserve-title" className="dialog-title">
            {t("Preserve customizations & update")}
          </h2>
          <p id="preserve-text" className="dialog-text">
            {t(
              "Vornix found local changes in {{count}} managed instruction file(s): {{paths}}. Preserve them in customer-owned instructions/configuration and install {{version}} now?",
              {
                count: state.confirmation.count,
                paths: state.confirmation.paths.join(", "),
                version: state.confirmation.version,
              },
            )}
          </p>
          <div className="dialog-actions">
            <Button variant="secondary" onClick={() => model.cancelPreserve()}>
              {t("Cancel")}
            </Button>
            <Button ref={confirmButton} variant="primary" onClick={() => void model.confirmPreserve()}>
              {t("Preserve and install")}
            </Button>
          </div>
        </Dialog>
      )}
    </section>
  );
}
