import { useEffect, useRef, useState, type FormEvent } from "react";
import { Link } from "react-router";
import { Folder, FolderPlus, LoaderCircle } from "lucide-react";
import { useI18n, useStore } from "../../app/hooks";
import { isSecretVariableName, maskSecretValues } from "../../projects/variables";
import type { AuthState } from "../../hub/authStore";
import type { HubWorkflowDetail } from "../../hub/records";
import type { InitializationPlan } from "../../projects/projectPaths";
import type { ReleaseManifest, ReleaseWorkflow } from "../../release/manifest";
import { relativeTime, versionText } from "../../components/relativeTime";
import { Button, ListRow, StatusBadge, StatusMessage, TextField } from "../../components";
import { showText } from "./catalog";
import type { PageDevice } from "./pageModel";
import { ProjectConsoleSlot } from "./ProjectConsoleSlot";
import { RecoveredCopies } from "./RecoveredCopies";
import {
  createProjectsModel,
  MISSING_VARIABLES_MESSAGE,
  type ProjectsServices,
  type ProjectsState,
  type SectionMessage,
} from "./projectsModel";
import {
  directoryBadge,
  fileBadge,
  policyOf,
  PREVIEW_LIMIT,
  shownPath,
  variableLabel,
  variablePlaceholder,
  type PreviewBadge,
} from "./projectsRules";

/** What the page knows of the organization, the registered device and its release manifest. */
export interface PageContext {
  organization: AuthState["organization"];
  device: PageDevice | null;
  manifest: ReleaseManifest | null;
  manifestLoading: boolean;
  manifestError: string | null;
  /** The manifest's workflow of the same id or slug. */
  manifestWorkflow: ReleaseWorkflow | null;
  now: number;
  /** Replaces the page's manifest with a refreshed one. */
  onReplaceManifest: (manifest: ReleaseManifest) => void;
}

export interface ProjectsSectionProps extends PageContext {
  services: ProjectsServices;
  workflow: HubWorkflowDetail;
}

const REQUIRED_TOOLS_WARNING =
  "This release does not declare required CLI tools, so Vornix cannot verify local tool readiness. You can initialize or open the project, but contact Vornix before starting work.";

