import { describe, expect, it } from "vitest";

import { release, schema2Files } from "../../tests/support/templateRelease";
import { planInitialization } from "./projectPaths";
import { gatewayPreviewFileSystem } from "./gatewayPreview";

describe("Gateway project preview", () => {
  it("plans every directory as create and every file as write", async () => {
    const { workflow } = await release("1.0.0", "rel-1", schema2Files("# A\n", "# G\n"));
    const plan = await planInitialization(workflow, gatewayPreviewFileSystem(), {
      projectsRoot: "~/VornixProjects",
      projectRoot: "~/VornixProjects/acme",
      variables: {},
    });
    expect(new Set(plan.directories.map((directory) => directory.status))).toEqual(new Set(["create"]));
    expect(new Set(plan.files.map((file) => file.status))).toEqual(new Set(["write"]));
  });

  it.each<[string, (fs: ReturnType<typeof gatewayPreviewFileSystem>) => Promise<unknown>, string]>([
    [
      "create a directory",
      (fs) => fs.ensureDir("~/VornixProjects/acme"),
      "Gateway project preview cannot create directories.",
    ],
    [
      "write a file",
      (fs) => fs.atomicWrite("~/VornixProjects/acme/a", new Uint8Array()),
      "Gateway project preview cannot write files.",
    ],
    [
      "write a new file",
      (fs) => fs.atomicWriteIfSha256("~/VornixProjects/acme/a", new Uint8Array(), null),
      "Gateway project preview cannot write files.",
    ],
  ])("refuses to %s", async (_case, act, message) => {
    await expect(act(gatewayPreviewFileSystem())).rejects.toThrow(message);
  });
});
