import { beforeAll, describe, expect, it } from "vitest";
import { INITIALIZATION_SCOPE_CHANGED } from "../../sync/initializationRun";
import { ProjectManifestRefreshError } from "../../projects/manifestGuard";
import { FOLDER_SPACES_MESSAGE } from "../../projects/recovery";
import { projectRecordId } from "../../projects/records";
import type { InitializationPlan } from "../../projects/projectPaths";
import type { ReleaseWorkflow } from "../../release/manifest";
import { createProjectsModel, RECOVERY_SCOPE_CHANGED_MESSAGE, type ProjectsModel } from "./projectsModel";
import { shownPath } from "./projectsRules";
import {
  contentWith as contentOf,
  demoRelease,
  GATEWAY_ROOT,
  recordAt as recordOf,
  ROOT,
  sectionWorld,
  settle,
  SLUG,
  succeeded as succeededOf,
  t,
  type DemoRelease,
  type Run,
  type SectionOptions,
  type SectionWorld,
} from "../../../tests/support/projectsSectionWorld";

let release: DemoRelease;
let organizationId: string;

beforeAll(async () => {
  release = await demoRelease();
  organizationId = release.organizationId;
});

const contentWith = (change: Parameters<typeof contentOf>[1]): ReleaseWorkflow => contentOf(release, change);
const recordAt = (folder: string, organization?: string | null) => recordOf(release, folder, organization);
const succeeded =
  (evidence: boolean, written?: number, skipped?: number, recoveredPath?: string): Run =>
  (parts, folder) =>
    succeededOf(release, evidence, written, skipped, recoveredPath)(parts, folder);

interface World extends SectionWorld {
  model: ProjectsModel;
  message(): string | null;
}

async function openSection(options: SectionOptions & { workflow?: ReleaseWorkflow } = {}): Promise<World> {
  const base = await sectionWorld(release, options);
  const model = createProjectsModel(base.services);
  model.open();
  model.setInputs(base.inputs(options.workflow));
  await settle();
  return {
    ...base,
    model,
    message() {
      const message = model.getState().message;
      if (message === null) return null;
      return "key" in message ? t(message.key, message.values) : message.text;
    },
  };
}

const fill = (model: ProjectsModel, values: Record<string, string>): void => {
  for (const [name, value] of Object.entries(values)) model.setVariable(name, value);
};
const FILLED = { account_name: "Acme", audience: "Founders", content_pillars: "growth" };

describe("projects root", () => {
  it.each([
    ["native", "auto" as const, ROOT, "~/VornixProjects"],
    ["gateway", "gateway" as const, GATEWAY_ROOT, GATEWAY_ROOT],
  ])(
    "on the %s backend resolves the root, saves it and shows the home folder as ~",
    async (_case, backendMode, root, shown) => {
      const { model, settings } = await openSection({ backendMode });
      const { view } = model.getState();
      expect(view.rootReady).toBe(true);
      expect(view.root).toBe(root);
      expect(shownPath(view.root, view.home)).toBe(shown);
      expect(settings.getState().projectsPath).toBe(root);
      expect(view.folder).toBe(`${root}/content-workflow-content-workflow-project`);
    },
  );

  it("resolves the root once also when the release arrives after the section opened", async () => {
    const base = await sectionWorld(release);
    const model = createProjectsModel(base.services);
    model.open();
    model.setInputs(base.inputs(null));
    model.setInputs(base.inputs());
    await settle();
    expect(model.getState().view).toMatchObject({
      rootReady: true,
      folder: `${ROOT}/content-workflow-content-workflow-project`,
    });
  });
});

describe("project name and folder", () => {
  it.each([
    ["Q3 Launch!", "q3-launch"],
    ['Avery\'s "Big" Day', "averys-big-day"],
    ["?!…—", "project"],
    ["   ", "project"],
  ])("the name %j gives the project slug %j", async (name, slug) => {
    const { model } = await openSection();
    model.setProjectName(name);
    expect(model.getState().view.planningVariables.project_slug).toBe(slug);
    expect(model.getState().view.folder).toBe(`${ROOT}/content-workflow-${slug}`);
  });

  it("stops following the default folder once the folder is typed, also after the name changes", async () => {
    const { model } = await openSection();
    model.setFolder(`${ROOT}/my-launch`);
    model.setProjectName("Another name");
    expect(model.getState().view.folder).toBe(`${ROOT}/my-launch`);
    expect(model.getState().view.defaultFolder).toBe(`${ROOT}/content-workflow-another-name`);
  });
});

