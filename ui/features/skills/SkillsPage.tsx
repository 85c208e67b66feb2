import { useEffect, useMemo, useState } from "react";
import { Link } from "react-router";
import { GraduationCap, Lock, RefreshCw } from "lucide-react";
import { authStore, config, hubClient, localBackend, syncRunner, syncStatusStore } from "../../app/context";
import { useI18n, useStore } from "../../app/hooks";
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
import { showText } from "../../i18n/displayText";
import { showPageMessage, showShownText } from "../../components/pageText";
import {
  CHECKING,
  createSkillsModel,
  DELIVERY_STATUS,
  deliveryFacts,
  skillDelivery,
  skillRowMeta,
  supportedToolLabel,
  usageLineParts,
  usageLink,
  type Skill,
  type SkillDelivery,
  type SkillsServices,
  type StatusPresentation,
} from "./model";
import "./skills.css";

const defaultServices: SkillsServices = {
  auth: authStore,
  hub: hubClient,
  versions: localBackend.versions,
  syncManagedFiles: () => syncRunner.syncManagedFiles(),
  syncStatus: syncStatusStore,
  appVersion: config.appVersion,
};

/** The skills page ("/skills"): delivered and installed versions of each skill, and "Sync now". */
export function SkillsPage({ services = defaultServices }: { services?: SkillsServices }) {
  const { t } = useI18n();
  const [model] = useState(() => createSkillsModel(services));
  useEffect(() => model.open(), [model]);
  const state = useStore(model);
  const { skills, manifest, records, deliveryLoading: loading } = state;

  const deliveries = useMemo(
    () => new Map((skills ?? []).map((skill) => [skill.id, skillDelivery(skill, manifest, records)])),
    [skills, manifest, records],
  );
  const selected = skills?.find((skill) => skill.id === state.selectedId) ?? null;

  const header = (
    <PageHeader
      eyebrow={t("Capabilities")}
      title={t("Skill")}
      description={t("View delivered capability versions, local install status, inputs, and outputs.")}
      actions={
        <Button
          variant="primary"
          disabled={state.syncing}
          icon={<RefreshCw size={15} aria-hidden="true" className={state.syncing ? "vx-spin" : undefined} />}
          onClick={() => void model.syncNow()}
        >
          {state.syncing ? t("Syncing") : t("Sync now")}
        </Button>
      }
    />
  );

  const body = (
    <ListPageBody
      items={skills}
      error={state.listError}
      errorTitle={t("Couldn't load skills")}
      empty={{
        icon: <GraduationCap size={22} />,
        title: t("No skills yet"),
        description: t("Skills bundled in your workflows appear here."),
      }}
    >
      {(listed) => (
        <SplitView
          listLabel={t("Skill")}
          list={listed.map((skill) => {
            const delivery = deliveries.get(skill.id) as SkillDelivery;
            return (
              <ListRow
                key={skill.id}
                icon={<GraduationCap size={17} />}
                name={skill.name}
                meta={showText(skillRowMeta(skill, delivery, loading), t)}
                badge={<DeliveryBadge presentation={loading ? CHECKING : DELIVERY_STATUS[delivery.status]} />}
                selected={skill.id === state.selectedId}
                onSelect={() => model.select(skill.id)}
              />
            );
          })}
          detail={
            selected === null ? null : (
              <SkillDetail skill={selected} delivery={deliveries.get(selected.id) as SkillDelivery} loading={loading} />
            )
          }
        />
      )}
    </ListPageBody>
  );

  return (
    <>
      {header}
      <div className="skills-page">
        {state.deliveryError !== null && (
          <StatusMessage tone="warning">
            {t("Cloud delivery status: {{message}}", { message: t(state.deliveryError) })}
          </StatusMessage>
        )}
        {state.localError !== null && (
          <StatusMessage tone="danger">
            {t("Local install status: {{message}}", { message: t(state.localError) })}
          </StatusMessage>
        )}
        {state.message !== null && (
          <StatusMessage tone={state.message.tone}>{showPageMessage(state.message, t)}</StatusMessage>
        )}
        {body}
      </div>
    </>
  );
}

