import { describe, expect, it } from "vitest";

import { ApiError } from "../hub/apiError";
import { displaySyncMessage } from "../i18n/displayText";
import { createTranslator } from "../i18n/translator";
import type { SyncResult } from "../local/types";
import type { ReleaseManifest } from "../release/manifest";
import { isSafeRelativeText } from "../release/targetTemplates";
import {
  needsGatewaySetup,
  redact,
  reportableCode,
  reportLocator,
  runLocators,
  SYNC_MESSAGES,
  syncMessage,
  syncRunItems,
  toolPathLocators,
} from "./reporting";

const PATHS = {
  codexSkillsDir: "~/.codex/skills",
  claudeCodeSkillsDir: "~/.claude/skills",
  toolboxDir: "~/.vornix/toolbox",
};
const LONG_ID = "a".repeat(129);

describe("sync messages", () => {
  const cases: { name: string; error: unknown; backend?: "native" | "gateway" | "browser"; message: string }[] = [
    {
      name: "hub AUTH_EXPIRED with a request id gets the fixed text and the id",
      error: new ApiError("Token expired", { code: "AUTH_EXPIRED", status: 401, requestId: "req-1.2:3_x" }),
      message: `${SYNC_MESSAGES.AUTH_EXPIRED} [request_id=req-1.2:3_x]`,
    },
    {
      name: "hub error without a request id",
      error: new ApiError("Suspended", { code: "ORG_SUSPENDED", status: 403 }),
      message: SYNC_MESSAGES.ORG_SUSPENDED!,
    },
    {
      name: "hub error with an unknown code keeps its text",
      error: new ApiError("Validation failed", { code: "VALIDATION_ERROR", status: 422, requestId: "r1" }),
      message: "Validation failed",
    },
    {
      name: "a code found as a word in a plain error, with its request id",
      error: new Error("Gateway said RELEASE_NOT_FOUND (request_id=abc-123)"),
      message: `${SYNC_MESSAGES.RELEASE_NOT_FOUND} [request_id=abc-123]`,
    },
    {
      name: "a request id of 129 characters is dropped",
      error: new Error(`AUTH_EXPIRED: expired request_id=${LONG_ID}`),
      message: SYNC_MESSAGES.AUTH_EXPIRED!,
    },
    {
      name: "the first listed code wins when several occur",
      error: new Error("WORKFLOW_DISABLED and ORG_SUSPENDED"),
      message: SYNC_MESSAGES.ORG_SUSPENDED!,
    },
    {
      name: "a code inside a longer word does not count",
      error: new Error("XAUTH_EXPIRED happened"),
      message: "XAUTH_EXPIRED happened",
    },
    {
      name: "UNAUTHORIZED with the Gateway backend",
      error: new Error("UNAUTHORIZED: bad token"),
      backend: "gateway",
      message: SYNC_MESSAGES.GATEWAY_NOT_PAIRED!,
    },
    {
      name: "UNAUTHORIZED with the native backend is shown unchanged",
      error: new Error("UNAUTHORIZED: bad token"),
      message: "UNAUTHORIZED: bad token",
    },
    {
      name: "a missing pairing token with the Gateway backend",
      error: new Error("Gateway pairing token is not configured."),
      backend: "gateway",
      message: SYNC_MESSAGES.GATEWAY_NOT_PAIRED!,
    },
    {
      name: "a network type error with the Gateway backend",
      error: new TypeError("Failed to fetch"),
      backend: "gateway",
      message: SYNC_MESSAGES.GATEWAY_UNREACHABLE!,
    },
    {
      name: "Safari's load failure with the Gateway backend",
      error: new Error("Load failed"),
      backend: "gateway",
      message: SYNC_MESSAGES.GATEWAY_UNREACHABLE!,
    },
    {
      name: "a network failure with the native backend stays",
      error: new TypeError("Failed to fetch"),
      message: "Failed to fetch",
    },
    { name: "a plain text value", error: "disk full", message: "disk full" },
    { name: "an empty error", error: new Error(""), message: "Sync failed" },
    { name: "no error at all", error: undefined, message: "Sync failed" },
  ];

  it.each(cases)("$name", ({ error, backend, message }) => {
    expect(syncMessage(error, backend ?? "native")).toBe(message);
  });

  it("shows the main part translated and the request-id suffix unchanged", () => {
    const zh = createTranslator("zh-CN");
    const message = `${SYNC_MESSAGES.AUTH_EXPIRED} [request_id=req-9]`;
    const shown = displaySyncMessage(message, zh);
    expect(shown.endsWith(" [request_id=req-9]")).toBe(true);
    expect(shown.slice(0, -" [request_id=req-9]".length)).toBe(zh(SYNC_MESSAGES.AUTH_EXPIRED!));
    expect(displaySyncMessage("Sync failed", createTranslator("en"))).toBe("Sync failed");
  });

  it.each([
    [SYNC_MESSAGES.GATEWAY_NOT_PAIRED, true],
    [SYNC_MESSAGES.GATEWAY_UNREACHABLE, true],
    [SYNC_MESSAGES.AUTH_EXPIRED, false],
    [null, false],
  ])("Gateway setup is offered for %s: %s", (message, expected) => {
    expect(needsGatewaySetup(message)).toBe(expected);
  });
});

