import { describe, expect, it, vi } from "vitest";
import type { AuthState } from "../../hub/authStore";
import type { VersionRecord } from "../../local/types";
import type { ReleaseManifest, ReleaseWorkflow } from "../../release/manifest";
import { createSyncStatusStore } from "../../sync/status";
import { createModelState } from "../../lib/modelState";
import {
  createSkillsModel,
  deliveryFacts,
  skillDelivery,
  skillRowMeta,
  uniqueSkills,
  usageLineParts,
  usageLink,
  type HubSkillEntry,
  type SkillsServices,
} from "./model";

const skill = { id: "sk-1", slug: "research-summary" };

const workflow = (slug: string, skillVersion: string | null, extra: Partial<ReleaseWorkflow> = {}): ReleaseWorkflow =>
  ({
    id: `wf-${slug}`,
    slug,
    name: `Name ${slug}`,
    version: "2.0.0",
    supported_tools: [],
    files: [],
    skills:
      skillVersion === null
        ? []
        : [
            {
              id: "sk-1",
              slug: "research-summary",
              name: "Research",
              version: skillVersion,
              enabled_by_default: true,
              target_path_template: "",
            },
          ],
    ...extra,
  }) as ReleaseWorkflow;

const manifest = (...workflows: ReleaseWorkflow[]): ReleaseManifest => ({ workflows }) as ReleaseManifest;

const record = (workflowSlug: string, installed: string | undefined): VersionRecord => ({
  workflowSlug,
  workflowVersion: "2.0.0",
  skillVersions: installed === undefined ? {} : { "research-summary": installed },
  files: [],
  updatedAt: "2025-01-01T00:00:00Z",
});

describe("skill delivery", () => {
  it.each([
    ["no manifest", null, [], "unknown", [], []],
    ["no business workflow carries it", manifest(workflow("other", null)), [], "not_delivered", [], []],
    [
      "only a toolbox workflow carries it",
      manifest(workflow("vornix-toolbox-core", "1.0.0")),
      [],
      "not_delivered",
      [],
      [],
    ],
    ["records unreadable", manifest(workflow("a", "1.0.0")), null, "unknown", ["1.0.0"], []],
    ["nothing installed", manifest(workflow("a", "1.0.0")), [record("a", undefined)], "not_installed", ["1.0.0"], []],
    [
      "installed for one workflow, absent for another",
      manifest(workflow("a", "1.0.0"), workflow("b", "1.0.0")),
      [record("a", "1.0.0")],
      "partial",
      ["1.0.0"],
      ["1.0.0"],
    ],
    [
      "installed at another version",
      manifest(workflow("a", "1.1.0")),
      [record("a", "1.0.0")],
      "update_available",
      ["1.1.0"],
      ["1.0.0"],
    ],
    [
      "delivered at two versions, both installed",
      manifest(workflow("a", "1.0.0"), workflow("b", "1.1.0")),
      [record("a", "1.0.0"), record("b", "1.1.0")],
      "installed",
      ["1.0.0", "1.1.0"],
      ["1.0.0", "1.1.0"],
    ],
  ] as const)("%s: %s", (_case, given, records, status, delivered, installed) => {
    const delivery = skillDelivery(skill, given, records === null ? null : [...records]);
    expect(delivery.status).toBe(status);
    expect(delivery.deliveredVersions).toEqual(delivered);
    expect(delivery.installedVersions).toEqual(installed);
  });

  it("a single version is set only when exactly one is delivered, and installed everywhere", () => {
    const two = skillDelivery(skill, manifest(workflow("a", "1.0.0"), workflow("b", "1.1.0")), [record("a", "1.0.0")]);
    expect([two.deliveredVersion, two.installedVersion]).toEqual([null, null]);
    const one = skillDelivery(skill, manifest(workflow("a", "1.0.0"), workflow("b", "1.0.0")), [
      record("a", "1.0.0"),
      record("b", "1.0.0"),
    ]);
    expect([one.deliveredVersion, one.installedVersion]).toEqual(["1.0.0", "1.0.0"]);
  });

  it("a workflow slug counts once and the skill matches by slug too", () => {
    const bySlug = workflow("a", null, {
      skills: [
        {
          id: "other-id",
          slug: "research-summary",
          name: "R",
          version: "1.0.0",
          enabled_by_default: false,
          target_path_template: "",
        },
      ],
    });
    const delivery = skillDelivery(skill, manifest(bySlug, workflow("a", "9.9.9")), []);
    expect(
      delivery.usage?.map((entry) => [entry.workflowSlug, entry.deliveredVersion, entry.enabledByDefault]),
    ).toEqual([["a", "1.0.0", false]]);
  });

  it("two delivered versions show both after Delivered, joined by a comma", () => {
    const delivery = skillDelivery(skill, manifest(workflow("a", "1.0.0"), workflow("b", "1.1.0")), []);
    expect(skillRowMeta({ current_version: "3.0.0" }, delivery, false)).toEqual({
      key: "Delivered {{version}}",
      values: { version: "v1.0.0, v1.1.0" },
    });
    expect(skillRowMeta({ current_version: "3.0.0" }, skillDelivery(skill, null, []), false)).toEqual({
      key: "Catalog {{version}}",
      values: { version: "v3.0.0" },
    });
    expect(skillRowMeta({ current_version: "3.0.0" }, delivery, true)).toEqual({ key: "Checking delivery" });
  });

  it.each([
    [
      "unreadable records still list the delivered versions",
      manifest(workflow("a", "1.0.0")),
      null,
      ["v1.0.0", "Status unavailable", "1"],
    ],
    ["not delivered", manifest(), [], ["Not delivered", "Status unavailable", "0"]],
    ["not installed", manifest(workflow("a", "1.0.0")), [], ["v1.0.0", "Not installed", "1"]],
    ["no manifest", null, [], ["Status unavailable", "Status unavailable", "Status unavailable"]],
  ] as const)("detail facts: %s", (_case, given, records, expected) => {
    const facts = deliveryFacts(skillDelivery(skill, given, records === null ? null : [...records]), false);
    const shown = [facts.deliveredVersions, facts.installedVersions, facts.businessWorkflows].map((value) =>
      "text" in value ? value.text : value.key,
    );
    expect(shown).toEqual(expected);
  });

  it("a usage line names the workflow version, the delivered version and the install state, and links by slug", () => {
    const [entry] = skillDelivery(skill, manifest(workflow("r&d one", "1.0.0")), null).usage ?? [];
    expect(entry).toBeDefined();
    expect(usageLineParts(entry!).map((part) => [part.key, part.values?.version])).toEqual([
      ["Workflow {{version}}", "v2.0.0"],
      ["Delivered {{version}}", "v1.0.0"],
      ["Installed status unavailable", undefined],
    ]);
    expect(usageLink(entry!)).toBe("/workflows?workflow=r%26d%20one");
  });
});

