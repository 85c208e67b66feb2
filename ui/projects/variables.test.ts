import { describe, expect, it } from "vitest";

import {
  defaultProjectName,
  displayVariables,
  fullVariables,
  initialValues,
  isSecretVariableName,
  maskSecretValues,
  missingVariables,
  projectSlug,
  userVariables,
} from "./variables";

const contract = {
  required_variables: ["projects_dir", "account_name", "workflow_slug", "audience", "project_slug", "api_token"],
  variable_defaults: { audience: "Founders", projects_dir: "~/Elsewhere" },
};

describe("project variables", () => {
  it.each([
    ["Q3 Launch!", "q3-launch"],
    ['  Avery\'s "Big" Plan  ', "averys-big-plan"],
    ["Avery’s Plan", "averys-plan"],
    ["Café Über 2", "caf-ber-2"],
    ["--Already--Slugged--", "already-slugged"],
    ["?!…", "project"],
    ["", "project"],
  ])("the project name %j gives the folder slug %j", (name, slug) => {
    expect(projectSlug(name)).toBe(slug);
  });

  it("asks only for the contract's own variables, in order, never the built-in ones", () => {
    expect(userVariables(contract)).toEqual(["account_name", "audience", "api_token"]);
    expect(userVariables(null)).toEqual([]);
  });

  it("starts each asked variable at its default, else empty", () => {
    expect(initialValues(contract)).toEqual({ account_name: "", audience: "Founders", api_token: "" });
  });

  it.each([
    [{ account_name: "Acme", audience: "Founders", api_token: "t" }, []],
    [{ account_name: "  ", audience: "Founders" }, ["account_name", "api_token"]],
    [{}, ["account_name", "audience", "api_token"]],
  ])("lists asked variables that are blank after trimming (%j)", (values, missing) => {
    expect(missingVariables(contract, values)).toEqual(missing);
  });

  it("lays the root, workflow slug and project slug over the user's values", () => {
    expect(
      fullVariables("content-workflow", "!!!", "~/VornixProjects", { account_name: "Acme", project_slug: "mine" }),
    ).toEqual({
      account_name: "Acme",
      project_slug: "project",
      projects_dir: "~/VornixProjects",
      workflow_slug: "content-workflow",
    });
  });

  it("names the default project after the workflow with the translated word", () => {
    expect(defaultProjectName("Content Workflow", (key) => (key === "Project" ? "项目" : key))).toBe(
      "Content Workflow 项目",
    );
  });

  it.each([
    ["api_token", true],
    ["API-Key", true],
    ["apikey", true],
    ["client_secret", true],
    ["db_passwd", true],
    ["private_key", true],
    ["service_credentials", true],
    ["account_name", false],
    ["audience", false],
    ["keywords", false],
  ])("the variable %j counts as secret: %j", (name, secret) => {
    expect(isSecretVariableName(name)).toBe(secret);
  });

  it("never shows or passes on a secret-looking value", () => {
    const values = { api_token: "tok-123", account_name: "Acme", client_secret: "  " };
    expect(displayVariables(values)).toEqual({
      api_token: "[redacted]",
      account_name: "Acme",
      client_secret: "[redacted]",
    });
    expect(maskSecretValues("Acme failed with tok-123 at tok-123", values)).toBe(
      "Acme failed with [redacted] at [redacted]",
    );
    expect(maskSecretValues(null, values)).toBeNull();
  });
});