describe("initialize", () => {
  it("keeps the button enabled with blank required variables, and submitting names them all and marks them", async () => {
    const { model, runs } = await openSection();
    expect(model.getState().view.missing).toEqual(["account_name", "audience", "content_pillars"]);
    expect(model.getState().view.canInitialize).toBe(true);
    model.setVariable("audience", "Founders");
    await model.initialize();
    expect(runs).toEqual([]);
    expect(model.getState().submitted).toBe(true);
    expect(model.getState().message).toEqual({
      tone: "warning",
      key: "Missing required variables: {{variables}}",
      values: { variables: "account name, content pillars" },
    });
  });

  it("passes the root, the trimmed folder and the full variables, and hands the run the folder's existing record", async () => {
    const kept = recordAt(`${ROOT}/content-workflow-content-workflow-project`);
    const { model, runs } = await openSection({ stored: [kept] });
    fill(model, FILLED);
    await model.initialize();
    expect(runs).toHaveLength(1);
    const [run] = runs;
    expect(run?.root).toBe(ROOT);
    expect(run?.folder).toBe(kept.projectRoot);
    expect(run?.variables).toEqual({
      ...FILLED,
      projects_dir: ROOT,
      workflow_slug: SLUG,
      project_slug: "content-workflow-project",
    });
    expect(run?.parts.existingRecord(kept.id)).toEqual(kept);
    expect(run?.parts.existingRecord(projectRecordId(organizationId, SLUG, `${ROOT}/other`))).toBeNull();
  });

  const secret = "tok-9f8e7d";
  const secretWorkflow = (): ReleaseWorkflow =>
    contentWith({ required_variables: ["account_name", "audience", "content_pillars", "publish_token"] });

  const ended =
    (status: "blocked" | "failed", errorMessage?: string): Run =>
    async () => ({
      status,
      plan: {} as InitializationPlan,
      createdDirectories: [],
      writtenFiles: [],
      skippedFiles: [],
      errorMessage,
    });
  const thrown =
    (error: Error): Run =>
    () =>
      Promise.reject(error);

  it.each<[string, string | null, string | undefined, Run]>([
    ["valid evidence", "Initialized 7 file(s); skipped 0 existing file(s).", "success", succeeded(true, 7, 0)],
    [
      "failed evidence reporting",
      "Project files were initialized, but Cloud verification reporting failed. Retry initialization before this release is promoted.",
      "warning",
      succeeded(false),
    ],
    [
      "a blocked plan",
      "Project contains files that cannot be overwritten.",
      "warning",
      ended("blocked", "Project contains files that cannot be overwritten."),
    ],
    [
      "a failure quoting a secret value",
      "Upload with [redacted] failed.",
      "danger",
      ended("failed", `Upload with ${secret} failed.`),
    ],
    ["a failure without a message", "Project initialization did not complete.", "danger", ended("failed")],
    ["a thrown error quoting a secret value", "Bad [redacted]", "danger", thrown(new Error(`Bad ${secret}`))],
    [
      "a scope change",
      null,
      undefined,
      thrown(new ProjectManifestRefreshError(INITIALIZATION_SCOPE_CHANGED, "changed")),
    ],
  ])("after %s shows %j", async (_case, text, tone, run) => {
    const world = await openSection({ run, workflow: secretWorkflow() });
    fill(world.model, { ...FILLED, publish_token: secret });
    await world.model.initialize();
    await settle();
    expect(world.runs).toHaveLength(1);
    expect(world.message()).toBe(text);
    expect(world.model.getState().message?.tone).toBe(tone);
    expect(world.model.getState().initializing).toBe(false);
  });

  it("names a copy a write kept of an interrupted earlier write, as a warning", async () => {
    const kept = `${ROOT}/content-workflow-project/AGENTS.md.vornix-recovered`;
    const world = await openSection({ run: succeeded(true, 7, 0, kept) });
    fill(world.model, FILLED);
    await world.model.initialize();
    await settle();
    expect(world.message()).toBe("Initialized 7 file(s); skipped 0 existing file(s).");
    expect(world.model.getState().message).toMatchObject({ tone: "warning", recovered: [kept] });
  });

  it("stores the new record and lists and selects it", async () => {
    const { model, records } = await openSection();
    fill(model, FILLED);
    await model.initialize();
    await settle();
    const folder = `${ROOT}/content-workflow-content-workflow-project`;
    expect(records.getState().records.map((record) => record.projectRoot)).toEqual([folder]);
    expect(model.getState().records.map((record) => record.projectRoot)).toEqual([folder]);
    expect(model.getState().selectedRecordId).toBe(projectRecordId(organizationId, SLUG, folder));
  });

  it("never shows a secret value in the plan error", async () => {
    const { model } = await openSection({
      workflow: contentWith({
        required_variables: ["account_name", "audience", "content_pillars", "publish_token"],
        default_project_folder: "{projects_dir}/{publish_token}",
      }),
    });
    model.setVariable("publish_token", "tok:9f8e7d");
    const { planError } = model.getState().view;
    expect(planError).toContain("[redacted]");
    expect(planError).not.toContain("tok:9f8e7d");
  });

  it.each([
    ["native", "auto" as const, [".", "create"], ["AGENTS.md", "skip"]],
    ["gateway", "gateway" as const, [".", "create"], ["AGENTS.md", "write"]],
  ])(
    "on the %s backend previews what exists and what will be created",
    async (_case, backendMode, firstDirectory, agents) => {
      const root = backendMode === "gateway" ? GATEWAY_ROOT : ROOT;
      const folder = `${root}/content-workflow-content-workflow-project`;
      const { model } = await openSection({ backendMode, existing: [`${folder}/inputs`, `${folder}/AGENTS.md`] });
      const preview = model.getState().preview!;
      expect([preview.directories[0]?.relativePath, preview.directories[0]?.status]).toEqual(firstDirectory);
      const agentsFile = preview.files.find((file) => file.logicalPath === "AGENTS.md");
      expect([agentsFile?.logicalPath, agentsFile?.status === "skip_existing" ? "skip" : agentsFile?.status]).toEqual(
        agents,
      );
      if (backendMode === "gateway") {
        expect(new Set(preview.directories.map((directory) => directory.status))).toEqual(new Set(["create"]));
        expect(new Set(preview.files.map((file) => file.status))).toEqual(new Set(["write"]));
      }
    },
  );
});

