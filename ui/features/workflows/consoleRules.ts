// The project console's pure rules: runbook stages and their status, the
// launch target, the launch prompt of a stage, the template summary text and
// the badges of the template status panel.

import type { Tone } from "../../components";
import { versionText } from "../../components/relativeTime";
import type { DisplayText } from "../../i18n/displayText";
import { missingEnv, type ToolboxHealthAnswer, type ToolHealthResult } from "../../local/gatewayAnswers";
import type { ProjectInstanceRecord } from "../../local/types";
import type { MaintenanceFilePlan, MaintenancePlan, MaintenanceResult } from "../../projects/templateMaintenance";
import { joinProjectPath } from "../../projects/projectPaths";
import { isSecretVariableName, REDACTED_VALUE } from "../../projects/variables";
import { normalizeRelativePath } from "../../release/pathRules";
import type { ReleaseWorkflow, RunbookStage } from "../../release/manifest";

export type StageStatus = "invalid_path" | "completed" | "missing_prompt" | "ready" | "no_prompt";

export interface Stage {
  id: string;
  index: number;
  label: string;
  promptPath: string | null;
  promptTargetPath: string | null;
  inlinePrompt: string | null;
  expectedOutputPaths: string[];
  expectedOutputTargetPaths: string[];
  pathErrors: number;
}

/** What the console knows of the disk: existence of paths and texts of prompt files. */
export interface FileFacts {
  exists: ReadonlyMap<string, boolean>;
  texts: ReadonlyMap<string, string | null>;
}

export const NO_FACTS: FileFacts = { exists: new Map(), texts: new Map() };

function safeRelative(path: string): string | null {
  try {
    return normalizeRelativePath(path);
  } catch {
    return null;
  }
}

export function runbookOf(workflow: ReleaseWorkflow | null): RunbookStage[] {
  return workflow?.initialization?.runbook ?? [];
}

export function stagesOf(
  workflow: ReleaseWorkflow | null,
  record: Pick<ProjectInstanceRecord, "projectRoot">,
): Stage[] {
  return runbookOf(workflow).map((entry, index) => {
    let pathErrors = 0;
    let promptPath: string | null = null;
    const rawPrompt = entry.prompt_template_logical_path;
    if (typeof rawPrompt === "string" && rawPrompt !== "") {
      promptPath = safeRelative(rawPrompt);
      if (promptPath === null) pathErrors += 1;
    }
    const expectedOutputPaths: string[] = [];
    for (const output of entry.expected_outputs ?? []) {
      const safe = safeRelative(output);
      if (safe === null) pathErrors += 1;
      else expectedOutputPaths.push(safe);
    }
    const inline = typeof entry.prompt_template === "string" ? entry.prompt_template.trim() : "";
    return {
      id: entry.id,
      index,
      label: entry.label,
      promptPath,
      promptTargetPath: promptPath === null ? null : joinProjectPath(record.projectRoot, promptPath),
      inlinePrompt: inline === "" ? null : inline,
      expectedOutputPaths,
      expectedOutputTargetPaths: expectedOutputPaths.map((path) => joinProjectPath(record.projectRoot, path)),
      pathErrors,
    };
  });
}

export function stageStatus(stage: Stage, facts: FileFacts): StageStatus {
  if (stage.pathErrors > 0) return "invalid_path";
  if (
    stage.expectedOutputTargetPaths.length > 0 &&
    stage.expectedOutputTargetPaths.every((path) => facts.exists.get(path) === true)
  ) {
    return "completed";
  }
  if (stage.promptTargetPath !== null && facts.exists.get(stage.promptTargetPath) !== true) return "missing_prompt";
  if (stage.promptPath !== null || stage.inlinePrompt !== null) return "ready";
  return "no_prompt";
}

export const STAGE_BADGES: Record<StageStatus, { label: string; tone: Tone }> = {
  invalid_path: { label: "Invalid path", tone: "warning" },
  completed: { label: "Done", tone: "success" },
  missing_prompt: { label: "Missing", tone: "warning" },
  ready: { label: "Ready", tone: "accent" },
  no_prompt: { label: "No prompt", tone: "neutral" },
};

