import { describe, expect, it } from "vitest";
import { businessWorkflows, isToolboxWorkflow } from "./toolboxWorkflows";

describe("toolbox workflows are not business workflows", () => {
  const cases: [string, boolean][] = [
    ["vornix-toolbox", true],
    ["vornix-toolbox-core", true],
    ["vornix-toolbox-", true],
    ["vornix-toolboxes", false],
    ["my-vornix-toolbox-core", false],
    ["research-vornix-toolbox", false],
    ["", false],
  ];
  it.each(cases)("%j → %s", (slug, expected) => {
    expect(isToolboxWorkflow({ slug })).toBe(expected);
  });

  it("business lists keep their order without toolbox workflows", () => {
    expect(
      businessWorkflows([{ slug: "a" }, { slug: "vornix-toolbox-core" }, { slug: "b" }]).map((w) => w.slug),
    ).toEqual(["a", "b"]);
  });
});
