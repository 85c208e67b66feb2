import { describe, expect, it } from "vitest";
import { createTranslator } from "../../i18n/translator";
import type { ReleaseManifest } from "../../release/manifest";
import { showText } from "./catalog";
import {
  directoryBadge,
  fileBadge,
  policyOf,
  rootScopeKey,
  shownPath,
  variablePlaceholder,
  type RootScope,
} from "./projectsRules";

const t = createTranslator("en");

describe("paths shown to the user", () => {
  it.each([
    ["/home/avery/VornixProjects", "/home/avery", "~/VornixProjects"],
    ["/home/avery/VornixProjects/launch", "/home/avery/", "~/VornixProjects/launch"],
    ["/home/avery", "/home/avery", "~"],
    ["/home/avery2/VornixProjects", "/home/avery", "/home/avery2/VornixProjects"],
    ["/srv/projects", "/home/avery", "/srv/projects"],
    ["/home/avery/VornixProjects", null, "/home/avery/VornixProjects"],
    ["/VornixProjects", "/", "/VornixProjects"],
  ])("%j with the home folder %j reads %j", (path, home, shown) => {
    expect(shownPath(path, home)).toBe(shown);
  });
});

describe("variable placeholders", () => {
  it.each([
    ["publish_channel", "manual_handoff"],
    ["account_name", "Northwind Coffee"],
    ["brand_voice", "Enter brand voice"],
  ])("%s shows %j", (name, placeholder) => {
    const { key, values } = variablePlaceholder(name);
    expect(t(key, values)).toBe(placeholder);
  });
});

describe("preview badges", () => {
  it.each([
    ["write", "write", "accent"],
    ["skip_existing", "skip", "neutral"],
    ["blocked_conflict", "blocked", "warning"],
    ["replace", "replace", "neutral"],
  ] as const)("a file planned %s shows %j (%s)", (status, label, tone) => {
    const badge = fileBadge(status);
    expect([showText(badge.label, t), badge.tone]).toEqual([label, tone]);
  });

  it.each([
    ["create", "create", "accent"],
    ["exists", "exists", "neutral"],
  ] as const)("a directory planned %s shows %j (%s)", (status, label, tone) => {
    const badge = directoryBadge(status);
    expect([showText(badge.label, t), badge.tone]).toEqual([label, tone]);
  });
});

describe("projects root", () => {
  const withPolicy = (policy: unknown) =>
    ({ organization: { projects_root_policy: policy } }) as unknown as ReleaseManifest;
  it.each([
    ["a complete policy", { base: "home", relative_path: "Acme", apply: "if_unconfigured" }, true],
    ["a policy without apply", { base: "home", relative_path: "Acme" }, false],
    ["no policy", null, false],
  ])("%s counts as a policy: %s", (_case, policy, counts) => {
    expect(policyOf(withPolicy(policy)) !== null).toBe(counts);
  });

  const scope: RootScope = {
    workflowId: "wf",
    organizationId: "org",
    deviceId: "device",
    platform: "macos",
    backend: "native",
    projectsPath: "~/VornixProjects",
    policy: null,
  };
  it.each<[string, Partial<RootScope>]>([
    ["the workflow", { workflowId: "wf-2" }],
    ["the organization", { organizationId: "org-2" }],
    ["the device", { deviceId: "device-2" }],
    ["the backend", { backend: "gateway" }],
    ["the projects path setting", { projectsPath: "/srv/projects" }],
    ["the policy", { policy: { base: "home", relative_path: "Acme", apply: "if_unconfigured" } }],
  ])("a change of %s resolves the root anew", (_case, change) => {
    expect(rootScopeKey({ ...scope, ...change })).not.toBe(rootScopeKey(scope));
  });
});