export function pathErrorNotice(count: number): DisplayText | null {
  if (count === 0) return null;
  if (count === 1) return { key: "1 runbook path ignored because it is not a safe project-relative path." };
  return {
    key: "{{count}} runbook paths ignored because they are not safe project-relative paths.",
    values: { count },
  };
}

// ---------------------------------------------------------------------------
// Launch target and prompt

export interface LaunchTarget {
  mode: "codex_deep_link" | "folder_prompt";
  target: string;
  headerAction: DisplayText;
  stageAction: DisplayText;
  success: DisplayText;
}

export function launchTarget(
  supportedTools: readonly string[],
  paths: { codexPath: string; claudeCodePath: string },
): LaunchTarget {
  const ordered = (["codex", "claude_code"] as const).filter((tool) => supportedTools.includes(tool));
  const configured = ordered.filter((tool) =>
    tool === "codex" ? paths.codexPath.trim() !== "" : paths.claudeCodePath.trim() !== "",
  );
  const runtimes = configured.length > 0 ? configured : ordered;
  if (runtimes.includes("codex") || runtimes.length === 0) {
    return {
      mode: "codex_deep_link",
      target: "Codex",
      headerAction: { key: "Open in Codex" },
      stageAction: { key: "Open Codex Entry" },
      success: { key: "Codex launch requested with the project and prompt ready to send." },
    };
  }
  const target = runtimes.includes("claude_code") ? "Claude Code" : "Codex / Claude Code";
  return {
    mode: "folder_prompt",
    target,
    headerAction: { key: "Copy for {{target}} & Open Folder", values: { target } },
    stageAction: { key: "Copy {{target}} Prompt & Open Folder", values: { target } },
    success: { key: "{{target}} prompt copied and project folder opened.", values: { target } },
  };
}

const DEFAULT_STAGE_PROMPT = "Open the project workflow instructions and continue this runbook stage.";

/** The text a stage's prompt preview shows, or null when the prompt file is missing. */
export function stagePromptText(stage: Stage, facts: FileFacts): string | null {
  const fileText = stage.promptTargetPath === null ? null : (facts.texts.get(stage.promptTargetPath) ?? null);
  if (fileText !== null) return fileText.trim();
  return stage.inlinePrompt;
}

/** The plain-text prompt a stage is launched with (never translated). */
export function launchPrompt(stage: Stage, record: ProjectInstanceRecord, facts: FileFacts): string {
  const lines = [
    `Project root: ${record.projectRoot}`,
    `Workflow: ${record.workflowSlug} ${record.workflowVersion}`,
    `Runbook stage: ${stage.label} (${stage.id})`,
  ];
  if (stage.promptTargetPath !== null) lines.push(`Prompt file: ${stage.promptTargetPath}`);
  lines.push(
    stage.expectedOutputPaths.length > 0
      ? `Expected outputs: ${stage.expectedOutputPaths.join(", ")}`
      : "Follow the workflow instructions.",
  );
  const variables = Object.entries(record.variables)
    .filter(([, value]) => value.trim() !== "")
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([name, value]) => `${name}=${isSecretVariableName(name) ? REDACTED_VALUE : value}`);
  if (variables.length > 0) lines.push(`Project variables: ${variables.join(", ")}`);
  if (stage.pathErrors > 0) {
    lines.push(
      `${stage.pathErrors} unsafe manifest path${stage.pathErrors === 1 ? "" : "s"} omitted from this launch prompt.`,
    );
  }
  lines.push("");
  const prompt = (stagePromptText(stage, facts) ?? "").trim();
  lines.push(prompt === "" ? DEFAULT_STAGE_PROMPT : prompt);
  return lines.join("\n");
}

// ---------------------------------------------------------------------------
// Template status

