import { describe, expect, it } from "vitest";
import { isActivePath, navigationItems } from "./navigation";

describe("sidebar navigation", () => {
  it.each([
    { mcpPage: false, labels: ["Dashboard", "Workflow", "Skill", "Toolbox", "Settings"] },
    { mcpPage: true, labels: ["Dashboard", "Workflow", "Skill", "MCP", "Toolbox", "Settings"] },
  ])("with the MCP switch $mcpPage the items are $labels", ({ mcpPage, labels }) => {
    expect(navigationItems(mcpPage).map((item) => item.label)).toEqual(labels);
  });

  it.each([
    ["/", "/", true],
    ["/", "/settings", false],
    ["/workflows", "/workflows", true],
    ["/workflows", "/workflows/abc", true],
    ["/workflows", "/workflowsx", false],
    ["/skills", "/", false],
  ] as const)("item %s is active on %s: %s", (item, pathname, active) => {
    expect(isActivePath(item, pathname)).toBe(active);
  });
});
