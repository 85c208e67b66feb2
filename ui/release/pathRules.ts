// The path rules every release entry and project path must obey: relative
// paths are normalized and checked for portability and sensitive folders, and
// absolute project paths are confined to the projects root. A broken rule is a
// ProjectInitializationError with an upper-case code.

import { CodedError } from "../lib/errors";

// ---------------------------------------------------------------------------
// Errors

/** A release or project path that breaks a rule; `code` is upper-case. */
export class ProjectInitializationError extends CodedError {
  constructor(code: string, message: string) {
    super("ProjectInitializationError", code, message);
  }
}

/** Throws the ProjectInitializationError of a broken rule. */
export function fail(code: string, message: string): never {
  throw new ProjectInitializationError(code, message);
}

// ---------------------------------------------------------------------------
// Component rules

const RESERVED_NAMES = new Set([
  "con",
  "prn",
  "aux",
  "nul",
  "clock$",
  ...Array.from({ length: 9 }, (_, i) => `com${i + 1}`),
  ...Array.from({ length: 9 }, (_, i) => `lpt${i + 1}`),
]);
const NOT_PORTABLE_CHARACTERS = /[<>:"|?*]/;
const SENSITIVE_COMPONENTS = new Set([".git", ".ssh", ".codex"]);

function isPortableComponent(component: string): boolean {
  for (let i = 0; i < component.length; i += 1) {
    if (component.charCodeAt(i) <= 31) return false;
  }
  if (NOT_PORTABLE_CHARACTERS.test(component)) return false;
  if (component.endsWith(".") || component.endsWith(" ")) return false;
  const stem = component.split(".", 1)[0] ?? "";
  return !RESERVED_NAMES.has(stem.toLowerCase());
}

/** Every component must be a name that all supported file systems accept. */
export function assertPortableComponents(components: readonly string[], label: string): void {
  for (const component of components) {
    if (!isPortableComponent(component)) {
      fail("WINDOWS_UNSAFE_PROJECT_PATH", `${label}: ${component} is not a portable Workflow path component.`);
    }
  }
}

/** No component may name a version-control, SSH or Codex control folder (any letter case). */
export function assertNoSensitiveComponents(components: readonly string[], label: string): void {
  const sensitive = components.find((component) => SENSITIVE_COMPONENTS.has(component.toLowerCase()));
  if (sensitive !== undefined) {
    fail("SENSITIVE_PROJECT_PATH", `${label}: ${sensitive} is not allowed in Workflow project paths.`);
  }
}

// ---------------------------------------------------------------------------
// Relative paths

const DRIVE_ABSOLUTE = /^[A-Za-z]:[/\\]/;

/** Normalizes a release-relative path ("/" separators) or throws the rule's error. */
export function normalizeRelativePath(path: string, label: string = path): string {
  if (path !== path.trim()) fail("UNSAFE_PROJECT_PATH", `${path}: leading or trailing whitespace is not allowed.`);
  if (path === "") fail("EMPTY_PROJECT_PATH", "Project path cannot be empty.");
  if (path.includes("\0")) fail("UNSAFE_PROJECT_PATH", `${path}: path contains a null byte.`);
  if (path.includes("\\")) {
    fail("UNSAFE_PROJECT_PATH", `${path}: backslashes are not allowed in Workflow-relative paths.`);
  }
  if (DRIVE_ABSOLUTE.test(path) || path.startsWith("/") || path.startsWith("~")) {
    fail("UNSAFE_PROJECT_PATH", `${path}: absolute paths are not allowed.`);
  }
  const components = path.split("/").filter((part) => part !== "" && part !== ".");
  if (components.length === 0) fail("EMPTY_PROJECT_PATH", "Project path cannot resolve to the root.");
  if (components.includes("..")) fail("UNSAFE_PROJECT_PATH", `${path}: parent traversal is not allowed.`);
  assertPortableComponents(components, label);
  assertNoSensitiveComponents(components, label);
  return components.join("/");
}

// ---------------------------------------------------------------------------
// Absolute project paths and containment in the projects root

export type AbsolutePathFamily = "home" | "posix" | "windows_drive" | "windows_unc";

export interface ParsedAbsolutePath {
  family: AbsolutePathFamily;
  anchor: string;
  components: string[];
  /** Windows families compare without regard to letter case. */
  caseInsensitive: boolean;
}

function splitComponents(rest: string, label: string): string[] {
  const components = rest.split("/").filter((part) => part !== "" && part !== ".");
  if (components.includes("..")) fail("UNSAFE_PROJECT_PATH", `${label}: parent traversal is not allowed.`);
  return components;
}

/** Parses "~", POSIX, drive and UNC paths; backslashes count as "/". */
export function parseAbsolutePath(path: string, label: string): ParsedAbsolutePath {
  if (path !== path.trim()) fail("UNSAFE_PROJECT_PATH", `${label}: leading or trailing whitespace is not allowed.`);
  if (path === "" || path.includes("\0")) {
    fail("UNSAFE_PROJECT_PATH", `${label}: path cannot be empty or contain a null byte.`);
  }
  const text = path.replace(/\\/g, "/");
  if (text === "~" || text.startsWith("~/")) {
    return { family: "home", anchor: "~", components: splitComponents(text.slice(1), label), caseInsensitive: false };
  }
  if (/^[A-Za-z]:\//.test(text)) {
    return {
      family: "windows_drive",
      anchor: `${text.charAt(0).toUpperCase()}:`,
      components: splitComponents(text.slice(2), label),
      caseInsensitive: true,
    };
  }
  if (text.startsWith("//")) {
    const parts = text.slice(2).split("/");
    const server = parts[0] ?? "";
    const share = parts[1] ?? "";
    if (server === "" || share === "") fail("UNSAFE_PROJECT_PATH", `${label}: UNC paths require a server and share.`);
    if ([server, share].some((part) => part === "." || part === "..")) {
      fail("UNSAFE_PROJECT_PATH", `${label}: parent traversal is not allowed.`);
    }
    return {
      family: "windows_unc",
      anchor: `//${server}/${share}`,
      components: splitComponents(parts.slice(2).join("/"), label),
      caseInsensitive: true,
    };
  }
  if (text.startsWith("/")) {
    return { family: "posix", anchor: "/", components: splitComponents(text, label), caseInsensitive: false };
  }
  fail("PROJECT_PATH_NOT_ABSOLUTE", `${label}: use ~, a POSIX root, a Windows drive, or a UNC path.`);
}

function assertNoSensitiveAbsolute(path: string, label: string): void {
  const components = path.split(/[/\\]/).filter((part) => part !== "" && part !== "~" && !/^[A-Za-z]:$/.test(part));
  assertNoSensitiveComponents(components, label);
}

/** Checks that `path` lies inside `projectsRoot` (or is the root itself); returns the parsed path. */
export function assertContained(projectsRoot: string, path: string): ParsedAbsolutePath {
  const root = parseAbsolutePath(projectsRoot, "projectsRoot");
  const target = parseAbsolutePath(path, "projectRoot");
  assertNoSensitiveAbsolute(projectsRoot, "projectsRoot");
  assertNoSensitiveAbsolute(path, "projectRoot");
  const same = (a: string, b: string): boolean =>
    root.caseInsensitive ? a.toLowerCase() === b.toLowerCase() : a === b;
  const inside =
    root.family === target.family &&
    same(root.anchor, target.anchor) &&
    target.components.length >= root.components.length &&
    root.components.every((component, index) => same(component, target.components[index] ?? ""));
  if (!inside) fail("PROJECT_PATH_OUTSIDE_ROOT", `${path}: project path must stay inside ${projectsRoot}.`);
  assertPortableComponents(target.components.slice(root.components.length), "projectRoot");
  return target;
}

/** Containment, and the path must be a folder below the root, not the root itself. */
export function assertStrictlyContained(projectsRoot: string, path: string): void {
  const root = parseAbsolutePath(projectsRoot, "projectsRoot");
  const target = assertContained(projectsRoot, path);
  if (target.components.length === root.components.length) {
    fail(
      "PROJECT_ROOT_MUST_BE_DESCENDANT",
      `${path}: each Workflow project must use its own directory below ${projectsRoot}.`,
    );
  }
}