/** "Synced 2 file(s); 0 skipped. v1.0.0 -> v1.1.0." and the like. */
export function syncSummary(verb: string, result: MaintenanceResult): DisplayText {
  const plan = result.plan;
  const written = result.writtenFiles.length;
  const skipped = result.skippedFiles.filter((file) => file.status !== "current").length;
  const changed = plan?.versionChanged ?? false;
  if (written === 0 && skipped === 0 && !changed)
    return { key: "{{verb}} 0 files; template is current.", values: { verb: [verb] } };
  const version =
    changed && plan !== null ? ` ${versionText(plan.installedVersion)} -> ${versionText(plan.targetVersion)}.` : "";
  return {
    key: "{{verb}} {{written}} file(s); {{skipped}} skipped.{{version}}",
    values: { verb: [verb], written, skipped, version },
  };
}

/** The copies writes kept of an interrupted earlier write's bytes, each once, in write order. */
export function recoveredCopies(results: readonly { recoveredPath?: string | undefined }[]): string[] {
  return [...new Set(results.flatMap((result) => (result.recoveredPath === undefined ? [] : [result.recoveredPath])))];
}

/** The message with the kept copies named; a kept copy is something to look at, so at least a warning. */
export function withRecovered<M extends { tone: Tone; recovered?: string[] }>(message: M, recovered: string[]): M {
  if (recovered.length === 0) return message;
  return { ...message, tone: message.tone === "success" ? "warning" : message.tone, recovered };
}

/** The notice that names one such copy. */
export const RECOVERED_COPY_NOTICE = "Contents left by an interrupted earlier write were kept at {{path}}.";

export function planBadge(plan: MaintenancePlan): { label: string; tone: Tone } {
  if (plan.status === "empty") return { label: "No template", tone: "neutral" };
  if (plan.status === "current") return { label: "Current", tone: "success" };
  if (plan.summary.writable > 0) return { label: "Update ready", tone: "accent" };
  return { label: "Review", tone: "warning" };
}

export function fileBadge(file: MaintenanceFilePlan): { label: string; tone: Tone; translate: boolean } {
  const tone: Tone =
    file.action === "write" || file.action === "replace"
      ? "accent"
      : file.action === "skip"
        ? "warning"
        : file.status === "current"
          ? "success"
          : "neutral";
  if (file.action === "replace") return { label: "Replace", tone, translate: true };
  if (file.action === "write") return { label: "Write", tone, translate: true };
  if (file.status === "protected") return { label: "Protected", tone, translate: true };
  if (file.status === "unknown_existing") return { label: "Unknown", tone, translate: true };
  if (file.status === "changed") return { label: "Changed", tone, translate: true };
  return { label: file.status.replaceAll("_", " "), tone, translate: false };
}

export function filesNeedingMigration(plan: MaintenancePlan | null): MaintenanceFilePlan[] {
  return plan?.files.filter((file) => file.migrationRequired) ?? [];
}

// ---------------------------------------------------------------------------
// Tool health rows

export interface ToolHealthRow {
  key: string;
  /** A name shown as it is (slugs, tool names) or a text to translate. */
  label: { text: string } | { key: string };
  status: string;
  tone: Tone;
  /** Parts joined by " · "; each either shown as it is or translated. */
  detail: ({ text: string } | DisplayText)[];
  link: "mcp" | "settings" | null;
}

interface RequirementLike {
  slug?: unknown;
  required?: unknown;
  authorization_status?: unknown;
}

interface DeclaredTool {
  slug?: unknown;
  command?: unknown;
  purpose?: unknown;
  install_hint?: unknown;
  required_env?: unknown;
}

const textOf = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const objects = <T>(value: unknown): T[] =>
  Array.isArray(value) ? value.filter((item): item is T => typeof item === "object" && item !== null) : [];

/** The Gateway's toolbox health for the declared tools; none when the release declares none. */
export type ToolHealthState =
  | { state: "loading" }
  | { state: "ready"; answer: ToolboxHealthAnswer }
  /** The message is a text to translate or the Gateway's own words (shown as they are). */
  | { state: "error"; message: string };

export const HEALTH_FAILED = "Gateway toolbox health check failed.";
export const HEALTH_NEEDS_GATEWAY = "Gateway pairing is required for local CLI health checks.";