describe("reportable codes", () => {
  it.each([
    ["CHECKSUM_MISMATCH", "x", "CHECKSUM_MISMATCH"],
    ["SYNC_FAILED", "LOCAL_PATH_NOT_WRITABLE: cannot write", "LOCAL_PATH_NOT_WRITABLE"],
    ["SYNC_FAILED", "SYNC_SCOPE_CHANGED: changed", null],
    [null, "Permission denied", null],
    [undefined, undefined, null],
  ])("code %s with message %s reports %s", (code, message, expected) => {
    expect(reportableCode(code, message)).toBe(expected);
  });
});

describe("report locators", () => {
  it.each([
    ["{codex_skills_dir}/a/SKILL.md", "skills/a/SKILL.md", "{codex_skills_dir}/a/SKILL.md"],
    ["  {toolbox_dir}/bin/search  ", "toolbox/bin/search", "{toolbox_dir}/bin/search"],
    ["{claude_code_skills_dir}", "x", "{claude_code_skills_dir}"],
    ["{toolbox_dir}/../x", "toolbox/x", "toolbox/x"],
    ["~/.profile", "\\setup\\profile", "setup/profile"],
    ["{project_dir}/AGENTS.md", "/AGENTS.md", "AGENTS.md"],
    ["/etc/x", "../x", "unresolved"],
    ["/etc/x", "C:/x", "unresolved"],
    [undefined, "a//b", "unresolved"],
  ])("template %s and path %s are reported as %s", (template, logicalPath, expected) => {
    expect(reportLocator(template, logicalPath)).toBe(expected);
  });

  it.each([
    ["a/b.md", true],
    ["", false],
    ["a/./b", false],
    ["a/../b", false],
    ["a\\b", false],
    ["{x}/b", false],
    ["~/b", false],
    ["/b", false],
    ["c:b", false],
    ["a/b:c", false],
    ["a/.git/config", false],
  ])("relative text %j is safe: %s", (text, safe) => {
    expect(isSafeRelativeText(text)).toBe(safe);
  });
});

describe("redaction", () => {
  const home = "/Users/avery";
  const locators = toolPathLocators({ ...PATHS, codexSkillsDir: `${home}/.codex/skills` });

  const cases: { name: string; text: string | null; expected: string | null }[] = [
    { name: "no text", text: null, expected: null },
    { name: "empty text", text: "", expected: null },
    {
      name: "a home path runs, spaces and all, to the end of the message",
      text: "Could not write /Users/avery/Documents/My Notes/x.md: Permission denied",
      expected: "Could not write {local_path}",
    },
    {
      name: "the Codex skills folder becomes its placeholder",
      text: "Could not write /Users/avery/.codex/skills/a/SKILL.md: denied",
      expected: "Could not write {codex_skills_dir}/a/SKILL.md: denied",
    },
    {
      name: "a tool folder written with a tilde",
      text: "Missing ~/.vornix/toolbox/bin/search",
      expected: "Missing {toolbox_dir}/bin/search",
    },
    {
      name: "an https URL stays",
      text: "GET failed at https://hub.example.com/api/v1/manifests?x=1",
      expected: "GET failed at https://hub.example.com/api/v1/manifests?x=1",
    },
    {
      name: "a request line stays",
      text: "POST /sync-runs failed; see /var/log/x",
      expected: "POST /sync-runs failed; see {local_path}",
    },
    {
      name: "a path ends at a closing parenthesis",
      text: "denied (/home/u/x) twice",
      expected: "denied ({local_path}) twice",
    },
    {
      name: "a quoted path ends at the quote",
      text: "open '/home/u/a b.txt' failed",
      expected: "open '{local_path}' failed",
    },
    { name: "a Windows drive path", text: "denied: C:\\Users\\a\\x.md", expected: "denied: {local_path}" },
    { name: "a UNC path ends at a bracket", text: "[\\\\server\\share\\x] gone", expected: "[{local_path}] gone" },
    { name: "a home path with a tilde", text: "see ~/secret/x；next", expected: "see {local_path}；next" },
    {
      name: "a relative path is not local",
      text: "skills/a/SKILL.md: expected abc…",
      expected: "skills/a/SKILL.md: expected abc…",
    },
    { name: "a slash inside a word is not a path", text: "read/write failed", expected: "read/write failed" },
  ];

  it.each(cases)("$name", ({ text, expected }) => {
    expect(redact(text, locators)).toBe(expected);
  });
});

