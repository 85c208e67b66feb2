// Target templates of managed files: "{codex_skills_dir}/…",
// "{claude_code_skills_dir}/…" and "{toolbox_dir}/…", the one place that names
// the tool folders' placeholders. A template is expanded from the known path
// variables only, and a managed file must go below one of the tool folders.

import { fail, normalizeRelativePath } from "./pathRules";

/** The tool folders a sync installs into, read from the settings at the start of an operation. */
export interface ToolPaths {
  codexSkillsDir: string;
  claudeCodeSkillsDir: string;
  toolboxDir: string;
}

/** The tool folders in order, each with its path variable and the setting that names it. */
const TOOL_FOLDERS = [
  { variable: "codex_skills_dir", path: "codexSkillsDir" },
  { variable: "claude_code_skills_dir", path: "claudeCodeSkillsDir" },
  { variable: "toolbox_dir", path: "toolboxDir" },
] as const satisfies readonly { variable: string; path: keyof ToolPaths }[];

const placeholderOf = (variable: string): string => `{${variable}}`;

export const CODEX_SKILLS_PLACEHOLDER = placeholderOf("codex_skills_dir");
export const CLAUDE_CODE_SKILLS_PLACEHOLDER = placeholderOf("claude_code_skills_dir");
export const TOOLBOX_PLACEHOLDER = placeholderOf("toolbox_dir");
export const MANAGED_PLACEHOLDERS: readonly string[] = TOOL_FOLDERS.map((folder) => placeholderOf(folder.variable));

/** Each tool folder of the settings with the placeholder that stands for it, in order. */
export function toolFolders(paths: ToolPaths): { placeholder: string; path: string }[] {
  return TOOL_FOLDERS.map((folder) => ({ placeholder: placeholderOf(folder.variable), path: paths[folder.path] }));
}

/** Path variables of managed file targets. */
export function toolPathVariables(paths: ToolPaths): Record<string, string> {
  return Object.fromEntries(TOOL_FOLDERS.map((folder) => [folder.variable, paths[folder.path]]));
}

/**
 * Replaces every "{name}" with its variable. Takes tool paths, or an explicit
 * variable map (project seeds use `project_dir`). A leading "~" stays for the
 * backend to resolve.
 */
export function expandTargetTemplate(
  template: string,
  variables: ToolPaths | Readonly<Record<string, string>>,
): string {
  const values: Readonly<Record<string, string>> =
    "codexSkillsDir" in variables && "toolboxDir" in variables
      ? toolPathVariables(variables as ToolPaths)
      : (variables as Readonly<Record<string, string>>);
  return template.replace(/\{([A-Za-z0-9_]+)\}/g, (_match, name: string) => {
    const value = Object.prototype.hasOwnProperty.call(values, name) ? values[name] : undefined;
    if (typeof value !== "string") fail("UNKNOWN_PATH_VARIABLE", `UNKNOWN_PATH_VARIABLE: ${name}`);
    return value;
  });
}

/**
 * A release-relative text that may follow a placeholder: not empty, no NUL,
 * backslash or "{", not absolute, every "/" part a real name without ":", and
 * it passes the release's relative path rule unchanged (no traversal, portable
 * and not naming a sensitive folder).
 */
export function isSafeRelativeText(text: string): boolean {
  const known = safeTexts.get(text);
  if (known !== undefined) return known;
  const safe = checkRelativeText(text);
  if (safeTexts.size >= SAFE_TEXTS_KEPT) safeTexts.clear();
  safeTexts.set(text, safe);
  return safe;
}

/**
 * Answers already given: a release names the same targets on every sync, and
 * each is checked again when it is planned and when it is reported.
 */
const safeTexts = new Map<string, boolean>();
const SAFE_TEXTS_KEPT = 20_000;

function checkRelativeText(text: string): boolean {
  if (text === "" || /[\0\\{]/.test(text) || /^([A-Za-z]:|[/~])/.test(text)) return false;
  const parts = text.split("/");
  if (parts.some((part) => part === "" || part === "." || part === ".." || part.includes(":"))) return false;
  try {
    return normalizeRelativePath(text) === text;
  } catch {
    return false;
  }
}

/** The rest after "{placeholder}/" when a template is a managed placeholder followed by a safe relative path. */
export function managedTemplateRest(template: string): string | undefined {
  for (const placeholder of MANAGED_PLACEHOLDERS) {
    if (!template.startsWith(`${placeholder}/`)) continue;
    const rest = template.slice(placeholder.length + 1);
    return isSafeRelativeText(rest) ? rest : undefined;
  }
  return undefined;
}