function DeliveryBadge({ presentation }: { presentation: StatusPresentation }) {
  const { t } = useI18n();
  return (
    <StatusBadge tone={presentation.tone} dot>
      {t(presentation.label)}
    </StatusBadge>
  );
}

function SkillDetail({ skill, delivery, loading }: { skill: Skill; delivery: SkillDelivery; loading: boolean }) {
  const { t } = useI18n();
  const facts = deliveryFacts(delivery, loading);
  return (
    <Card className="detail-card skill-detail" aria-label={skill.name}>
      <DetailHead
        title={skill.name}
        subtitle={t("Reusable capability")}
        badges={(skill.supported_tools ?? []).map((tool) => (
          <StatusBadge key={tool} tone="neutral" mono>
            {supportedToolLabel(tool)}
          </StatusBadge>
        ))}
      />
      {skill.description !== "" && <p className="detail-text">{skill.description}</p>}
      <FactList
        facts={[
          {
            id: "status",
            label: t("Delivery status"),
            value: <DeliveryBadge presentation={loading ? CHECKING : DELIVERY_STATUS[delivery.status]} />,
          },
          {
            id: "delivered",
            label: t("Delivered versions"),
            value: showShownText(facts.deliveredVersions, t),
            mono: "text" in facts.deliveredVersions,
          },
          {
            id: "installed",
            label: t("Installed versions"),
            value: showShownText(facts.installedVersions, t),
            mono: "text" in facts.installedVersions,
          },
          { id: "workflows", label: t("Business Workflows"), value: showShownText(facts.businessWorkflows, t) },
        ]}
      />
      <DetailSection title={t("Workflow usage")}>
        <SkillUsageList delivery={delivery} loading={loading} />
      </DetailSection>
      <DetailSection title={t("Input requirements")}>
        <p className="detail-text">{skill.input_requirements}</p>
      </DetailSection>
      <DetailSection title={t("Output")}>
        <p className="detail-text">{skill.output_description}</p>
      </DetailSection>
      <div className="skill-detail__notes">
        <p className="detail-note">
          <span>
            {t("Installed status reflects the last verified sync record. Use")}{" "}
            <Link to="/settings">{t("Verify & Repair")}</Link> {t("to re-check local file contents.")}
          </span>
        </p>
        <DetailNote icon={<Lock size={13} />}>
          {t("Skill content and release defaults are maintained by Vornix Labs and delivered read-only.")}
        </DetailNote>
      </div>
    </Card>
  );
}

function SkillUsageList({ delivery, loading }: { delivery: SkillDelivery; loading: boolean }) {
  const { t } = useI18n();
  if (loading) return <DetailNote>{t("Checking delivery")}</DetailNote>;
  if (delivery.usage === null) {
    return (
      <DetailNote>{t("Workflow usage is unavailable because the current manifest could not be loaded.")}</DetailNote>
    );
  }
  if (delivery.usage.length === 0) return <DetailNote>{t("Not used by an authorized business Workflow.")}</DetailNote>;
  return (
    <ul className="skill-usage">
      {delivery.usage.map((entry) => (
        <li key={entry.workflowSlug}>
          <Link to={usageLink(entry)} className="skill-usage__link">
            <span className="skill-usage__text">
              <span className="skill-usage__name">{entry.workflowName}</span>
              <span className="skill-usage__line mono">
                {usageLineParts(entry)
                  .map((part) => showText(part, t))
                  .join(" · ")}
              </span>
            </span>
            <span className="skill-usage__badges">
              <DeliveryBadge presentation={DELIVERY_STATUS[entry.installStatus]} />
              <StatusBadge tone={entry.enabledByDefault ? "success" : "neutral"}>
                {entry.enabledByDefault ? t("Default on") : t("Default off")}
              </StatusBadge>
            </span>
          </Link>
        </li>
      ))}
    </ul>
  );
}