describe("recover", () => {
  const legacyFolder = `${ROOT}/old-content`;

  it.each([
    ["a trailing space", `${legacyFolder} `, FOLDER_SPACES_MESSAGE],
    ["the root itself", ROOT, "each Workflow project must use its own directory below"],
    ["a folder outside the root", "/srv/elsewhere/old-content", "project path must stay inside"],
    ["backslashes below the root", `${ROOT}\\old-content`, null],
  ])("a folder with %s is %s", async (_case, folder, error) => {
    const { model } = await openSection();
    model.switchMode();
    model.setExistingFolder(folder);
    const { view } = model.getState();
    if (error === null) expect(view.recoverFolderError).toBeNull();
    else expect(view.recoverFolderError).toContain(error);
    expect(view.canRecover).toBe(error === null);
  });

  it("confirms, claims the legacy record into the organization and selects it", async () => {
    const { model, records } = await openSection({ stored: [recordAt(legacyFolder, null)] });
    model.switchMode();
    model.setExistingFolder(legacyFolder);
    model.recover();
    expect(model.getState().confirmation).toMatchObject({
      organizationName: "Acme Ltd",
      folder: legacyFolder,
      backend: "native",
    });
    await model.confirmRecovery();
    await settle();
    const id = projectRecordId(organizationId, SLUG, legacyFolder);
    expect(records.getState().records.map((record) => record.id)).toEqual([id]);
    expect(model.getState().selectedRecordId).toBe(id);
    expect(model.getState().confirmation).toBeNull();
    expect(model.getState().message).toEqual({
      tone: "success",
      key: "Existing project recovered. No project files were changed.",
    });
  });

  it("ends without a message when the backend changes while the confirmation is open", async () => {
    let claims = 0;
    const { model, settings } = await openSection({
      stored: [recordAt(legacyFolder, null)],
      wrapRecords: (store) => ({ ...store, recoverLegacy: (...args) => ((claims += 1), store.recoverLegacy(...args)) }),
    });
    model.switchMode();
    model.setExistingFolder(legacyFolder);
    model.recover();
    await settings.update({ localBackendMode: "gateway" });
    await model.confirmRecovery();
    await settle();
    expect(model.getState().confirmation).toBeNull();
    expect(model.getState().message).toBeNull();
    expect(claims).toBe(0);
  });

  it.each([
    ["the backend changes", (world: World) => world.settings.update({ localBackendMode: "gateway" })],
    ["the organization is switched", async (world: World) => void (world.signedIn.organization = "org-other")],
  ])("ends without a message when %s during the claim", async (_case, change) => {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let failure: unknown = null;
    const world = await openSection({
      stored: [recordAt(legacyFolder, null)],
      wrapRecords: (store) => ({
        ...store,
        recoverLegacy: async (slug, root, check) => {
          await gate;
          return store.recoverLegacy(slug, root, check).catch((error: unknown) => {
            failure = error;
            throw error;
          });
        },
      }),
    });
    const { model } = world;
    model.switchMode();
    model.setExistingFolder(legacyFolder);
    model.recover();
    const confirming = model.confirmRecovery();
    await change(world);
    release();
    await confirming;
    await settle();
    expect((failure as Error | null)?.message).toBe(RECOVERY_SCOPE_CHANGED_MESSAGE);
    expect(model.getState().message).toBeNull();
    expect(model.getState().recovering).toBe(false);
  });
});

describe("another workflow", () => {
  it("starts the form afresh: initialize mode, default name, no typed folders", async () => {
    const { model } = await openSection();
    model.setProjectName("Typed");
    model.switchMode();
    model.setExistingFolder(`${ROOT}/x`);
    const { inputs } = await sectionWorld(release);
    model.setInputs({
      ...inputs(),
      workflow: { id: "wf-other", slug: "other", name: "Other Workflow", enabled: true },
      manifestWorkflow: null,
    });
    expect(model.getState()).toMatchObject({
      mode: "initialize",
      projectName: "Other Workflow Project",
      existingFolder: "",
      message: null,
    });
  });
});