type RequiredTools = ReleaseWorkflow["required_tools"];

/** Whether the release declares at least one required tool. */
export function declaresRequiredTools(requiredTools: RequiredTools): boolean {
  return objects(requiredTools?.vornix_toolbox).length + objects(requiredTools?.external_cli).length > 0;
}

/** The health to show before the Gateway answers: none, loading, or the error of a backend without the Gateway. */
export function initialToolHealth(requiredTools: RequiredTools, backend: string): ToolHealthState | null {
  if (!declaresRequiredTools(requiredTools)) return null;
  return backend === "gateway" ? { state: "loading" } : { state: "error", message: HEALTH_NEEDS_GATEWAY };
}

const RESULT_STATUS: Readonly<Record<string, string>> = {
  ready: "Ready",
  missing: "Missing",
  env_missing: "Setup needed",
  probe_failed: "Check failed",
};

type DeclaredRow = Pick<ToolHealthRow, "status" | "tone" | "detail">;

/** A declared tool's row from the Gateway's result for it. */
export function checkedToolRow(result: ToolHealthResult): DeclaredRow {
  const absent = missingEnv(result);
  const detail: ToolHealthRow["detail"] = [
    ...(result.message === "" ? [] : [{ text: result.message }]),
    ...(absent.length > 0 ? [{ key: "Missing env: {{env}}", values: { env: absent.join(", ") } }] : []),
    ...(result.commandPath === null ? [] : [{ key: "Command: {{command}}", values: { command: result.commandPath } }]),
    ...[result.purpose, result.installHint].filter((text) => text !== "").map((text) => ({ text })),
  ];
  const tone: Tone =
    result.status === "ready" ? "success" : !result.required && result.status === "missing" ? "neutral" : "warning";
  return {
    status: RESULT_STATUS[result.status] ?? "Invalid",
    tone,
    detail: detail.length > 0 ? detail : [{ text: result.command }],
  };
}

/** A declared tool's row while there is no result for it. */
export function uncheckedToolRow(tool: DeclaredTool, health: ToolHealthState | null): DeclaredRow {
  if (health?.state === "error")
    return { status: "Check unavailable", tone: "warning", detail: [{ key: health.message }] };
  const env = Array.isArray(tool.required_env) ? tool.required_env.map(textOf).filter(Boolean) : [];
  return {
    status: health?.state === "loading" ? "Checking" : "Not checked",
    tone: "neutral",
    detail: [
      ...[textOf(tool.command), textOf(tool.purpose)].filter(Boolean).map((text) => ({ text })),
      ...(env.length > 0 ? [{ key: "Requires {{env}}", values: { env: env.join(", ") } }] : []),
      ...(textOf(tool.install_hint) === "" ? [] : [{ text: textOf(tool.install_hint) }]),
    ],
  };
}

export interface ToolHealthInputs {
  manifestWorkflow: Pick<ReleaseWorkflow, "mcp_requirements" | "required_tools" | "tools" | "supported_tools"> | null;
  catalog: { mcp_requirements?: unknown; tools?: unknown; supported_tools?: unknown };
  health: ToolHealthState | null;
  mcpPage: boolean;
}

