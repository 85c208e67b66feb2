// Whether the toolbox's command directory is on the desktop PATH, as the
// toolbox and settings pages show it.

import type { Tone } from "../lib/tone";
import type { ToolboxPathStatus } from "./types";

export const TOOLBOX_INSPECTION_UNREACHABLE = "Local toolbox inspection is not reachable.";
export const DESKTOP_CHECK_HINT = "Open the desktop app to inspect local PATH readiness.";

export interface PathReadiness {
  /** Translation key. */
  title: string;
  /**
   * Translation key; fill "{{path}}" with `path`. For an unknown status it is
   * the inspection's own message, which the translator passes through unless
   * it knows it.
   */
  detail: string;
  /** The bin directory named by the detail. */
  path: string;
  tone: Tone;
  /** The command that puts the directory on PATH, to show as code; null when none. */
  command: string | null;
  /** Translation key of the short metric label. */
  metric: string;
}

/** The PATH readiness of an inspection answer; statuses other than the three known ones read as unknown. */
export function pathReadiness(status: ToolboxPathStatus): PathReadiness {
  const path = status.binDir;
  switch (status.status) {
    case "ready":
      return {
        title: "Ready on PATH",
        detail: "Toolbox commands in {{path}} are visible in the current desktop PATH.",
        path,
        tone: "success",
        command: null,
        metric: "Ready",
      };
    case "missing":
      return {
        title: "Sync toolbox first",
        detail: "{{path}} does not exist yet. Run Sync now to install toolbox entrypoints.",
        path,
        tone: "warning",
        command: null,
        metric: "Sync needed",
      };
    case "not_on_path":
      return {
        title: "Add toolbox to PATH",
        detail: "Toolbox commands are installed in {{path}}, but PATH does not include that directory.",
        path,
        tone: "warning",
        command: status.exportCommand !== null && status.exportCommand !== "" ? status.exportCommand : null,
        metric: "PATH needed",
      };
    default: {
      const message = typeof status.message === "string" && status.message.trim() !== "" ? status.message : null;
      return {
        title: "Desktop check unavailable",
        detail: message ?? DESKTOP_CHECK_HINT,
        path,
        tone: "neutral",
        command: null,
        metric: "Check unavailable",
      };
    }
  }
}

/** The path status a failed inspection stands for: "unknown" with the failure's text. */
export function unknownPathStatus(toolboxPath: string, message: string | null | undefined): ToolboxPathStatus {
  const text = typeof message === "string" && message.trim() !== "" ? message : TOOLBOX_INSPECTION_UNREACHABLE;
  return { status: "unknown", toolboxDir: toolboxPath, binDir: "", exportCommand: null, message: text };
}
