import { describe, expect, it } from "vitest";
import { createTranslator } from "../../i18n/translator";
import { gatewayToolboxHealth } from "../../local/gatewayAnswers";
import { commandReadiness, type ReadinessState } from "./commandReadiness";

const t = createTranslator("en");

const answer = (toolboxDir: string, result: Record<string, unknown> | null): ReadinessState => ({
  state: "ready",
  answer: gatewayToolboxHealth({
    toolboxDir,
    groups: {
      vornixToolbox:
        result === null ? [] : [{ group: "vornix_toolbox", slug: "core:search", command: "search", ...result }],
      externalCli: [],
    },
  }),
});

describe("per-command readiness", () => {
  it.each([
    [
      "checking",
      { state: "checking" },
      "Checking",
      "neutral",
      "Checking the managed command through the Local Gateway.",
    ],
    ["unavailable", { state: "unavailable", message: "Not here." }, "Status unavailable", "warning", "Not here."],
    ["a failed check", { state: "error", message: "Boom" }, "Status unavailable", "warning", "Boom"],
    [
      "no result for the command",
      answer("/home/u/.vornix/toolbox", null),
      "Status unavailable",
      "warning",
      "The Local Gateway did not return a result for this command.",
    ],
    [
      "ready inside the bin directory",
      answer("/home/u/.vornix/toolbox/", {
        status: "ready",
        message: "search 1.0",
        commandPath: "/home/u/.vornix/toolbox/bin/search",
        env: [],
      }),
      "Ready",
      "success",
      "search 1.0 · Command: /home/u/.vornix/toolbox/bin/search",
    ],
    [
      "ready, but found outside the bin directory",
      answer("/home/u/.vornix/toolbox", { status: "ready", message: "ok", commandPath: "/usr/local/bin/search" }),
      "Missing",
      "warning",
      "Managed entrypoint is missing from /home/u/.vornix/toolbox/bin. A same-named PATH command was ignored at /usr/local/bin/search.",
    ],
    [
      "a drive-letter directory compared without letter case",
      answer("C:\\Users\\U\\Toolbox\\", {
        status: "ready",
        message: "",
        commandPath: "c:\\users\\u\\toolbox\\bin\\search.exe",
      }),
      "Ready",
      "success",
      "Command: c:\\users\\u\\toolbox\\bin\\search.exe",
    ],
    [
      "required variables missing",
      answer("/t", {
        status: "env_missing",
        message: "Needs keys",
        env: [
          { name: "API_KEY", required: true, present: false },
          { name: "OPTIONAL", required: false, present: false },
          { name: "REGION", required: true, present: false },
        ],
      }),
      "Setup needed",
      "warning",
      "Needs keys · Missing env: API_KEY, REGION",
    ],
    [
      "missing",
      answer("/t", { status: "missing", message: "Not built for linux-arm64." }),
      "Missing",
      "warning",
      "Not built for linux-arm64.",
    ],
    [
      "a failed probe",
      answer("/t", { status: "probe_failed", message: "exit 2", commandPath: "/t/bin/search" }),
      "Check failed",
      "warning",
      "exit 2 · Command: /t/bin/search",
    ],
  ] as const)("%s", (_case, state, label, tone, detail) => {
    expect(commandReadiness({ id: "core:search" }, state as ReadinessState, t)).toEqual({ label, tone, detail });
  });
});