/** The rows of the tool health panel, in order: MCP, declared tools, toolbox tools, fixed rows, runtimes. */
export function toolHealthRows(inputs: ToolHealthInputs): ToolHealthRow[] {
  const rows: ToolHealthRow[] = [];
  const { manifestWorkflow, catalog } = inputs;
  const delivered = objects<RequirementLike>(manifestWorkflow?.mcp_requirements);
  const requirements = delivered.length > 0 ? delivered : objects<RequirementLike>(catalog.mcp_requirements);
  requirements.forEach((requirement, index) => {
    const active = requirement.authorization_status === "active";
    rows.push({
      key: `mcp-${index}`,
      label: { text: textOf(requirement.slug) },
      status: active ? "Active" : "Setup needed",
      tone: active ? "success" : "warning",
      detail: [{ key: requirement.required === true ? "Required MCP profile" : "Optional MCP profile" }],
      link: active ? null : inputs.mcpPage ? "mcp" : null,
    });
  });

  const groups = [
    ["vornix_toolbox", objects<DeclaredTool>(manifestWorkflow?.required_tools?.vornix_toolbox)],
    ["external_cli", objects<DeclaredTool>(manifestWorkflow?.required_tools?.external_cli)],
  ] as const;
  const declared = groups.flatMap(([, tools]) => tools);
  const { health } = inputs;
  groups
    .flatMap(([group, tools]) => tools.map((tool) => ({ group, tool })))
    .forEach(({ group, tool }, index) => {
      const slug = textOf(tool.slug);
      const answered =
        health?.state === "ready"
          ? (group === "vornix_toolbox" ? health.answer.vornixToolbox : health.answer.externalCli).find(
              (result) => result.slug === slug && (result.group === "" || result.group === group),
            )
          : undefined;
      const row = answered === undefined ? uncheckedToolRow(tool, health) : checkedToolRow(answered);
      rows.push({
        key: `declared-${index}`,
        label: { text: slug },
        ...row,
        link: row.tone === "warning" ? "settings" : null,
      });
    });

  const declaredSlugs = new Set(declared.map((tool) => textOf(tool.slug)));
  const manifestTools = manifestWorkflow?.tools ?? [];
  const tools = manifestTools.length > 0 ? manifestTools : objects<Record<string, unknown>>(catalog.tools);
  tools.forEach((tool, index) => {
    const record = tool as unknown as Record<string, unknown>;
    if (declaredSlugs.has(textOf(record.slug))) return;
    const version = textOf(record.version);
    const parts = [textOf(record.pack), textOf(record.entrypoint), version === "" ? "" : `v${version}`].filter(Boolean);
    const detail: ToolHealthRow["detail"] =
      parts.length > 0
        ? [{ text: parts.join(" · ") }]
        : textOf(record.kind) !== ""
          ? [{ text: textOf(record.kind) }]
          : [{ key: "Workflow toolbox command" }];
    const included = record.enabled_by_default === true;
    rows.push({
      key: `tool-${index}`,
      label: { text: textOf(record.name) },
      status: included ? "Included" : "Optional",
      tone: included ? "success" : "neutral",
      detail,
      link: null,
    });
  });

  const rednote = requirements.some((requirement) => /rednote|materials|xiaohongshu/i.test(textOf(requirement.slug)));
  rows.push(
    {
      key: "browser",
      label: { key: "Browser" },
      status: "Available",
      tone: "success",
      detail: [{ key: "Local browser automation is available from the configured agent environment." }],
      link: null,
    },
    {
      key: "image_gen",
      label: { text: "image_gen" },
      status: "Available",
      tone: "success",
      detail: [{ key: "Built-in GPT Image 2 route is documented in project instructions." }],
      link: null,
    },
    {
      key: "rednote",
      label: { key: "RedNote materials" },
      status: rednote ? "See MCP" : "Not required",
      tone: "neutral",
      detail: [
        {
          key: rednote
            ? "Check the listed MCP requirement status before publishing assets."
            : "This workflow release does not declare a RedNote materials MCP requirement.",
        },
      ],
      link: null,
    },
    {
      key: "dreamina",
      label: { text: "Dreamina" },
      status: "Optional",
      tone: "neutral",
      detail: [
        {
          key: "Use the local Dreamina CLI workflow only when the runbook asks for video or external image generation.",
        },
      ],
      link: null,
    },
  );
  const manifestRuntimes = manifestWorkflow?.supported_tools ?? [];
  const runtimes =
    manifestRuntimes.length > 0
      ? manifestRuntimes
      : Array.isArray(catalog.supported_tools)
        ? catalog.supported_tools.map(textOf)
        : [];
  runtimes.forEach((runtime, index) => {
    rows.push({
      key: `runtime-${index}`,
      label: { text: runtime === "claude_code" ? "Claude Code" : "Codex" },
      status: "Supported",
      tone: "success",
      detail: [{ key: "Runtime supported by this workflow release." }],
      link: null,
    });
  });
  return rows;
}
