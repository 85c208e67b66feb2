import { describe, expect, it } from "vitest";
import { caught } from "../../tests/support/ruleError";
import { expandTargetTemplate } from "./targetTemplates";

describe("target template expansion", () => {
  const paths = {
    codexSkillsDir: "~/.codex/skills",
    claudeCodeSkillsDir: "~/.claude/skills",
    toolboxDir: "~/.vornix/toolbox",
  };
  const cases: [string, string | { code: string; message: string }][] = [
    ["{toolbox_dir}/bin/search", "~/.vornix/toolbox/bin/search"],
    ["{codex_skills_dir}/a/SKILL.md", "~/.codex/skills/a/SKILL.md"],
    ["{claude_code_skills_dir}/{codex_skills_dir}", "~/.claude/skills/~/.codex/skills"],
    ["/plain/path", "/plain/path"],
    ["{home}/x", { code: "UNKNOWN_PATH_VARIABLE", message: "UNKNOWN_PATH_VARIABLE: home" }],
    ["{project_dir}/AGENTS.md", { code: "UNKNOWN_PATH_VARIABLE", message: "UNKNOWN_PATH_VARIABLE: project_dir" }],
    ["{toString}/x", { code: "UNKNOWN_PATH_VARIABLE", message: "UNKNOWN_PATH_VARIABLE: toString" }],
  ];
  it.each(cases)("expands %j", (template, expected) => {
    if (typeof expected === "string") expect(expandTargetTemplate(template, paths)).toBe(expected);
    else expect(caught(() => expandTargetTemplate(template, paths))).toEqual(expected);
  });

  it("takes an explicit variable map for project seeds", () => {
    expect(expandTargetTemplate("{project_dir}/AGENTS.md", { project_dir: "~/VornixProjects/p" })).toBe(
      "~/VornixProjects/p/AGENTS.md",
    );
  });
});
