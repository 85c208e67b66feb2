import { beforeEach, describe, expect, it } from "vitest";

import { createDemoBackend, PROJECT_INSTANCES_KEY } from "../demo/demoBackend";
import { memoryStorage, writeStoredJson } from "../lib/storage";
import type { ProjectInstanceRecord } from "../local/types";
import { checkedProjectInstances } from "./records";
import { createProjectInstanceStore, type ProjectInstanceStore } from "./projectInstanceStore";
import { recoverProject, recoveryFolder } from "./recovery";

const legacy: ProjectInstanceRecord = {
  id: "content-workflow:~/VornixProjects/old",
  organizationId: null,
  workflowSlug: "content-workflow",
  workflowVersion: "1.2.0",
  releaseId: null,
  projectRoot: "~/VornixProjects/old",
  variables: {},
  directories: [],
  files: [],
  initializedAt: "2025-01-01T00:00:00.000Z",
  updatedAt: "2025-01-01T00:00:00.000Z",
};

let store: ProjectInstanceStore;

beforeEach(async () => {
  const storage = memoryStorage();
  writeStoredJson(storage, PROJECT_INSTANCES_KEY, [legacy]);
  const backend = createDemoBackend({ storage });
  store = createProjectInstanceStore(
    checkedProjectInstances(() => ({ backend: "browser", store: backend.projectInstances })),
  );
  await store.load("org-1");
});

describe("project recovery", () => {
  it('claims the legacy record for a folder typed with backslashes below a "/" root', async () => {
    const record = await recoverProject(store, "content-workflow", "~/VornixProjects", "~\\VornixProjects\\old");

    expect(record).toMatchObject({
      id: "org-1:content-workflow:~/VornixProjects/old",
      organizationId: "org-1",
      projectRoot: "~/VornixProjects/old",
    });
    expect(store.getState().records.map((entry) => entry.id)).toEqual([record.id]);
  });

  it.each([
    ["the root itself", "~/VornixProjects", "PROJECT_ROOT_MUST_BE_DESCENDANT"],
    ["a folder outside the root", "~/Elsewhere/old", "PROJECT_PATH_OUTSIDE_ROOT"],
    ["a folder climbing out of the root", "~/VornixProjects/../old", "UNSAFE_PROJECT_PATH"],
  ])("refuses %s before claiming anything", async (_case, folder, code) => {
    await expect(recoverProject(store, "content-workflow", "~/VornixProjects", folder)).rejects.toMatchObject({ code });
    expect(store.getState().records).toEqual([]);
  });

  it("refuses a folder with surrounding spaces", () => {
    expect(() => recoveryFolder("~/VornixProjects", "~/VornixProjects/old ")).toThrow(
      "Project folder must not contain leading or trailing spaces.",
    );
  });

  it("keeps a Windows root's separators", () => {
    expect(recoveryFolder("C:\\Projects", "C:/Projects/old")).toBe("C:\\Projects\\old");
  });
});
