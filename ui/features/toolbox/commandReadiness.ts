// Whether each managed command runs, as the paired Local Gateway's toolbox
// health check reports it: the badge, tone and detail of one command.

import type { Translate } from "../../i18n/translator";
import { missingEnv as absentEnv, type ToolboxHealthAnswer } from "../../local/gatewayAnswers";
import type { Tone } from "../../lib/tone";
import { normalPath, type ManagedCommand } from "./commands";

/** What the page knows about per-command readiness. */
export type ReadinessState =
  | { state: "checking" }
  | { state: "unavailable"; message: string }
  | { state: "error"; message: string }
  | { state: "ready"; answer: ToolboxHealthAnswer };

export interface CommandReadiness {
  /** Translation key. */
  label: string;
  tone: Tone;
  /** Translated; data from the Gateway as received. */
  detail: string;
}

/** The toolbox's bin directory of an answer; a found command must lie inside it. */
export function managedBinDir(toolboxDir: string): string {
  return `${normalPath(toolboxDir)}/bin`;
}

/** The found path lies inside the bin directory; without letter case when the directory has a drive letter. */
export function isInside(binDir: string, foundPath: string): boolean {
  const found = normalPath(foundPath);
  const prefix = `${binDir}/`;
  return /^[A-Za-z]:/.test(binDir) ? found.toLowerCase().startsWith(prefix.toLowerCase()) : found.startsWith(prefix);
}

const RESULT_LABELS: Readonly<Record<string, string>> = { missing: "Missing", env_missing: "Setup needed" };

export function commandReadiness(
  command: Pick<ManagedCommand, "id">,
  readiness: ReadinessState,
  t: Translate,
): CommandReadiness {
  switch (readiness.state) {
    case "checking":
      return {
        label: "Checking",
        tone: "neutral",
        detail: t("Checking the managed command through the Local Gateway."),
      };
    case "unavailable":
    case "error":
      return { label: "Status unavailable", tone: "warning", detail: t(readiness.message) };
    case "ready":
      break;
  }
  const result = readiness.answer.vornixToolbox.find((entry) => entry.slug === command.id);
  if (result === undefined) {
    return {
      label: "Status unavailable",
      tone: "warning",
      detail: t("The Local Gateway did not return a result for this command."),
    };
  }
  const binDir = managedBinDir(readiness.answer.toolboxDir);
  if (result.commandPath !== null && !isInside(binDir, result.commandPath)) {
    return {
      label: "Missing",
      tone: "warning",
      detail: t(
        "Managed entrypoint is missing from {{managedPath}}. A same-named PATH command was ignored at {{actualPath}}.",
        {
          managedPath: binDir,
          actualPath: result.commandPath,
        },
      ),
    };
  }
  const missingEnv = absentEnv(result);
  const detail = [
    result.message,
    missingEnv.length > 0 ? t("Missing env: {{env}}", { env: missingEnv.join(", ") }) : "",
    result.commandPath !== null ? t("Command: {{command}}", { command: result.commandPath }) : "",
  ]
    .filter((part) => part !== "")
    .join(" · ");
  if (result.status === "ready") return { label: "Ready", tone: "success", detail };
  return { label: RESULT_LABELS[result.status] ?? "Check failed", tone: "warning", detail };
}
