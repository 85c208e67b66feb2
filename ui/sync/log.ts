// The sync log: "[sync] " lines on the web view's console, filtered by the
// `logLevel` setting ("off" writes nothing, "errors" only errors).

import type { LogLevel } from "../settings/settingsStore";

export type SyncLogLevel = "info" | "warning" | "error";

export type SyncLog = (level: SyncLogLevel, message: string) => void;

export interface SyncConsole {
  info(message: string): void;
  warn(message: string): void;
  error(message: string): void;
}

/** A sync log that reads the filter at every line, so a settings change applies at once. */
export function createSyncLog(logLevel: () => LogLevel, target: SyncConsole = console): SyncLog {
  return (level, message) => {
    const filter = logLevel();
    if (filter === "off" || (filter === "errors" && level !== "error")) return;
    const line = `[sync] ${message}`;
    if (level === "error") target.error(line);
    else if (level === "warning") target.warn(line);
    else target.info(line);
  };
}
