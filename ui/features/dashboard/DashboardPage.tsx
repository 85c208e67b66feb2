import { memo, useCallback, useEffect, useMemo } from "react";
import { Link } from "react-router";
import {
  CircleCheck,
  FolderOpen,
  Inbox,
  RefreshCw,
  Settings as SettingsIcon,
  TriangleAlert,
  Workflow as WorkflowIcon,
} from "lucide-react";
import {
  authStore,
  config,
  hubClient,
  localBackend,
  projectInstanceStore,
  syncRunner,
  syncStatusStore,
} from "../../app/context";
import { useI18n, useStore } from "../../app/hooks";
import { Button, Card, EmptyState, PageHeader, StatusBadge } from "../../components";
import { relativeTime, versionText } from "../../components/relativeTime";
import { useNow } from "../../components/useNow";
import type { HubWorkflow } from "../../hub/records";
import { organizationOf } from "../../projects/records";
import { businessWorkflows } from "../../release/toolboxWorkflows";
import { displaySyncMessage } from "../../i18n/displayText";
import { needsGatewaySetup } from "../../sync/reporting";
import { createDashboardModel, type DashboardServices } from "./dashboardModel";
import {
  findManifestWorkflow,
  projectCountKey,
  READINESS,
  readinessCounts,
  summaryHeadline,
  workflowLink,
  workflowReadiness,
  type WorkflowReadiness,
} from "../../sync/readiness";
import "./dashboard.css";

/** The running interface's services. */
const defaultServices: DashboardServices = {
  auth: authStore,
  hub: hubClient,
  projects: projectInstanceStore,
  sync: syncStatusStore,
  syncNow: () => syncRunner.syncNow(),
  openPath: (path) => localBackend.system.openPath(path),
  appVersion: config.appVersion,
};

/** The dashboard ("/"): the organization's business workflows with their readiness and the main sync action. */
export function DashboardPage({ services = defaultServices }: { services?: DashboardServices }) {
  const { t } = useI18n();
  const model = useMemo(() => createDashboardModel(services), [services]);
  useEffect(() => model.start(), [model]);
  const { data, loading, error, openingFolder, folderError, recordsLoadedFor } = useStore(model);
  const auth = useStore(services.auth);
  const sync = useStore(services.sync);
  const projects = useStore(services.projects);
  const now = useNow();
  const organizationId = auth.organization?.id ?? null;

  const userName = auth.user?.name ?? null;
  const firstName = userName === null ? null : (userName.split(" ")[0] ?? userName);
  const header = (
    <PageHeader
      eyebrow={firstName === null ? undefined : t("Welcome back, {{name}}", { name: firstName })}
      title={t("Your workflows")}
      description={t("Open a workflow or finish the one item that needs attention.")}
    />
  );

  const recordsForOrganization = projects.organizationId === organizationId && organizationId !== null;
  const recordsAvailable = recordsForOrganization && projects.error === null && recordsLoadedFor === organizationId;
  // The cards change with the loaded data and records only: a sync's status changes redraw the
  // summary, not every card.
  const rows = useMemo(() => {
    if (data === null) return [];
    const records = recordsForOrganization
      ? projects.records.filter((record) => organizationOf(record) === organizationId)
      : [];
    const manifestAvailable = data.manifest !== null && data.manifestError === null;
    return businessWorkflows(data.workflows).map((workflow) => ({
      workflow,
      readiness: workflowReadiness({
        workflow,
        manifestWorkflow: findManifestWorkflow(data.manifest, workflow),
        records,
        manifestAvailable,
        recordsAvailable,
      }),
    }));
  }, [data, projects.records, recordsForOrganization, organizationId, recordsAvailable]);
  const openFolder = useCallback((path: string) => void model.openFolder(path), [model]);

  if (organizationId === null || (loading && data === null)) {
    return (
      <>
        {header}
        <DashboardSkeleton />
      </>
    );
  }

  const errorCard =
    error !== null ? (
      <Card className="dashboard__alert vx-tone-danger" role="alert">
        <p className="dashboard__alert-title">{t("Couldn't load your workflows.")}</p>
        <p className="dashboard__alert-text mono selectable">{t(error)}</p>
      </Card>
    ) : null;
  const folderCard =
    folderError !== null ? (
      <Card className="dashboard__alert vx-tone-danger">
        <p className="dashboard__alert-title">{t("Workflow folder could not be opened.")}</p>
        <p className="dashboard__alert-text mono selectable">
          {folderError === "" ? t("Workflow folder could not be opened.") : folderError}
        </p>
      </Card>
    ) : null;

  if (data === null) {
    return (
      <>
        {header}
        {errorCard}
      </>
    );
  }

  const counts = readinessCounts(rows.map((row) => row.readiness.status));
  const headline = summaryHeadline(sync, counts);
  const failed = sync.status === "failed";
  const syncing = sync.status === "syncing";
  const syncError = failed && sync.errorMessage !== null && sync.errorMessage !== "" ? sync.errorMessage : null;

  return (
    <>
      {header}
      <div className="dashboard">
        {errorCard}
        {folderCard}
        <Card className={`dashboard__summary vx-tone-${headline.tone}`} data-tone={headline.tone}>
          <span className="dashboard__summary-icon" aria-hidden="true">
            <SummaryIcon tone={headline.tone} />
          </span>
          <div className="dashboard__summary-text">
            <h2 className="dashboard__summary-title">
              {t(headline.title, headline.count === undefined ? undefined : { count: headline.count })}
            </h2>
            <p className="dashboard__summary-sync">
              {sync.lastSyncedAt !== null
                ? t("Last synced {{time}}", { time: relativeTime(sync.lastSyncedAt, t, now) })
                : t("Not synced yet")}
            </p>
            {syncError !== null && (
              <p className="dashboard__summary-error mono selectable" role="alert">
                {displaySyncMessage(syncError, t)}
              </p>
            )}
            <ul className="dashboard__counts" aria-label={t("Workflow summary")}>
              <li>{t("{{count}} workflows", { count: counts.total })}</li>
              <li>{t("{{count}} initialized", { count: counts.initialized })}</li>
              {counts.needAttention > 0 && <li>{t("{{count}} need attention", { count: counts.needAttention })}</li>}
              {counts.paused > 0 && <li>{t("{{count}} paused", { count: counts.paused })}</li>}
            </ul>
          </div>
          <div className="dashboard__summary-actions">
            {failed && needsGatewaySetup(sync.errorMessage) && (
              <Link to="/settings" className="vx-button vx-button--secondary vx-button--small">
                <SettingsIcon size={14} aria-hidden="true" />
                {t("Open Settings")}
              </Link>
            )}
            <Button
              variant={failed ? "primary" : "secondary"}
              size="small"
              disabled={syncing}
              icon={<RefreshCw size={14} aria-hidden="true" className={syncing ? "vx-spin" : undefined} />}
              onClick={() => void services.syncNow()}
            >
              {syncing ? t("Syncing") : failed ? t("Retry sync") : t("Sync now")}
            </Button>
          </div>
        </Card>
        {rows.length === 0 ? (
          <Card>
            <EmptyState
              icon={<WorkflowIcon size={22} />}
              title={t("No workflows yet")}
              description={t("Authorized workflows will appear here.")}
            />
          </Card>
        ) : (
          <ul className="dashboard__grid" aria-label={t("Your workflows")}>
            {rows.map(({ workflow, readiness }) => (
              <li key={workflow.id}>
                <WorkflowCard
                  workflow={workflow}
                  readiness={readiness}
                  now={now}
                  opening={readiness.latestRecord !== null && openingFolder === readiness.latestRecord.projectRoot}
                  onOpenFolder={openFolder}
                />
              </li>
            ))}
          </ul>
        )}
      </div>
    </>
  );
}

