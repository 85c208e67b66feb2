import { describe, expect, it } from "vitest";
import type { ProjectInstanceRecord } from "../../local/types";
import type { ReleaseWorkflow, RunbookStage } from "../../release/manifest";
import { launchPrompt, launchTarget, stagesOf, stageStatus, toolHealthRows, type FileFacts } from "./consoleRules";

const ROOT = "/home/ann/VornixProjects/acme";
const record = {
  projectRoot: ROOT,
  workflowSlug: "content-workflow",
  workflowVersion: "1.4.0",
  variables: { "OPENAI-API-KEY": "sk-1", publish_token: "t", audience: "Founders", blank: " " },
} as unknown as ProjectInstanceRecord;
const workflow = (runbook: RunbookStage[]): ReleaseWorkflow =>
  ({ initialization: { runbook } }) as unknown as ReleaseWorkflow;
const facts = (existing: string[], texts: Record<string, string> = {}): FileFacts => ({
  exists: new Map(existing.map((path) => [`${ROOT}/${path}`, true])),
  texts: new Map(Object.entries(texts).map(([path, text]) => [`${ROOT}/${path}`, text])),
});

describe("runbook stages", () => {
  it.each([
    ["a '..' prompt path", { prompt_template_logical_path: "../x.md" }, [], "invalid_path"],
    [
      "outputs that all exist, prompt missing",
      { prompt_template_logical_path: "p.md", expected_outputs: ["o.md"] },
      ["o.md"],
      "completed",
    ],
    ["a prompt file that does not exist", { prompt_template_logical_path: "p.md" }, [], "missing_prompt"],
    ["an inline prompt", { prompt_template: "Go." }, [], "ready"],
    ["nothing", {}, [], "no_prompt"],
  ])("%s", (_name, entry, existing, status) => {
    const [stage] = stagesOf(workflow([{ id: "s", label: "S", ...entry }]), record);
    expect(stageStatus(stage!, facts(existing))).toBe(status);
  });

  it("builds the launch prompt with redacted secrets and the count of dropped paths", () => {
    const [stage] = stagesOf(
      workflow([{ id: "draft", label: "Draft", prompt_template_logical_path: "../p.md", prompt_template: " Write. " }]),
      record,
    );
    expect(launchPrompt(stage!, record, facts([]))).toBe(
      [
        `Project root: ${ROOT}`,
        "Workflow: content-workflow 1.4.0",
        "Runbook stage: Draft (draft)",
        "Follow the workflow instructions.",
        "Project variables: OPENAI-API-KEY=[redacted], audience=Founders, publish_token=[redacted]",
        "1 unsafe manifest path omitted from this launch prompt.",
        "",
        "Write.",
      ].join("\n"),
    );
  });
});

describe("launch target", () => {
  it.each([
    [["codex", "claude_code"], { codexPath: "", claudeCodePath: "~/.claude/skills" }, "folder_prompt", "Claude Code"],
    [["codex", "claude_code"], { codexPath: "", claudeCodePath: "" }, "codex_deep_link", "Codex"],
    [["claude_code"], { codexPath: "~/.codex/skills", claudeCodePath: "" }, "folder_prompt", "Claude Code"],
  ])("%j with %j", (tools, paths, mode, target) => {
    expect(launchTarget(tools, paths)).toMatchObject({ mode, target });
  });
});

describe("tool health rows", () => {
  it("lists MCP requirements, declared tools, toolbox tools, the fixed rows and runtimes in order", () => {
    const rows = toolHealthRows({
      manifestWorkflow: {
        mcp_requirements: [{ slug: "rednote-materials", required: true, authorization_status: "pending" }],
        required_tools: { vornix_toolbox: [{ slug: "search" }], external_cli: [] },
        tools: [
          { slug: "search", name: "Search" },
          {
            slug: "pack",
            name: "Pack",
            pack: "core",
            entrypoint: "bin/pack",
            version: "1.0",
            enabled_by_default: true,
          },
        ] as unknown as ReleaseWorkflow["tools"],
        supported_tools: ["claude_code"],
      },
      catalog: {},
      backend: "native",
      mcpPage: false,
    });
    expect(rows.map((row) => [row.key, row.status, row.tone, row.link])).toEqual([
      ["mcp-0", "Setup needed", "warning", null],
      ["declared-0", "Check unavailable", "warning", "settings"],
      ["tool-1", "Included", "success", null],
      ["browser", "Available", "success", null],
      ["image_gen", "Available", "success", null],
      ["rednote", "See MCP", "neutral", null],
      ["dreamina", "Optional", "neutral", null],
      ["runtime-0", "Supported", "success", null],
    ]);
    expect(rows[2]!.detail).toEqual([{ text: "core · bin/pack · v1.0" }]);
    expect(rows[7]!.label).toEqual({ text: "Claude Code" });
  });
});
