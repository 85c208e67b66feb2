import { describe, expect, it } from "vitest";
import { caught } from "../../tests/support/ruleError";
import { assertContained, assertStrictlyContained, normalizeRelativePath } from "./pathRules";

describe("relative path rule", () => {
  const accepted: [string, string][] = [
    ["AGENTS.md", "AGENTS.md"],
    ["./vornix//skills/./a.md", "vornix/skills/a.md"],
    ["docs/readme.md/", "docs/readme.md"],
    ["con-notes/x.md", "con-notes/x.md"],
    [".github/workflow.yml", ".github/workflow.yml"],
  ];
  it.each(accepted)("normalizes %j to %j", (input, expected) => {
    expect(normalizeRelativePath(input)).toBe(expected);
  });

  const refused: [string, string, string][] = [
    [" a.md", "UNSAFE_PROJECT_PATH", " a.md: leading or trailing whitespace is not allowed."],
    ["a.md\n", "UNSAFE_PROJECT_PATH", "a.md\n: leading or trailing whitespace is not allowed."],
    ["", "EMPTY_PROJECT_PATH", "Project path cannot be empty."],
    ["a\0b", "UNSAFE_PROJECT_PATH", "a\0b: path contains a null byte."],
    ["a\\b", "UNSAFE_PROJECT_PATH", "a\\b: backslashes are not allowed in Workflow-relative paths."],
    ["/etc/passwd", "UNSAFE_PROJECT_PATH", "/etc/passwd: absolute paths are not allowed."],
    ["~/x", "UNSAFE_PROJECT_PATH", "~/x: absolute paths are not allowed."],
    ["C:/x", "UNSAFE_PROJECT_PATH", "C:/x: absolute paths are not allowed."],
    ["./", "EMPTY_PROJECT_PATH", "Project path cannot resolve to the root."],
    ["a/../b", "UNSAFE_PROJECT_PATH", "a/../b: parent traversal is not allowed."],
    ["docs/CON.txt", "WINDOWS_UNSAFE_PROJECT_PATH", "docs/CON.txt: CON.txt is not a portable Workflow path component."],
    ["lpt9", "WINDOWS_UNSAFE_PROJECT_PATH", "lpt9: lpt9 is not a portable Workflow path component."],
    ["clock$.md", "WINDOWS_UNSAFE_PROJECT_PATH", "clock$.md: clock$.md is not a portable Workflow path component."],
    ["a:b", "WINDOWS_UNSAFE_PROJECT_PATH", "a:b: a:b is not a portable Workflow path component."],
    ["why?", "WINDOWS_UNSAFE_PROJECT_PATH", "why?: why? is not a portable Workflow path component."],
    ["name./x", "WINDOWS_UNSAFE_PROJECT_PATH", "name./x: name. is not a portable Workflow path component."],
    ["name /x", "WINDOWS_UNSAFE_PROJECT_PATH", "name /x: name  is not a portable Workflow path component."],
    ["tab\there", "WINDOWS_UNSAFE_PROJECT_PATH", "tab\there: tab\there is not a portable Workflow path component."],
    ["x/.Git/config", "SENSITIVE_PROJECT_PATH", "x/.Git/config: .Git is not allowed in Workflow project paths."],
    [".ssh", "SENSITIVE_PROJECT_PATH", ".ssh: .ssh is not allowed in Workflow project paths."],
    ["a/.CODEX", "SENSITIVE_PROJECT_PATH", "a/.CODEX: .CODEX is not allowed in Workflow project paths."],
  ];
  it.each(refused)("refuses %j with %s", (input, code, message) => {
    expect(caught(() => normalizeRelativePath(input))).toEqual({ code, message });
  });
});

describe("containment in the projects root", () => {
  const root = "~/VornixProjects";
  const cases: [string, string, string | null][] = [
    [root, "~/VornixProjects", null],
    [root, "~/VornixProjects/content-acme", null],
    [root, "~/VornixProjects/./a//b/", null],
    [root, "~/Documents/content", "PROJECT_PATH_OUTSIDE_ROOT"],
    [root, "~/vornixprojects/a", "PROJECT_PATH_OUTSIDE_ROOT"],
    [root, "/Users/me/VornixProjects/a", "PROJECT_PATH_OUTSIDE_ROOT"],
    [root, "~/VornixProjects/../x", "UNSAFE_PROJECT_PATH"],
    [root, "~/VornixProjects/a/.git/config", "SENSITIVE_PROJECT_PATH"],
    [root, "~/VornixProjects/CON", "WINDOWS_UNSAFE_PROJECT_PATH"],
    [root, "VornixProjects/a", "PROJECT_PATH_NOT_ABSOLUTE"],
    [root, " ~/VornixProjects/a", "UNSAFE_PROJECT_PATH"],
    [root, "", "UNSAFE_PROJECT_PATH"],
    ["C:\\Work\\Projects", "c:/work/PROJECTS/Alpha", null],
    ["//server/share/root", "\\\\SERVER\\share\\root\\p", null],
    ["//server", "//server/share", "UNSAFE_PROJECT_PATH"],
    ["/srv/projects", "/srv/projects/x", null],
    ["/srv/projects", "/srv/projectsX/x", "PROJECT_PATH_OUTSIDE_ROOT"],
    ["/", "/anything/at/all", null],
    ["~/.codex", "~/.codex/x", "SENSITIVE_PROJECT_PATH"],
  ];
  it.each(cases)("root %j, path %j", (projectsRoot, path, code) => {
    const outcome = caught(() => assertContained(projectsRoot, path));
    if (code === null) expect(outcome).toBe("ok");
    else expect(outcome).toMatchObject({ code });
  });

  it("names both paths when a path leaves the root", () => {
    expect(caught(() => assertContained(root, "~/Documents/x"))).toEqual({
      code: "PROJECT_PATH_OUTSIDE_ROOT",
      message: "~/Documents/x: project path must stay inside ~/VornixProjects.",
    });
  });

  it("requires a project folder of its own below the root", () => {
    expect(caught(() => assertStrictlyContained(root, "~/VornixProjects/"))).toEqual({
      code: "PROJECT_ROOT_MUST_BE_DESCENDANT",
      message: "~/VornixProjects/: each Workflow project must use its own directory below ~/VornixProjects.",
    });
    expect(caught(() => assertStrictlyContained(root, "~/VornixProjects/p"))).toBe("ok");
  });
});