describe("hub sync run items", () => {
  const manifest: ReleaseManifest = {
    manifest_snapshot_id: "snap",
    organization: { id: "org", slug: "org", name: "Org" },
    device: { id: "dev", platform: "macos", app_version: "0.1.10" },
    workflows: [
      {
        id: "wf-1",
        slug: "alpha",
        name: "Alpha",
        version: "1.0.0",
        release_id: "rel-1",
        supported_tools: ["codex"],
        skills: [
          {
            id: "sk-a",
            slug: "a",
            name: "A",
            version: "1",
            enabled_by_default: true,
            target_path_template: "{codex_skills_dir}/a/",
          },
        ],
        files: [
          {
            id: "f1",
            logical_path: "skills/a/SKILL.md",
            download_url: "u",
            target_path_template: "{codex_skills_dir}/a/SKILL.md",
            sha256: "11",
            size_bytes: 1,
            skill_version_id: "skv-a",
          },
          {
            id: "f2",
            logical_path: "toolbox/bin/x",
            download_url: "u",
            target_path_template: "{toolbox_dir}/bin/x",
            sha256: "22",
            size_bytes: 1,
          },
        ],
      },
    ],
  };

  const result = (status: "synced" | "failed", fileStatuses: string[], message?: string): SyncResult => ({
    status: status === "synced" ? "succeeded" : "failed",
    repaired: 0,
    trigger: "shallow",
    results: [
      {
        workflowSlug: "alpha",
        workflowVersion: "1.0.0",
        status,
        ...(message === undefined ? {} : { errorCode: "CHECKSUM_MISMATCH", errorMessage: message }),
        files: [
          {
            logicalPath: "skills/a/SKILL.md",
            targetPath: "/Users/u/.codex/skills/a/SKILL.md",
            sha256: "11",
            sizeBytes: 1,
            releaseFileId: "f1",
            status: fileStatuses[0]!,
          },
          {
            logicalPath: "toolbox/bin/x",
            targetPath: "/Users/u/.vornix/toolbox/bin/x",
            sha256: "22",
            sizeBytes: 1,
            status: fileStatuses[1]!,
          },
        ],
      },
    ],
  });

  it("reports unchanged files as skipped, with placeholders and hub ids", () => {
    const items = syncRunItems(result("synced", ["installed", "unchanged"]), manifest, toolPathLocators(PATHS));
    expect(items).toEqual([
      {
        workflow_id: "wf-1",
        release_version_id: "rel-1",
        skill_id: "sk-a",
        skill_version_id: "skv-a",
        release_file_id: "f1",
        status: "installed",
        target_path: "{codex_skills_dir}/a/SKILL.md",
        sha256: "11",
        error_code: null,
        error_message: null,
      },
      {
        workflow_id: "wf-1",
        release_version_id: "rel-1",
        skill_id: null,
        skill_version_id: null,
        release_file_id: "f2",
        status: "skipped",
        target_path: "{toolbox_dir}/bin/x",
        sha256: "22",
        error_code: null,
        error_message: null,
      },
    ]);
  });

  it("carries the workflow's reportable code and redacted message on failed files", () => {
    const failed = result("failed", ["failed", "failed"], "Could not write /Users/u/.vornix/toolbox/bin/x: denied");
    const locators = runLocators({ ...PATHS, toolboxDir: "/Users/u/.vornix/toolbox" }, failed, manifest);
    const items = syncRunItems(failed, manifest, locators);
    expect(items.map((item) => [item.status, item.error_code, item.error_message])).toEqual([
      ["failed", "CHECKSUM_MISMATCH", "Could not write {toolbox_dir}/bin/x: denied"],
      ["failed", "CHECKSUM_MISMATCH", "Could not write {toolbox_dir}/bin/x: denied"],
    ]);
  });

  it("maps each file's target path to its locator after the tool folders", () => {
    const locators = runLocators(PATHS, result("synced", ["installed", "installed"]), manifest);
    expect(locators.slice(3)).toEqual([
      { localPath: "/Users/u/.codex/skills/a/SKILL.md", placeholder: "{codex_skills_dir}/a/SKILL.md" },
      { localPath: "/Users/u/.vornix/toolbox/bin/x", placeholder: "{toolbox_dir}/bin/x" },
    ]);
    expect(redact("gone: /Users/u/.codex/skills/a/SKILL.md", locators)).toBe("gone: {codex_skills_dir}/a/SKILL.md");
  });
});
