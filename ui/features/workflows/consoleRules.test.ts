import { describe, expect, it } from "vitest";
import type { ProjectInstanceRecord } from "../../local/types";
import type { ReleaseWorkflow, RunbookStage } from "../../release/manifest";
import type { ToolHealthResult } from "../../local/gatewayAnswers";
import {
  checkedToolRow,
  HEALTH_NEEDS_GATEWAY,
  initialToolHealth,
  launchPrompt,
  launchTarget,
  stagesOf,
  stageStatus,
  toolHealthRows,
  uncheckedToolRow,
  type FileFacts,
  type ToolHealthState,
} from "./consoleRules";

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
      health: { state: "error", message: HEALTH_NEEDS_GATEWAY },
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

describe("declared tool health", () => {
  const declared = { vornix_toolbox: [{ slug: "search" }], external_cli: [{ slug: "ffmpeg" }] };
  it.each<[string, unknown, string, ToolHealthState | null]>([
    ["no declared tools", undefined, "gateway", null],
    ["empty lists", { vornix_toolbox: [], external_cli: [] }, "gateway", null],
    ["declared tools on the Gateway", declared, "gateway", { state: "loading" }],
    ["declared tools elsewhere", declared, "native", { state: "error", message: HEALTH_NEEDS_GATEWAY }],
  ])("%s starts as %j", (_case, requiredTools, backend, health) => {
    expect(initialToolHealth(requiredTools as ReleaseWorkflow["required_tools"], backend)).toEqual(health);
  });

  const result = (extra: Partial<ToolHealthResult>): ToolHealthResult => ({
    group: "vornix_toolbox",
    slug: "search",
    command: "search",
    commandPath: null,
    status: "ready",
    message: "",
    env: [],
    purpose: "",
    installHint: "",
    required: true,
    ...extra,
  });
  it.each<[string, Partial<ToolHealthResult>, string, string, unknown[]]>([
    [
      "ready with every detail",
      {
        message: "search 1.2",
        commandPath: "/t/bin/search",
        purpose: "Search.",
        installHint: "Run setup.",
        env: [
          { name: "KEY", required: true, present: false },
          { name: "OPT", required: false, present: false },
          { name: "TOK", required: true, present: true },
        ],
      },
      "Ready",
      "success",
      [
        { text: "search 1.2" },
        { key: "Missing env: {{env}}", values: { env: "KEY" } },
        { key: "Command: {{command}}", values: { command: "/t/bin/search" } },
        { text: "Search." },
        { text: "Run setup." },
      ],
    ],
    ["missing and required", { status: "missing" }, "Missing", "warning", [{ text: "search" }]],
    ["missing and optional", { status: "missing", required: false }, "Missing", "neutral", [{ text: "search" }]],
    ["env missing", { status: "env_missing" }, "Setup needed", "warning", [{ text: "search" }]],
    ["probe failed", { status: "probe_failed", message: "exit 2" }, "Check failed", "warning", [{ text: "exit 2" }]],
    ["another status", { status: "weird", required: false }, "Invalid", "warning", [{ text: "search" }]],
  ])("a result %s reads %j (%s)", (_case, extra, status, tone, detail) => {
    expect(checkedToolRow(result(extra))).toEqual({ status, tone, detail });
  });

  const tool = {
    slug: "search",
    command: "search",
    purpose: "Search.",
    required_env: ["KEY", "TOK"],
    install_hint: "Run setup.",
  };
  const declaredDetail = [
    { text: "search" },
    { text: "Search." },
    { key: "Requires {{env}}", values: { env: "KEY, TOK" } },
    { text: "Run setup." },
  ];
  it.each<[string, ToolHealthState | null, string, string, unknown[]]>([
    ["loading", { state: "loading" }, "Checking", "neutral", declaredDetail],
    [
      "an error",
      { state: "error", message: "Gateway down." },
      "Check unavailable",
      "warning",
      [{ key: "Gateway down." }],
    ],
    ["no state", null, "Not checked", "neutral", declaredDetail],
    [
      "an answer without this tool",
      { state: "ready", answer: { toolboxDir: "/t", vornixToolbox: [], externalCli: [] } },
      "Not checked",
      "neutral",
      declaredDetail,
    ],
  ])("without a result, %s reads %j (%s)", (_case, health, status, tone, detail) => {
    expect(uncheckedToolRow(tool, health)).toEqual({ status, tone, detail });
  });

  it("matches results by group and slug and changes only the affected rows", () => {
    const rows = toolHealthRows({
      manifestWorkflow: { required_tools: declared, supported_tools: [] },
      catalog: {},
      health: {
        state: "ready",
        answer: {
          toolboxDir: "/t",
          // A "search" result in the other group does not count for the toolbox entry.
          vornixToolbox: [],
          externalCli: [
            result({ group: "external_cli", slug: "ffmpeg", status: "missing" }),
            result({ group: "external_cli" }),
          ],
        },
      },
      mcpPage: false,
    });
    expect(rows.slice(0, 3).map((row) => [row.key, row.label, row.status, row.tone, row.link])).toEqual([
      ["declared-0", { text: "search" }, "Not checked", "neutral", null],
      ["declared-1", { text: "ffmpeg" }, "Missing", "warning", "settings"],
      ["browser", { key: "Browser" }, "Available", "success", null],
    ]);
  });
});
