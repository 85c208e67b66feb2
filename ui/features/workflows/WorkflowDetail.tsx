import type { ReactNode } from "react";
import { GraduationCap, Lock, Terminal, Waypoints } from "lucide-react";
import { useI18n } from "../../app/hooks";
import type { HubWorkflowDetail } from "../../hub/records";
import { relativeTime, versionText } from "../../components/relativeTime";
import { Card, StatusBadge, ToggleSwitch } from "../../components";
import {
  authorizationBadge,
  healthBadge,
  mergedRequirements,
  requirementDetail,
  showText,
  skillsOf,
  supportedToolLabel,
  toolRows,
} from "./catalog";
import type { WorkflowSwitch } from "./pageModel";
import type { ProjectsServices } from "./projectsModel";
import { ProjectsSection, type PageContext } from "./ProjectsSection";

export interface WorkflowDetailProps extends PageContext {
  detail: HubWorkflowDetail;
  busy: boolean;
  sectionServices: ProjectsServices;
  onSwitch: (field: WorkflowSwitch, value: boolean) => void;
}

/** A titled part of the detail card. */
function DetailPart({ icon, title, children }: { icon?: ReactNode; title: string; children: ReactNode }) {
  return (
    <section className="workflow-part" aria-label={title}>
      <h3 className="workflow-part__title">
        {icon !== undefined && (
          <span className="workflow-part__icon" aria-hidden="true">
            {icon}
          </span>
        )}
        {title}
      </h3>
      {children}
    </section>
  );
}

/** The selected workflow: catalog data, switches, projects, skills, tools, MCP requirements and release notes. */
export function WorkflowDetail(props: WorkflowDetailProps) {
  const { detail, manifestWorkflow, busy, now, onSwitch, sectionServices, ...context } = props;
  const { t } = useI18n();
  const skills = skillsOf(detail);
  const tools = toolRows(detail, manifestWorkflow);
  const requirements = mergedRequirements(detail, manifestWorkflow);
  const notes = typeof detail.release_notes === "string" ? detail.release_notes : "";

  return (
    <Card className="workflow-detail" aria-label={detail.name}>
      <div className="workflow-detail__head">
        <div className="workflow-detail__heading">
          <h2 className="workflow-detail__title">{detail.name}</h2>
          <p className="workflow-detail__meta">
            <span className="mono">{versionText(detail.current_version)}</span>
            {" · "}
            {t("updated {{time}}", { time: relativeTime(detail.updated_at, t, now) })}
          </p>
        </div>
        <div className="workflow-detail__badges">
          {(detail.supported_tools ?? []).map((tool, index) => (
            <StatusBadge key={`${tool}-${index}`} tone="neutral" mono>
              {t(supportedToolLabel(tool))}
            </StatusBadge>
          ))}
        </div>
      </div>

      {detail.description !== "" && <p className="workflow-detail__description">{detail.description}</p>}

      <div className="workflow-switches">
        <div className="workflow-switches__row">
          <span>{t("Enabled")}</span>
          <ToggleSwitch
            checked={detail.enabled}
            label={t("Enable workflow")}
            disabled={busy}
            onChange={(next) => onSwitch("enabled", next)}
          />
        </div>
        <div className="workflow-switches__row">
          <span>{t("Auto-update")}</span>
          <ToggleSwitch
            checked={detail.auto_update}
            label={t("Auto-update workflow")}
            disabled={busy}
            onChange={(next) => onSwitch("auto_update", next)}
          />
        </div>
      </div>

      <ProjectsSection
        {...context}
        services={sectionServices}
        workflow={detail}
        manifestWorkflow={manifestWorkflow}
        now={now}
      />

      <DetailPart icon={<GraduationCap size={15} />} title={t("Included Skills ({{count}})", { count: skills.length })}>
        {skills.length > 0 && (
          <ul className="workflow-items">
            {skills.map((skill, index) => (
              <li key={skill.id ?? index} className="workflow-item">
                <span className="workflow-item__name">{skill.name}</span>
                <span className="workflow-item__version mono">{versionText(skill.current_version)}</span>
              </li>
            ))}
          </ul>
        )}
      </DetailPart>

      {tools.length > 0 && (
        <DetailPart
          icon={<Terminal size={15} />}
          title={t("Toolbox Dependencies ({{count}})", { count: tools.length })}
        >
          <ul className="workflow-items">
            {tools.map((tool) => (
              <li key={tool.key} className="workflow-item">
                <span className="workflow-item__text">
                  <span className="workflow-item__name">{tool.name}</span>
                  <span className="workflow-item__line mono">{tool.line}</span>
                </span>
                <span className="workflow-item__badges">
                  <StatusBadge tone="neutral" mono>
                    {versionText(tool.version)}
                  </StatusBadge>
                  <StatusBadge tone={tool.included ? "success" : "neutral"} dot>
                    {tool.included ? t("Included") : t("Optional")}
                  </StatusBadge>
                </span>
              </li>
            ))}
          </ul>
        </DetailPart>
      )}

      {requirements.length > 0 && (
        <DetailPart
          icon={<Waypoints size={15} />}
          title={t("MCP Requirements ({{count}})", { count: requirements.length })}
        >
          <ul className="workflow-items">
            {requirements.map((requirement, index) => {
              const authorization = authorizationBadge(requirement);
              const health = healthBadge(requirement.health);
              return (
                <li key={`${requirement.mcp_profile_id ?? requirement.slug}-${index}`} className="workflow-item">
                  <span className="workflow-item__text">
                    <span className="workflow-item__name mono">{requirement.slug}</span>
                    <span className="workflow-item__line selectable">{requirementDetail(requirement, t)}</span>
                  </span>
                  <span className="workflow-item__badges">
                    <StatusBadge tone={authorization.tone} dot>
                      {showText(authorization.label, t)}
                    </StatusBadge>
                    <StatusBadge tone={health.tone} dot>
                      {showText(health.label, t)}
                    </StatusBadge>
                  </span>
                </li>
              );
            })}
          </ul>
        </DetailPart>
      )}

      <DetailPart title={t("Update Record")}>
        <p className="workflow-detail__notes">{notes !== "" ? notes : t("No release notes.")}</p>
      </DetailPart>

      <p className="workflow-detail__lock">
        <Lock size={13} aria-hidden="true" />
        <span>{t("Workflow content is maintained by Vornix Labs and delivered read-only.")}</span>
      </p>
    </Card>
  );
}