/** The workflow's projects: the records, then initialize a new project or recover one from an earlier version. */
export function ProjectsSection(props: ProjectsSectionProps) {
  const { services, workflow, organization, device, manifest, manifestWorkflow, onReplaceManifest } = props;
  const { t } = useI18n();
  const [model] = useState(() => createProjectsModel(services));
  const state = useStore(model);
  const organizationId = organization?.id ?? null;
  const organizationName = organization?.name ?? "";
  const deviceId = device?.id ?? null;
  const platform = device?.platform ?? null;

  useEffect(() => model.open(), [model]);
  useEffect(() => {
    model.setInputs({
      workflow,
      organization: organizationId === null ? null : { id: organizationId, name: organizationName },
      device: deviceId === null || platform === null ? null : { id: deviceId, platform },
      manifest,
      manifestWorkflow,
      replaceManifest: onReplaceManifest,
      t,
    });
  }, [
    model,
    workflow,
    organizationId,
    organizationName,
    deviceId,
    platform,
    manifest,
    manifestWorkflow,
    onReplaceManifest,
    t,
  ]);

  const { view } = state;
  const selected = state.records.find((record) => record.id === state.selectedRecordId) ?? null;
  const initialize = state.mode === "initialize";
  const contract = view.contract;
  const policy = policyOf(manifest);

  let status: { tone: "neutral" | "danger" | "warning"; text: string } | null = null;
  if (props.manifestLoading) status = { tone: "neutral", text: t("Loading release manifest...") };
  else if (props.manifestError !== null) status = { tone: "danger", text: t(props.manifestError) };
  else if (contract === null) {
    status = {
      tone: "warning",
      text: workflow.enabled
        ? t("Current release does not include project initialization.")
        : t("Enable this workflow to receive its project initialization manifest."),
    };
  }

  const dangerLine = view.rootError ?? (initialize ? (view.planError ?? state.previewError) : view.recoverFolderError);
  const mask = (text: string): string => maskSecretValues(text, view.planningVariables);

  const submit = (event: FormEvent): void => {
    event.preventDefault();
    if (initialize) void model.initialize();
    else model.recover();
  };
  const running = initialize ? state.initializing : state.recovering;

  return (
    <section className="workflow-part projects" aria-label={t("Projects")}>
      <h3 className="workflow-part__title">
        <span className="workflow-part__icon" aria-hidden="true">
          <FolderPlus size={15} />
        </span>
        {t("Projects")}
      </h3>

      {state.records.length > 0 && (
        <div className="projects__records" role="list" aria-label={t("Projects")}>
          {state.records.map((record) => (
            <ListRow
              key={record.id}
              icon={<Folder size={16} />}
              name={<span className="mono projects__root">{shownPath(record.projectRoot, view.home)}</span>}
              meta={`${versionText(record.workflowVersion)} · ${t("updated {{time}}", { time: relativeTime(record.updatedAt, t, props.now) })}`}
              badge={
                <StatusBadge tone="success" dot>
                  {t("Initialized")}
                </StatusBadge>
              }
              selected={record.id === state.selectedRecordId}
              onSelect={() => model.selectRecord(record.id)}
            />
          ))}
        </div>
      )}

      {selected !== null && (
        <ProjectConsoleSlot
          record={selected}
          manifestWorkflow={manifestWorkflow}
          projectsRoot={view.root}
          catalogTools={workflow.supported_tools ?? undefined}
          catalog={workflow}
          services={services.console}
        />
      )}

      {status !== null && <StatusMessage tone={status.tone}>{status.text}</StatusMessage>}

      {initialize &&
        contract !== null &&
        (manifestWorkflow?.required_tools === undefined || manifestWorkflow.required_tools === null) && (
          <StatusMessage tone="warning">{t(REQUIRED_TOOLS_WARNING)}</StatusMessage>
        )}

      <div>
        <Button
          variant="secondary"
          size="small"
          disabled={state.initializing || state.recovering}
          onClick={() => model.switchMode()}
        >
          {initialize ? t("Recover existing project") : t("Initialize a new project")}
        </Button>
      </div>

      {(contract !== null || !initialize) && (
        <form className="projects-form" onSubmit={submit} noValidate>
          {initialize && contract !== null && manifestWorkflow !== null && (
            <div className="projects-form__badges">
              <StatusBadge tone="accent" mono>
                {versionText(manifestWorkflow.version)}
              </StatusBadge>
              <StatusBadge tone="neutral">
                {t("{{count}} dirs", { count: contract.create_directories?.length ?? 0 })}
              </StatusBadge>
              <StatusBadge tone="neutral">
                {t("{{count}} files", { count: (contract.files ?? contract.seed_files ?? []).length })}
              </StatusBadge>
              <StatusBadge tone="neutral">
                {t("{{count}} stages", { count: contract.runbook?.length ?? 0 })}
              </StatusBadge>
            </div>
          )}

          <div className="projects-root">
            <dl className="projects-root__facts">
              {policy !== null && (
                <div className="projects-root__row">
                  <dt>{t("Organization default")}</dt>
                  <dd className="mono selectable">{`~/${policy.relative_path}`}</dd>
                </div>
              )}
              <div className="projects-root__row">
                <dt>{t("This device root")}</dt>
                <dd className="mono selectable">{view.rootReady ? shownPath(view.root, view.home) : t("Loading")}</dd>
              </div>
            </dl>
            <div className="projects-root__link">
              <Link to="/settings">{t("Change in Settings")}</Link>
            </div>
          </div>

          {initialize ? (
            <InitializeFields model={model} state={state} />
          ) : (
            <>
              <StatusMessage tone="neutral">
                {t(
                  "Enter the exact folder used by the project before this app update. Recovery changes only the local project record.",
                )}
              </StatusMessage>
              <TextField
                label={t("Existing project folder")}
                className="projects-form__path"
                value={state.existingFolder}
                placeholder={view.rootReady ? `${view.root}/...` : undefined}
                disabled={view.rootPending || state.recovering}
                spellCheck={false}
                autoComplete="off"
                onChange={(event) => model.setExistingFolder(event.target.value)}
              />
            </>
          )}

          {dangerLine !== null && <StatusMessage tone="danger">{t(dangerLine)}</StatusMessage>}
          {state.message !== null && (
            <StatusMessage id={messageId(state.message)} tone={state.message.tone}>
              {messageText(state.message, t)}
              <RecoveredCopies paths={state.message.recovered} />
            </StatusMessage>
          )}
          {initialize && state.preview !== null && <Preview plan={state.preview} mask={mask} />}

          {!initialize && state.confirmation !== null ? (
            <RecoveryConfirmation
              organization={state.confirmation.organizationName}
              folder={state.confirmation.folder}
              recovering={state.recovering}
              onCancel={() => model.cancelRecovery()}
              onConfirm={() => void model.confirmRecovery()}
            />
          ) : (
            <div className="projects-form__actions">
              <Button
                type="submit"
                variant="primary"
                disabled={initialize ? !view.canInitialize : !view.canRecover}
                aria-busy={running || undefined}
                icon={running ? <LoaderCircle size={15} aria-hidden="true" className="vx-spin" /> : undefined}
              >
                {initialize ? t("Initialize project") : t("Recover project")}
              </Button>
            </div>
          )}
        </form>
      )}
    </section>
  );
}

