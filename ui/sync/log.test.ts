import { describe, expect, it } from "vitest";
import { createSyncLog, type SyncLogLevel } from "./log";

describe("sync log", () => {
  const cases: { filter: "all" | "errors" | "off"; written: string[] }[] = [
    {
      filter: "all",
      written: ["info:[sync] Sync started", "warning:[sync] Sync reporting failed", "error:[sync] Sync failed: x"],
    },
    { filter: "errors", written: ["error:[sync] Sync failed: x"] },
    { filter: "off", written: [] },
  ];

  it.each(cases)("logLevel $filter writes $written", ({ filter, written }) => {
    const lines: string[] = [];
    const log = createSyncLog(() => filter, {
      info: (line) => lines.push(`info:${line}`),
      warn: (line) => lines.push(`warning:${line}`),
      error: (line) => lines.push(`error:${line}`),
    });
    const entries: [SyncLogLevel, string][] = [
      ["info", "Sync started"],
      ["warning", "Sync reporting failed"],
      ["error", "Sync failed: x"],
    ];
    for (const [level, message] of entries) log(level, message);
    expect(lines).toEqual(written);
  });
});
