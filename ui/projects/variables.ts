// The variables of a project initialization: which ones the user is asked
// for, what they start as, which are still missing, and the full set the
// plan is built with once the built-in ones are laid over them.
//
// Values of variables whose names look secret (tokens, passwords, keys) stay
// in the form and the local record only: every text that leaves for the hub,
// a log or a preview passes `maskSecretValues` first.

import { PROJECTS_DIR_VARIABLE } from "./projectPaths";
import type { InitializationContract } from "../release/manifest";

export const WORKFLOW_SLUG_VARIABLE = "workflow_slug";
export const PROJECT_SLUG_VARIABLE = "project_slug";

/** Filled in by the client; never asked from the user. */
export const BUILT_IN_VARIABLES: ReadonlySet<string> = new Set([
  PROJECTS_DIR_VARIABLE,
  WORKFLOW_SLUG_VARIABLE,
  PROJECT_SLUG_VARIABLE,
]);

export const FALLBACK_PROJECT_SLUG = "project";

// Straight and typographic apostrophes and double quotes vanish, so
// "Avery's Launch" and "Avery’s Launch" give the same folder.
const QUOTES = /['"\u2018\u2019\u201C\u201D]/g;

/** The folder-safe form of a project name: "Q3 Launch!" gives "q3-launch"; nothing left gives "project". */
export function projectSlug(name: string): string {
  const slug = name
    .trim()
    .toLowerCase()
    .replace(QUOTES, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug === "" ? FALLBACK_PROJECT_SLUG : slug;
}

/** The workflow's name followed by the translated word "Project". */
export function defaultProjectName(workflowName: string, t: (key: string) => string): string {
  return `${workflowName} ${t("Project")}`;
}

type Contract = Pick<InitializationContract, "required_variables" | "variable_defaults"> | null | undefined;

/** The contract's required variables the user fills in, in contract order. */
export function userVariables(contract: Contract): string[] {
  return (contract?.required_variables ?? []).filter((name) => !BUILT_IN_VARIABLES.has(name));
}

/** Each user variable's starting value: its default, else empty. */
export function initialValues(contract: Contract): Record<string, string> {
  const defaults = contract?.variable_defaults ?? {};
  const values: Record<string, string> = {};
  for (const name of userVariables(contract)) {
    const value = Object.hasOwn(defaults, name) ? defaults[name] : undefined;
    values[name] = typeof value === "string" ? value : "";
  }
  return values;
}

/** User variables whose value is empty after trimming. */
export function missingVariables(contract: Contract, values: Readonly<Record<string, string>>): string[] {
  return userVariables(contract).filter((name) => {
    const value = Object.hasOwn(values, name) ? values[name] : undefined;
    return typeof value !== "string" || value.trim() === "";
  });
}

/** The user's values with the three built-in variables laid over them. */
export function fullVariables(
  workflowSlug: string,
  projectName: string,
  projectsRoot: string,
  values: Readonly<Record<string, string>>,
): Record<string, string> {
  return {
    ...values,
    [PROJECTS_DIR_VARIABLE]: projectsRoot,
    [WORKFLOW_SLUG_VARIABLE]: workflowSlug,
    [PROJECT_SLUG_VARIABLE]: projectSlug(projectName),
  };
}

// ---------------------------------------------------------------------------
// Secret-looking variables

const SECRET_NAME = /(secret|token|password|passwd|api[_-]?key|credential|private[_-]?key)/i;
export const REDACTED_VALUE = "[redacted]";

/** True for a variable whose value must be typed into a password field and never shown or reported. */
export function isSecretVariableName(name: string): boolean {
  return SECRET_NAME.test(name);
}

/** The values with every secret-looking variable's value replaced by "[redacted]". */
export function displayVariables(values: Readonly<Record<string, string>>): Record<string, string> {
  const shown: Record<string, string> = {};
  for (const [name, value] of Object.entries(values)) shown[name] = isSecretVariableName(name) ? REDACTED_VALUE : value;
  return shown;
}

/** The text with every non-blank secret-looking variable value replaced by "[redacted]"; longer values first. */
export function maskSecretValues(text: string, values: Readonly<Record<string, string>> | undefined): string;
export function maskSecretValues(
  text: string | null,
  values: Readonly<Record<string, string>> | undefined,
): string | null;
export function maskSecretValues(
  text: string | null,
  values: Readonly<Record<string, string>> | undefined,
): string | null {
  if (text === null || values === undefined) return text;
  const secrets = Object.entries(values)
    .filter(([name, value]) => isSecretVariableName(name) && typeof value === "string" && value.trim() !== "")
    .map(([, value]) => value)
    .sort((a, b) => b.length - a.length);
  let masked = text;
  for (const secret of secrets) masked = masked.split(secret).join(REDACTED_VALUE);
  return masked;
}
