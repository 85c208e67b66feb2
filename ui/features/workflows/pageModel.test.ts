import { describe, expect, it } from "vitest";
import type { HubWorkflow, HubWorkflowDetail, WorkflowSettingsChange } from "../../hub/records";
import type { ReleaseManifest } from "../../release/manifest";
import {
  createWorkflowPageModel,
  DETAIL_FAILED_MESSAGE,
  LIST_FAILED_MESSAGE,
  MANIFEST_FAILED_MESSAGE,
  NO_DEVICE_MANIFEST_MESSAGE,
  pageDevice,
  type PageDevice,
  type WorkflowPageHub,
} from "./pageModel";

const settle = (): Promise<void> => new Promise((resolve) => setImmediate(resolve));

const workflow = (id: string, slug: string): HubWorkflow => ({
  id,
  slug,
  name: id,
  description: "",
  current_version: "1.0.0",
  supported_tools: ["codex"],
  enabled: true,
  auto_update: true,
  updated_at: "2026-05-01T00:00:00Z",
});

const LISTED = [
  workflow("wf-toolbox", "vornix-toolbox-core"),
  workflow("wf-research", "research"),
  workflow("wf-content", "content"),
];

interface FakeHub extends WorkflowPageHub {
  calls: { manifests: number; details: string[]; settings: WorkflowSettingsChange[] };
  workflows: HubWorkflow[];
  failSettings: boolean;
}

function fakeHub(): FakeHub {
  const hub: FakeHub = {
    calls: { manifests: 0, details: [], settings: [] },
    workflows: LISTED,
    failSettings: false,
    getWorkflows: async () => hub.workflows,
    getWorkflow: async (id) => {
      hub.calls.details.push(id);
      const listed = hub.workflows.find((entry) => entry.id === id)!;
      return { ...listed, release_notes: "" } as HubWorkflowDetail;
    },
    getManifest: async <T>() => {
      hub.calls.manifests += 1;
      return { workflows: [] } as unknown as T;
    },
    updateWorkflowSettings: async (id, body) => {
      hub.calls.settings.push(body);
      if (hub.failSettings) throw new Error("Hub refused.");
      const listed = hub.workflows.find((entry) => entry.id === id)!;
      return {
        workflow_id: id,
        pinned_release_id: null,
        enabled: listed.enabled,
        auto_update: listed.auto_update,
        ...body,
      };
    },
  };
  return hub;
}

const DEVICE: PageDevice = { id: "device-1", platform: "macos" };

function openModel(hub: WorkflowPageHub, device: PageDevice | null = DEVICE) {
  const model = createWorkflowPageModel({ hub, organizationId: "org-1", device, appVersion: "0.1.10" });
  model.open();
  return model;
}

describe("selection", () => {
  it.each([
    ["no parameter", null, "wf-research"],
    ["a listed workflow's slug", "content", "wf-content"],
    ["a listed workflow's id", "wf-content", "wf-content"],
    ["no listed workflow", "missing-workflow", "wf-research"],
    ["a toolbox workflow", "vornix-toolbox-core", "wf-research"],
  ])(
    "a workflow parameter naming %s selects %s, and the toolbox workflow is never listed",
    async (_case, query, selected) => {
      const model = openModel(fakeHub());
      model.setInputs({ queryWorkflow: query, syncRevision: 0 });
      await settle();
      expect(model.getState().workflows?.map((entry) => entry.id)).toEqual(["wf-research", "wf-content"]);
      expect(model.getState().selectedId).toBe(selected);
      expect(model.getState().detail?.id).toBe(selected);
    },
  );

  it("keeps a manual selection after a sync until the parameter changes", async () => {
    const model = openModel(fakeHub());
    model.setInputs({ queryWorkflow: "content", syncRevision: 0 });
    await settle();
    model.select("wf-research");
    model.setInputs({ queryWorkflow: "content", syncRevision: 1 });
    await settle();
    expect(model.getState().selectedId).toBe("wf-research");
    model.setInputs({ queryWorkflow: "wf-content", syncRevision: 1 });
    await settle();
    expect(model.getState().selectedId).toBe("wf-content");
  });

  it("keeps the shown detail of the same workflow on screen while it is fetched again", async () => {
    const hub = fakeHub();
    const model = openModel(hub);
    model.setInputs({ queryWorkflow: null, syncRevision: 0 });
    await settle();
    model.setInputs({ queryWorkflow: null, syncRevision: 1 });
    expect(model.getState().detail?.id).toBe("wf-research");
    model.select("wf-content");
    expect(model.getState().detail).toBeNull();
  });
});

