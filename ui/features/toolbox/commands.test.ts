import { describe, expect, it } from "vitest";
import type { VersionRecord } from "../../local/types";
import type { ReleaseManifest, ReleaseWorkflow } from "../../release/manifest";
import {
  commandName,
  managedCommands,
  packCount,
  sortCommands,
  toolboxHealthRequest,
  type ManagedCommand,
} from "./commands";
import { file, tool, toolboxWorkflow } from "./testManifest";

const manifest = (...workflows: ReleaseWorkflow[]): ReleaseManifest => ({ workflows }) as ReleaseManifest;

const record = (workflowVersion: string, releaseId: string | null | undefined): VersionRecord => ({
  workflowSlug: "vornix-toolbox-core",
  workflowVersion,
  ...(releaseId === undefined ? {} : { releaseId }),
  skillVersions: {},
  files: [],
  updatedAt: "2025-01-01T00:00:00Z",
});

const shape = (commands: ManagedCommand[]) =>
  commands.map((command) => [
    command.id,
    command.name,
    command.entrypoint,
    command.fileCount,
    command.entrypointFileCount,
  ]);

describe("managed commands", () => {
  it("a toolbox workflow listing two tools yields two commands even with a single entrypoint file", () => {
    const workflow = toolboxWorkflow({
      tools: [tool("search"), tool("fetch")],
      files: [file("toolbox/bin/search", "toolbox_entrypoint")],
    });
    expect(shape(managedCommands(manifest(workflow), []))).toEqual([
      ["vornix-toolbox-core:search", "Tool search", "bin/search", 1, 1],
      ["vornix-toolbox-core:fetch", "Tool fetch", "bin/fetch", 0, 0],
    ]);
  });

  it("without tools, one command per entrypoint file, counting every toolbox file", () => {
    const workflow = toolboxWorkflow({
      files: [
        file("toolbox/bin/web-search_tool", "toolbox_entrypoint"),
        file("toolbox/lib/common.sh", "toolbox_support"),
        file("skills/x/SKILL.md", null, "{codex_skills_dir}/x/SKILL.md"),
      ],
    });
    expect(shape(managedCommands(manifest(workflow), []))).toEqual([
      ["vornix-toolbox-core:web-search_tool", "Web Search Tool", "bin/web-search_tool", 2, 1],
    ]);
  });

  it("without tools or entrypoint files, one command per toolbox support file", () => {
    const workflow = toolboxWorkflow({
      files: [file("toolbox/lib/a.sh", "toolbox_support"), file("toolbox/lib/b.sh", null, "")],
    });
    expect(shape(managedCommands(manifest(workflow), []))).toEqual([
      ["vornix-toolbox-core:a.sh", "A.sh", "lib/a.sh", 2, 0],
      ["vornix-toolbox-core:b.sh", "B.sh", "lib/b.sh", 2, 0],
    ]);
  });

  it("a tool without an entrypoint takes its template without the toolbox directory, and business workflows carry none", () => {
    const workflow = toolboxWorkflow({
      tools: [tool("fetch", { entrypoint: "", target_path_template: "{toolbox_dir}\\bin\\fetch\\" })],
    });
    const business = toolboxWorkflow({ slug: "research", tools: [tool("search")] });
    expect(managedCommands(manifest(workflow, business), []).map((command) => command.entrypoint)).toEqual([
      "bin/fetch",
    ]);
  });

  it.each([
    ["no record", null, "not_installed"],
    ["the same version and release", record("0.1.0", "rel-1"), "installed"],
    ["the same version, another release", record("0.1.0", "rel-2"), "update_available"],
    ["an older version", record("0.0.9", "rel-1"), "update_available"],
  ] as const)("install status with %s: %s", (_case, found, status) => {
    const [command] = managedCommands(
      manifest(toolboxWorkflow({ tools: [tool("search")] })),
      found === null ? [] : [found],
    );
    expect(command?.installStatus).toBe(status);
  });

  it("a release id missing on both sides counts as the same release", () => {
    const [command] = managedCommands(manifest(toolboxWorkflow({ release_id: undefined, tools: [tool("search")] })), [
      record("0.1.0", undefined),
    ]);
    expect(command?.installStatus).toBe("installed");
  });

  it("commands sort by pack and name, and a missing pack counts as one pack", () => {
    const workflow = toolboxWorkflow({
      tools: [
        tool("zeta", { pack: "media" }),
        tool("beta", { pack: undefined }),
        tool("alpha", { pack: "media" }),
        tool("gamma"),
      ],
    });
    const commands = sortCommands(managedCommands(manifest(workflow), []));
    expect(commands.map((command) => command.slug)).toEqual(["beta", "gamma", "alpha", "zeta"]);
    expect(packCount(commands)).toBe(3);
  });
});

describe("health request", () => {
  it.each([
    ["bin/search", "search", "search"],
    ["bin\\tool.exe", "tool", "tool.exe"],
    ["bin/trailing ", "x", "trailing"],
    ["bin/my tool", "x", null],
    ["", "fallback_slug", "fallback_slug"],
    ["bin/$(rm)", "x", null],
  ])("entrypoint %j with slug %j runs as %j", (entrypoint, slug, name) => {
    expect(commandName({ entrypoint, slug })).toBe(name);
  });

  it("asks once per command id with a usable name, and not at all without one", () => {
    const workflow = toolboxWorkflow({
      tools: [
        tool("search", { version_args: ["--version"], health_args: ["--health"] }),
        tool("search"),
        tool("spaced", { entrypoint: "bin/my tool" }),
      ],
    });
    const commands = managedCommands(manifest(workflow), []);
    expect(toolboxHealthRequest(commands, "~/.vornix/toolbox")).toEqual({
      toolboxPath: "~/.vornix/toolbox",
      requiredTools: {
        vornix_toolbox: [
          {
            slug: "vornix-toolbox-core:search",
            command: "search",
            required: true,
            version_args: ["--version"],
            health_args: ["--health"],
            env: [],
            purpose: "Managed command from Vornix Toolbox Core.",
          },
        ],
        external_cli: [],
      },
    });
    expect(toolboxHealthRequest(commands.slice(2), "~/t")).toBeNull();
  });
});
