import { useEffect, useState } from "react";
import { useSearchParams } from "react-router";
import { RefreshCw, TriangleAlert, Workflow as WorkflowIcon } from "lucide-react";
import { useI18n, useStore } from "../../app/hooks";
import type { AuthState } from "../../hub/authStore";
import type { ProjectInstanceState } from "../../projects/projectInstanceStore";
import { versionText } from "../../components/relativeTime";
import {
  findManifestWorkflow,
  projectCountKey,
  READINESS,
  workflowReadiness,
  type WorkflowReadiness,
} from "../../sync/readiness";
import { followSettledRevisions } from "../../sync/settledRevision";
import { Button, Card, EmptyState, ListRow, PageHeader, SplitView, StatusBadge } from "../../components";
import { useNow } from "../../components/useNow";
import { createWorkflowPageModel, pageDevice, type PageDevice } from "./pageModel";
import { defaultWorkflowPageServices, type WorkflowPageServices } from "./services";
import { WorkflowDetail } from "./WorkflowDetail";
import "./workflows.css";

/** The organization's records, and whether they can be relied on (loaded for it, no error). */
function organizationRecords(store: ProjectInstanceState, organizationId: string | null) {
  const own = organizationId !== null && store.organizationId === organizationId;
  return {
    records: own ? store.records.filter((record) => record.organizationId === organizationId) : [],
    available: own && store.error === null && !store.loading,
  };
}

/**
 * The workflow page ("/workflows"): the organization's business workflows and
 * one of them in detail. Everything starts afresh when the organization or
 * the registered device changes.
 */
export function WorkflowsPage({ services = defaultWorkflowPageServices }: { services?: WorkflowPageServices }) {
  const auth = useStore(services.auth);
  const device = pageDevice(auth);
  const scope = [auth.organization?.id ?? "", device?.id ?? "", device?.platform ?? ""].join("\u0000");
  return <WorkflowsPageBody key={scope} services={services} organization={auth.organization} device={device} />;
}

/** The sync revision the page reloads for: each new one once the sync that made it is over. */
function useSettledRevision(sync: WorkflowPageServices["sync"]): number {
  const [revision, setRevision] = useState(() => sync.getState().syncRevision);
  useEffect(() => followSettledRevisions(sync, setRevision), [sync]);
  return revision;
}

interface BodyProps {
  services: WorkflowPageServices;
  organization: AuthState["organization"];
  device: PageDevice | null;
}

function WorkflowsPageBody({ services, organization, device }: BodyProps) {
  const { t } = useI18n();
  const organizationId = organization?.id ?? null;
  const [model] = useState(() =>
    createWorkflowPageModel({ hub: services.hub, organizationId, device, appVersion: services.appVersion }),
  );
  const [params] = useSearchParams();
  const query = params.get("workflow");
  const sync = useStore(services.sync);
  const syncRevision = useSettledRevision(services.sync);
  const store = useStore(services.projects);
  const state = useStore(model);
  const now = useNow();

  useEffect(() => model.open(), [model]);
  useEffect(() => model.setInputs({ queryWorkflow: query, syncRevision }), [model, query, syncRevision]);
  useEffect(() => {
    if (organizationId !== null) void services.projects.load(organizationId);
  }, [services, organizationId]);

  const syncing = sync.status === "syncing";
  const header = (
    <PageHeader
      title={t("Workflow")}
      description={t("Choose a workflow to open a project, check its status, or review the included tools.")}
      actions={
        <Button
          variant="secondary"
          disabled={syncing}
          icon={<RefreshCw size={15} aria-hidden="true" className={syncing ? "vx-spin" : undefined} />}
          onClick={() => void services.syncNow()}
        >
          {t("Sync now")}
        </Button>
      }
    />
  );

  const { records, available } = organizationRecords(store, organizationId);
  const manifestAvailable = state.manifest !== null && state.manifestError === null;
  const readinessOf = (workflow: {
    id: string;
    slug: string;
    enabled: boolean;
    current_version: string | null;
  }): WorkflowReadiness =>
    workflowReadiness({
      workflow,
      manifestWorkflow: findManifestWorkflow(state.manifest, workflow),
      records,
      manifestAvailable,
      recordsAvailable: available,
    });

  let body;
  if (state.listError !== null) {
    body = (
      <Card>
        <EmptyState
          icon={<WorkflowIcon size={22} />}
          title={t("Couldn't load workflows")}
          description={state.listError}
        />
      </Card>
    );
  } else if (state.workflows === null) {
    body = <WorkflowsSkeleton />;
  } else if (state.workflows.length === 0) {
    body = (
      <Card>
        <EmptyState
          icon={<WorkflowIcon size={22} />}
          title={t("No workflows yet")}
          description={t("Authorized workflows will appear here.")}
        />
      </Card>
    );
  } else {
    const { detail } = state;
    body = (
      <div className="workflows-split">
        <SplitView
          listLabel={t("Workflow")}
          list={state.workflows.map((workflow) => {
            const readiness = readinessOf(workflow);
            return (
              <ListRow
                key={workflow.id}
                icon={<WorkflowIcon size={17} />}
                name={workflow.name}
                meta={t("{{version}} · {{projects}}", {
                  version: versionText(readiness.deliveredVersion),
                  projects: t(projectCountKey(readiness.projectCount), { count: readiness.projectCount }),
                })}
                badge={
                  <StatusBadge tone={readiness.tone} dot>
                    {t(READINESS[readiness.status].label)}
                  </StatusBadge>
                }
                selected={workflow.id === state.selectedId}
                onSelect={() => model.select(workflow.id)}
              />
            );
          })}
          detail={
            detail !== null ? (
              <WorkflowDetail
                detail={detail}
                organization={organization}
                device={device}
                manifest={state.manifest}
                manifestLoading={state.manifestLoading}
                manifestError={state.manifestError}
                manifestWorkflow={findManifestWorkflow(state.manifest, detail) ?? null}
                busy={state.busy}
                now={now}
                sectionServices={services.section}
                onSwitch={(field, value) => void model.setSwitch(field, value)}
                onReplaceManifest={model.replaceManifest}
              />
            ) : state.detailError !== null ? (
              <Card>
                <EmptyState
                  icon={<TriangleAlert size={22} />}
                  title={t("Couldn't load this workflow")}
                  description={state.detailError}
                />
              </Card>
            ) : (
              <div className="workflows-skeleton__detail" aria-busy="true" />
            )
          }
        />
      </div>
    );
  }

  return (
    <>
      {header}
      {body}
    </>
  );
}

function WorkflowsSkeleton() {
  return (
    <div className="workflows-skeleton" aria-busy="true">
      <div className="workflows-skeleton__list">
        <div className="workflows-skeleton__row" />
        <div className="workflows-skeleton__row" />
        <div className="workflows-skeleton__row" />
      </div>
      <div className="workflows-skeleton__detail" />
    </div>
  );
}
