import { useEffect, useRef, useState } from "react";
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
import { Button, Card, EmptyState, PageHeader, StatusBadge } from "../../components/index";
import { relativeTime, versionText } from "../../components/relativeTime";
import { useNow } from "../../components/useNow";
import type { AuthState } from "../../hub/authStore";
import type { HubWorkflow } from "../../hub/records";
import { errorDisplayText } from "../../lib/errors";
import type { ProjectInstanceStore } from "../../projects/projectInstanceStore";
import { organizationOf } from "../../projects/records";
import type { ReleaseManifest } from "../../release/manifest";
import { displaySyncMessage, needsGatewaySetup } from "../../sync/reporting";
import type { SyncStatusStore } from "../../sync/status";
import {
  businessWorkflows,
  findManifestWorkflow,
  projectCountKey,
  READINESS,
  readinessCounts,
  summaryHeadline,
  workflowLink,
  workflowReadiness,
  type WorkflowReadiness,
} from "./workflowReadiness";
import "./dashboard.css";

/** What the dashboard reads and calls; the running interface's services by default. */
export interface DashboardServices {
  auth: Pick<typeof authStore, "getState" | "subscribe">;
  hub: Pick<typeof hubClient, "getWorkflows" | "getManifest">;
  projects: Pick<ProjectInstanceStore, "getState" | "subscribe" | "load">;
  sync: SyncStatusStore;
  syncNow: () => Promise<void>;
  openPath: (path: string) => Promise<void>;
  appVersion: string;
}

const defaultServices: DashboardServices = {
  auth: authStore,
  hub: hubClient,
  projects: projectInstanceStore,
  sync: syncStatusStore,
  syncNow: () => syncRunner.syncNow(),
  openPath: (path) => localBackend.system.openPath(path),
  appVersion: config.appVersion,
};

interface DashboardData {
  workflows: HubWorkflow[];
  manifest: ReleaseManifest | null;
  manifestError: string | null;
}

/** The registered device, when it belongs to the signed-in organization (or to none). */
function deviceOf(auth: AuthState): AuthState["device"] {
  const { device, organization } = auth;
  if (device === null || organization === null) return null;
  const owner = device.organization_id;
  return owner === undefined || owner === null || owner === "" || owner === organization.id ? device : null;
}

export const NO_DEVICE_MANIFEST_MESSAGE = "Device registration is required before manifest readiness can be checked.";