it("the hub listing the same skill twice yields one skill without its per-workflow fields", () => {
  const catalog = {
    id: "sk-1",
    slug: "s",
    name: "S",
    description: "",
    current_version: "1.0.0",
    supported_tools: [],
    input_requirements: null,
    output_description: null,
  };
  const listed = (workflowId: string): HubSkillEntry => ({
    ...catalog,
    workflow_id: workflowId,
    enabled_by_default: true,
  });
  expect(uniqueSkills([listed("wf-a"), listed("wf-b")])).toEqual([catalog]);
});

// ---------------------------------------------------------------------------
// The store

const signedIn = (device: boolean): Pick<AuthState, "organization" | "device"> => ({
  organization: { id: "org-1", slug: "acme", name: "Acme", status: "active", role: "member" },
  device: device ? ({ id: "dev-1", organization_id: "org-1", platform: "macos" } as AuthState["device"]) : null,
});

function setup(options: { device?: boolean; records?: () => Promise<VersionRecord[]> } = {}) {
  const auth = createModelState(signedIn(options.device ?? true));
  const sync = createSyncStatusStore();
  const hub = {
    getSkills: vi.fn(async () => [] as never[]),
    getManifest: vi.fn(async () => manifest(workflow("a", "1.0.0")) as never),
  };
  const services: SkillsServices = {
    auth,
    hub,
    versions: { list: vi.fn(options.records ?? (async () => [])) },
    syncManagedFiles: vi.fn(async () => {}),
    syncStatus: sync,
    appVersion: "0.1.10",
  };
  const model = createSkillsModel(services);
  return { model, auth, sync, hub, services };
}

const settled = () => new Promise((done) => setTimeout(done, 0));

describe("skills model", () => {
  it("without a registered device the delivery error asks for registration and nothing is fetched", async () => {
    const { model, hub } = setup({ device: false });
    model.open();
    await settled();
    expect(model.getState()).toMatchObject({
      deliveryLoading: false,
      manifest: null,
      deliveryError: "Device registration is required to load delivered Skill versions.",
    });
    expect(hub.getManifest).not.toHaveBeenCalled();
  });

  it("a records failure shows the local error while the manifest still loads", async () => {
    const { model } = setup({ records: () => Promise.reject(new Error("")) });
    model.open();
    await settled();
    expect(model.getState()).toMatchObject({
      deliveryError: null,
      localError: "Couldn't load installed Skill versions from the Local Gateway.",
      records: null,
    });
    expect(model.getState().manifest).not.toBeNull();
  });

  it("a device change reloads the delivery but not the skill list", async () => {
    const { model, auth, hub } = setup();
    model.open();
    await settled();
    auth.set({ device: { id: "dev-2", organization_id: "org-1", platform: "macos" } as AuthState["device"] });
    await settled();
    expect(hub.getSkills).toHaveBeenCalledTimes(1);
    expect(hub.getManifest).toHaveBeenCalledTimes(2);
  });

  it("answers arriving after the page closed are dropped", async () => {
    let answer: (value: never[]) => void = () => {};
    const { model, hub } = setup();
    hub.getSkills.mockReturnValue(new Promise((done) => (answer = done)));
    const close = model.open();
    close();
    answer([{ id: "late" } as never]);
    await settled();
    expect(model.getState().skills).toBeNull();
  });

  it.each([
    ["a clean sync", null, "success", "Sync finished; installed Skill versions were refreshed."],
    ["a failed sync with its message", "HUB_DOWN: gone", "warning", "HUB_DOWN: gone"],
    ["a failed sync without a message", "", "warning", "Sync finished with errors; Skill status was refreshed."],
  ])("Sync now after %s reloads the delivery and reports it", async (_case, failure, tone, text) => {
    const { model, sync, hub, services } = setup();
    model.open();
    await settled();
    vi.mocked(services.syncManagedFiles).mockImplementation(async () => {
      if (failure !== null) sync.markFailed(failure);
    });
    await model.syncNow();
    expect(hub.getManifest).toHaveBeenCalledTimes(2);
    expect(model.getState()).toMatchObject({ syncing: false, message: { tone, text: { key: text } } });
  });

  it("a sync that throws reports danger", async () => {
    const { model, services } = setup();
    model.open();
    vi.mocked(services.syncManagedFiles).mockRejectedValue(new Error(""));
    await model.syncNow();
    expect(model.getState().message).toEqual({ tone: "danger", text: { key: "Skill sync failed." } });
  });
});
