import { useEffect, useState } from "react";
import { Plug, RefreshCw, TriangleAlert, Waypoints } from "lucide-react";
import { authStore, hubClient } from "../../app/context";
import { useI18n, useStore } from "../../app/hooks";
import { relativeTime } from "../../components/relativeTime";
import { useNow } from "../../components/useNow";
import {
  Button,
  Card,
  DetailHead,
  DetailNote,
  DetailSection,
  FactList,
  ListPageBody,
  ListRow,
  PageHeader,
  SplitView,
  StatusBadge,
  StatusMessage,
} from "../../components";
import { showShownText } from "../../components/pageText";
import {
  allowedWorkflows,
  checkResultLine,
  cloudStatus,
  configRows,
  createMcpModel,
  isAuthorized,
  type CheckResult,
  type McpProfile,
  type McpServices,
} from "./model";
import "./mcp.css";

const defaultServices: McpServices = { auth: authStore, hub: hubClient };

/** The MCP page ("/mcp"): the connector profiles assigned to the organization, read-only. */
export function McpPage({ services = defaultServices }: { services?: McpServices }) {
  const { t } = useI18n();
  const [model] = useState(() => createMcpModel(services));
  useEffect(() => model.open(), [model]);
  const state = useStore(model);
  const { profiles } = state;
  const selected = profiles?.find((profile) => profile.id === state.selectedId) ?? null;

  const body = (
    <ListPageBody
      items={profiles}
      error={state.loadError}
      errorTitle={t("Couldn't load MCP profiles")}
      empty={{
        icon: <Waypoints size={22} />,
        title: t("No MCP profiles assigned"),
        description: t(
          "Assigned MCP profiles will appear here once Vornix Cloud enables connectors for this organization.",
        ),
      }}
    >
      {(listed) => (
        <SplitView
          listLabel="MCP"
          list={listed.map((profile) => (
            <ListRow
              key={profile.id}
              icon={<Plug size={17} />}
              name={profile.name}
              meta={profile.type}
              badge={
                <StatusBadge tone={isAuthorized(profile) ? "success" : "warning"} dot>
                  {isAuthorized(profile) ? t("Authorized") : t("Setup")}
                </StatusBadge>
              }
              selected={profile.id === state.selectedId}
              onSelect={() => model.select(profile.id)}
            />
          ))}
          detail={
            selected === null ? null : (
              <McpDetail
                key={selected.id}
                profile={selected}
                workflowNames={state.workflowNames}
                checking={state.checking}
                checkResult={state.checkResult}
                onCheck={() => void model.checkCloudStatus()}
              />
            )
          }
        />
      )}
    </ListPageBody>
  );

  return (
    <>
      <PageHeader
        eyebrow={t("Connectors")}
        title="MCP"
        description={t("Review assigned MCP profiles, Cloud authorization, service health, and Workflow access.")}
      />
      <div className="mcp-page">
        <div className="mcp-banner vx-tone-warning" role="note">
          <TriangleAlert size={16} aria-hidden="true" className="mcp-banner__icon" />
          <p className="mcp-banner__text">
            <strong>{t("Local MCP installation is not supported in this release.")}</strong>{" "}
            {t(
              "This page is read-only until the Local Gateway supports a verified Codex and Claude Code configuration contract.",
            )}
          </p>
        </div>
        {body}
      </div>
    </>
  );
}

interface McpDetailProps {
  profile: McpProfile;
  workflowNames: ReadonlyMap<string, string>;
  checking: boolean;
  checkResult: CheckResult | null;
  onCheck: () => void;
}

function McpDetail({ profile, workflowNames, checking, checkResult, onCheck }: McpDetailProps) {
  const { t } = useI18n();
  const now = useNow();
  const authorized = isAuthorized(profile);
  const status = cloudStatus(profile, t);
  const config = configRows(profile);
  const allowed = allowedWorkflows(profile, workflowNames);
  const result = checkResult === null ? null : checkResultLine(checkResult, t);
  const validated = t("validated {{time}}", { time: relativeTime(profile.authorization?.last_validated_at, t, now) });
  return (
    <Card className="detail-card mcp-detail" aria-label={profile.name}>
      <DetailHead
        title={profile.name}
        subtitle={profile.description !== "" ? `${profile.description} · ${validated}` : validated}
        badges={
          <>
            <StatusBadge tone={authorized ? "success" : "warning"} dot>
              {authorized ? t("Authorized") : t("Needs setup")}
            </StatusBadge>
            <StatusBadge tone={status.tone} dot>
              {t(status.label)}
            </StatusBadge>
          </>
        }
      />
      <DetailSection title={t("Cloud configuration")}>
        {config.length === 0 ? (
          <DetailNote>{t("No configuration metadata reported.")}</DetailNote>
        ) : (
          <FactList
            facts={config.map((row) => ({
              id: row.key,
              label: row.label,
              value: showShownText(row.value, t),
              mono: "text" in row.value,
            }))}
          />
        )}
      </DetailSection>
      <div className="mcp-detail__check">
        {result !== null && <StatusMessage tone={result.tone}>{result.text}</StatusMessage>}
        <div>
          <Button
            variant="secondary"
            size="small"
            disabled={checking}
            icon={<RefreshCw size={13} aria-hidden="true" className={checking ? "vx-spin" : undefined} />}
            onClick={onCheck}
          >
            {t("Check cloud status")}
          </Button>
        </div>
      </div>
      <DetailSection title={t("Allowed Workflows")}>
        {allowed.length === 0 ? (
          <DetailNote>{t("None")}</DetailNote>
        ) : (
          <div className="mcp-detail__workflows">
            {allowed.map((workflow) => (
              <StatusBadge key={workflow.id} tone="neutral">
                {workflow.name}
              </StatusBadge>
            ))}
          </div>
        )}
      </DetailSection>
    </Card>
  );
}