/** The dashboard ("/"): the organization's business workflows with their readiness and the main sync action. */
export function DashboardPage({ services = defaultServices }: { services?: DashboardServices }) {
  const { t } = useI18n();
  const auth = useStore(services.auth);
  const sync = useStore(services.sync);
  const projects = useStore(services.projects);
  const now = useNow();

  const organizationId = auth.organization?.id ?? null;
  const device = deviceOf(auth);
  const scopeKey = organizationId === null ? null : `${organizationId}\u0000${device?.id ?? ""}\u0000${device?.platform ?? ""}`;

  const [data, setData] = useState<DashboardData | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [openingFolder, setOpeningFolder] = useState<string | null>(null);
  const [folderError, setFolderError] = useState<string | null>(null);
  const loadedScope = useRef<string | null>(null);
  const generation = useRef(0);
  const recordsLoadedFor = useRef<string | null>(null);

  // Workflows and manifest: on a new scope, and after every successful sync.
  useEffect(() => {
    const current = ++generation.current;
    if (scopeKey === null || organizationId === null) {
      loadedScope.current = null;
      setData(null);
      setError(null);
      setLoading(true);
      return;
    }
    if (loadedScope.current === scopeKey) {
      // A reload for the same scope keeps what is on screen.
      setError(null);
    } else {
      loadedScope.current = scopeKey;
      setData(null);
      setError(null);
      setLoading(true);
    }
    const manifest: Promise<Pick<DashboardData, "manifest" | "manifestError">> =
      device === null
        ? Promise.resolve({ manifest: null, manifestError: NO_DEVICE_MANIFEST_MESSAGE })
        : services.hub
            .getManifest<ReleaseManifest>({
              organization_id: organizationId,
              device_id: device.id,
              platform: device.platform,
              app_version: services.appVersion,
            })
            .then(
              (loaded) => ({ manifest: loaded, manifestError: null }),
              (failure: unknown) => ({ manifest: null, manifestError: errorDisplayText(failure, "Failed to load manifest readiness.") }),
            );
    void Promise.all([services.hub.getWorkflows(organizationId), manifest]).then(
      ([workflows, manifestResult]) => {
        if (current !== generation.current) return;
        setData({ workflows: Array.isArray(workflows) ? workflows : [], ...manifestResult });
        setLoading(false);
      },
      (failure: unknown) => {
        if (current !== generation.current) return;
        setError(errorDisplayText(failure, "Failed to load dashboard"));
        setLoading(false);
      },
    );
    // The device's id and platform are part of the scope key.
  }, [scopeKey, sync.syncRevision, services]);

  // Project records of the organization.
  useEffect(() => {
    if (organizationId !== null) void services.projects.load(organizationId);
  }, [organizationId, services]);

  // The folder state belongs to one organization and device.
  useEffect(() => {
    setOpeningFolder(null);
    setFolderError(null);
  }, [scopeKey]);

  const userName = auth.user?.name ?? null;
  const firstName = userName === null ? null : (userName.split(" ")[0] ?? userName);
  const header = (
    <PageHeader
      eyebrow={firstName === null ? undefined : t("Welcome back, {{name}}", { name: firstName })}
      title={t("Your workflows")}
      description={t("Open a workflow or finish the one item that needs attention.")}
    />
  );

  const openFolder = async (path: string): Promise<void> => {
    setFolderError(null);
    setOpeningFolder(path);
    try {
      await services.openPath(path);
    } catch (failure) {
      const message = errorDisplayText(failure, "");
      setFolderError(message === "" ? t("Workflow folder could not be opened.") : message);
    } finally {
      setOpeningFolder((opening) => (opening === path ? null : opening));
    }
  };

  const recordsForOrganization = projects.organizationId === organizationId && organizationId !== null;
  // Once loaded for this organization, the records stay usable while the store refreshes them.
  if (recordsForOrganization && !projects.loading) recordsLoadedFor.current = organizationId;
  const records = recordsForOrganization ? projects.records.filter((record) => organizationOf(record) === organizationId) : [];
  const recordsAvailable = recordsForOrganization && projects.error === null && recordsLoadedFor.current === organizationId;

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
        <p className="dashboard__alert-text mono selectable">{error}</p>
      </Card>
    ) : null;
  const folderCard =
    folderError !== null ? (
      <Card className="dashboard__alert vx-tone-danger">
        <p className="dashboard__alert-title">{t("Workflow folder could not be opened.")}</p>
        <p className="dashboard__alert-text mono selectable">{folderError}</p>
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

  const manifestAvailable = data.manifest !== null && data.manifestError === null;
  const rows = businessWorkflows(data.workflows).map((workflow) => ({
    workflow,
    readiness: workflowReadiness({
      workflow,
      manifestWorkflow: findManifestWorkflow(data.manifest, workflow),
      records,
      manifestAvailable,
      recordsAvailable,
    }),
  }));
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
                  onOpenFolder={(path) => void openFolder(path)}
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

function WorkflowCard({ workflow, readiness, now, opening, onOpenFolder }: WorkflowCardProps) {
  const { t } = useI18n();
  const presentation = READINESS[readiness.status];
  const latest = readiness.latestRecord;
  return (
    <Card as="article" className={`workflow-card vx-tone-${readiness.tone}`} data-status={readiness.status} aria-label={workflow.name}>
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
        <Link to={workflowLink(workflow)} className="vx-button vx-button--secondary vx-button--small workflow-card__link">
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
}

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