function SummaryIcon({ tone }: { tone: string }) {
  if (tone === "success") return <CircleCheck size={20} />;
  if (tone === "accent") return <RefreshCw size={20} className="vx-spin" />;
  if (tone === "neutral") return <Inbox size={20} />;
  return <TriangleAlert size={20} />;
}

interface WorkflowCardProps {
  workflow: HubWorkflow;
  readiness: WorkflowReadiness;
  now: number;
  opening: boolean;
  onOpenFolder: (path: string) => void;
}

const WorkflowCard = memo(function WorkflowCard({
  workflow,
  readiness,
  now,
  opening,
  onOpenFolder,
}: WorkflowCardProps) {
  const { t } = useI18n();
  const presentation = READINESS[readiness.status];
  const latest = readiness.latestRecord;
  return (
    <Card
      as="article"
      className={`workflow-card vx-tone-${readiness.tone}`}
      data-status={readiness.status}
      aria-label={workflow.name}
    >
      <div className="workflow-card__head">
        <span className="workflow-card__icon" aria-hidden="true">
          <WorkflowIcon size={17} />
        </span>
        <h3 className="workflow-card__name text-clamp">{workflow.name}</h3>
        <StatusBadge tone={readiness.tone} dot className="workflow-card__badge">
          {t(presentation.label)}
        </StatusBadge>
      </div>
      <div className="workflow-card__body">
        {workflow.description !== "" && <p className="workflow-card__description text-clamp">{workflow.description}</p>}
        <p className="workflow-card__detail">{t(presentation.detail)}</p>
      </div>
      <dl className="workflow-card__facts">
        <div>
          <dt>{t("Version")}</dt>
          <dd className="mono">{versionText(readiness.deliveredVersion)}</dd>
        </div>
        <div>
          <dt>{t("Projects")}</dt>
          <dd>{t(projectCountKey(readiness.projectCount), { count: readiness.projectCount })}</dd>
        </div>
        <div>
          <dt>{t("Updated")}</dt>
          <dd>{relativeTime(workflow.updated_at, t, now)}</dd>
        </div>
      </dl>
      <div className="workflow-card__actions">
        <Link
          to={workflowLink(workflow)}
          className="vx-button vx-button--secondary vx-button--small workflow-card__link"
        >
          {t(presentation.action)}
        </Link>
        {latest !== null && (
          <Button
            variant="ghost"
            size="small"
            icon={<FolderOpen size={14} aria-hidden="true" />}
            disabled={opening}
            onClick={() => onOpenFolder(latest.projectRoot)}
          >
            {t("Open Folder")}
          </Button>
        )}
      </div>
    </Card>
  );
});

function DashboardSkeleton() {
  return (
    <div className="dashboard" aria-busy="true">
      <div className="dashboard__skeleton dashboard__skeleton--summary" />
      <div className="dashboard__grid dashboard__grid--skeleton">
        <div className="dashboard__skeleton dashboard__skeleton--card" />
        <div className="dashboard__skeleton dashboard__skeleton--card" />
        <div className="dashboard__skeleton dashboard__skeleton--card" />
      </div>
    </div>
  );
}