describe("switches", () => {
  it.each([
    ["turning a workflow on", "enabled" as const, false, 2],
    ["turning a workflow off", "enabled" as const, true, 2],
    ["turning auto-update on", "auto_update" as const, false, 1],
  ])(
    "%s copies the answer into the detail and the list and fetches the manifest %i time(s) in all",
    async (_case, field, before, manifests) => {
      const hub = fakeHub();
      hub.workflows = hub.workflows.map((entry) => ({ ...entry, [field]: before }));
      const model = openModel(hub);
      model.setInputs({ queryWorkflow: null, syncRevision: 0 });
      await settle();
      const change = model.setSwitch(field, !before);
      expect(model.getState().busy).toBe(true);
      await change;
      await settle();
      expect(hub.calls.settings).toEqual([{ organization_id: "org-1", [field]: !before }]);
      expect(model.getState().detail?.[field]).toBe(!before);
      expect(model.getState().workflows?.find((entry) => entry.id === "wf-research")?.[field]).toBe(!before);
      expect(model.getState().busy).toBe(false);
      expect(hub.calls.manifests).toBe(manifests);
    },
  );

  it("leaves everything as it was when the change fails", async () => {
    const hub = fakeHub();
    hub.failSettings = true;
    const model = openModel(hub);
    model.setInputs({ queryWorkflow: null, syncRevision: 0 });
    await settle();
    const before = model.getState();
    await model.setSwitch("enabled", false);
    expect(model.getState()).toEqual({ ...before, busy: false });
    expect(hub.calls.manifests).toBe(1);
  });
});

describe("failures", () => {
  const empty = (): Promise<never> => Promise.reject(new Error(""));
  it.each([
    ["the list", { getWorkflows: empty }, "listError", LIST_FAILED_MESSAGE],
    ["the detail", { getWorkflow: empty }, "detailError", DETAIL_FAILED_MESSAGE],
    ["the manifest", { getManifest: empty }, "manifestError", MANIFEST_FAILED_MESSAGE],
  ] as const)("a failure of %s without a message shows the fixed sentence", async (_case, failing, field, message) => {
    const model = openModel({ ...fakeHub(), ...failing });
    model.setInputs({ queryWorkflow: null, syncRevision: 0 });
    await settle();
    expect(model.getState()[field]).toBe(message);
  });

  it("asks for device registration instead of fetching a manifest without a device", async () => {
    const hub = fakeHub();
    const model = openModel(hub, null);
    model.setInputs({ queryWorkflow: null, syncRevision: 0 });
    await settle();
    expect(model.getState().manifestError).toBe(NO_DEVICE_MANIFEST_MESSAGE);
    expect(hub.calls.manifests).toBe(0);
  });

  it("drops the answer of a fetch that a newer one replaced", async () => {
    const hub = fakeHub();
    const answers: ((manifest: ReleaseManifest) => void)[] = [];
    hub.getManifest = <T>() =>
      new Promise<T>((resolve) => answers.push(resolve as (manifest: ReleaseManifest) => void));
    const model = openModel(hub);
    model.setInputs({ queryWorkflow: null, syncRevision: 0 });
    model.setInputs({ queryWorkflow: null, syncRevision: 1 });
    const newer = { manifest_snapshot_id: "newer" } as ReleaseManifest;
    answers[1]!(newer);
    answers[0]!({ manifest_snapshot_id: "older" } as ReleaseManifest);
    await settle();
    expect(model.getState().manifest).toBe(newer);
  });
});

describe("page device", () => {
  const organization = { id: "org-1", slug: "acme", name: "Acme", status: "active", role: "owner" };
  const device = (organizationId: string | null) =>
    ({ id: "device-1", platform: "macos", organization_id: organizationId }) as unknown as NonNullable<
      Parameters<typeof pageDevice>[0]["device"]
    >;
  it.each([
    ["has no organization", device(""), DEVICE],
    ["belongs to the organization", device("org-1"), DEVICE],
    ["belongs to another organization", device("org-2"), null],
  ])("a device that %s counts as %j", (_case, registered, expected) => {
    expect(pageDevice({ organization, device: registered })).toEqual(expected);
  });
});