/** The message that lists missing variables: each missing field names it as its error. */
const MISSING_VARIABLES_ID = "projects-missing-variables";

function messageId(message: SectionMessage): string | undefined {
  return "key" in message && message.key === MISSING_VARIABLES_MESSAGE ? MISSING_VARIABLES_ID : undefined;
}

function messageText(
  message: SectionMessage,
  t: (key: string, values?: Record<string, string | number>) => string,
): string {
  return "key" in message ? t(message.key, message.values) : message.text;
}

function InitializeFields({ model, state }: { model: ReturnType<typeof createProjectsModel>; state: ProjectsState }) {
  const { t } = useI18n();
  const { view } = state;
  const errorId = state.message === null ? undefined : messageId(state.message);
  return (
    <div className="projects-form__fields">
      <TextField
        label={t("Project name")}
        value={state.projectName}
        placeholder={t("Launch campaign")}
        autoComplete="off"
        onChange={(event) => model.setProjectName(event.target.value)}
      />
      <TextField
        label={t("Project folder")}
        className="projects-form__path"
        value={view.folder}
        placeholder={
          view.defaultFolder === null ? undefined : maskSecretValues(view.defaultFolder, view.planningVariables)
        }
        disabled={view.rootPending}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => model.setFolder(event.target.value)}
      />
      {view.userVariables.map((name) => {
        const placeholder = variablePlaceholder(name);
        const missing = view.missing.includes(name) && (state.submitted || state.touched.includes(name));
        return (
          <TextField
            key={name}
            label={variableLabel(name)}
            type={isSecretVariableName(name) ? "password" : "text"}
            value={state.values[name] ?? ""}
            placeholder={t(placeholder.key, placeholder.values)}
            invalid={missing}
            errorId={errorId}
            autoComplete="off"
            onChange={(event) => model.setVariable(name, event.target.value)}
            onBlur={() => model.touchVariable(name)}
          />
        );
      })}
    </div>
  );
}

function PreviewList<T>({
  title,
  entries,
  text,
  badge,
}: {
  title: string;
  entries: readonly T[];
  text: (entry: T) => string;
  badge: (entry: T) => PreviewBadge;
}) {
  const { t } = useI18n();
  return (
    <div className="projects-preview__column">
      <h4 className="vx-eyebrow">{title}</h4>
      <ul className="projects-preview__list">
        {entries.slice(0, PREVIEW_LIMIT).map((entry, index) => {
          const { label, tone } = badge(entry);
          return (
            <li key={index} className="projects-preview__entry">
              <span className="mono projects-preview__path">{text(entry)}</span>
              <StatusBadge tone={tone}>{showText(label, t)}</StatusBadge>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

/** The plan the form would carry out: the first directories and files with what happens to each. */
function Preview({ plan, mask }: { plan: InitializationPlan; mask: (text: string) => string }) {
  const { t } = useI18n();
  return (
    <div className="projects-preview">
      <PreviewList
        title={t("Directories")}
        entries={plan.directories}
        text={(directory) => mask(directory.relativePath)}
        badge={(directory) => directoryBadge(directory.status)}
      />
      <PreviewList
        title={t("Files")}
        entries={plan.files}
        text={(file) => mask(file.logicalPath)}
        badge={(file) => fileBadge(file.status)}
      />
    </div>
  );
}

function RecoveryConfirmation({
  organization,
  folder,
  recovering,
  onCancel,
  onConfirm,
}: {
  organization: string;
  folder: string;
  recovering: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useI18n();
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <div
      className="projects-confirm"
      role="alertdialog"
      aria-labelledby="projects-confirm-title"
      aria-describedby="projects-confirm-text"
      onKeyDown={(event) => {
        if (event.key === "Escape" && !recovering) {
          event.stopPropagation();
          onCancel();
        }
      }}
    >
      <p id="projects-confirm-title" className="projects-confirm__title">
        {t("Confirm project recovery")}
      </p>
      <div id="projects-confirm-text" className="projects-confirm__text">
        <p>{t("Recover this project into {{organization}}?", { organization })}</p>
        <p className="mono selectable projects-confirm__folder">{folder}</p>
        <p>{t("Only the local project record will change. Project files will not be read or modified.")}</p>
      </div>
      <div className="projects-confirm__actions">
        <Button ref={cancel} variant="secondary" disabled={recovering} onClick={onCancel}>
          {t("Cancel")}
        </Button>
        <Button
          variant="primary"
          disabled={recovering}
          icon={recovering ? <LoaderCircle size={15} aria-hidden="true" className="vx-spin" /> : undefined}
          onClick={onConfirm}
        >
          {t("Confirm recovery")}
        </Button>
      </div>
    </div>
  );
}
