import { describe, expect, it } from "vitest";
import { pathReadiness, unknownPathStatus } from "./toolboxReadiness";
import type { ToolboxPathStatus } from "./types";

const status = (partial: Partial<ToolboxPathStatus>): ToolboxPathStatus => ({
  status: "ready",
  toolboxDir: "/home/ana/.vornix/toolbox",
  binDir: "/home/ana/.vornix/toolbox/bin",
  exportCommand: 'export PATH="/home/ana/.vornix/toolbox/bin:$PATH"',
  message: null,
  ...partial,
});

describe("toolbox PATH readiness", () => {
  const cases: [string, Partial<ToolboxPathStatus>, Partial<ReturnType<typeof pathReadiness>>][] = [
    [
      "ready: on PATH, no command shown even when the answer carries one",
      { status: "ready" },
      {
        title: "Ready on PATH",
        detail: "Toolbox commands in {{path}} are visible in the current desktop PATH.",
        tone: "success",
        command: null,
        metric: "Ready",
      },
    ],
    [
      "missing: the bin directory does not exist yet",
      { status: "missing" },
      {
        title: "Sync toolbox first",
        detail: "{{path}} does not exist yet. Run Sync now to install toolbox entrypoints.",
        tone: "warning",
        command: null,
        metric: "Sync needed",
      },
    ],
    [
      "not on PATH: the export command is shown",
      { status: "not_on_path" },
      {
        title: "Add toolbox to PATH",
        detail: "Toolbox commands are installed in {{path}}, but PATH does not include that directory.",
        tone: "warning",
        command: 'export PATH="/home/ana/.vornix/toolbox/bin:$PATH"',
        metric: "PATH needed",
      },
    ],
    [
      "not on PATH without an export command",
      { status: "not_on_path", exportCommand: null },
      { title: "Add toolbox to PATH", command: null },
    ],
    [
      "unknown with the inspection's message",
      { status: "unknown", message: "Full PATH inspection is available in the desktop app." },
      {
        title: "Desktop check unavailable",
        detail: "Full PATH inspection is available in the desktop app.",
        tone: "neutral",
        command: null,
        metric: "Check unavailable",
      },
    ],
    [
      "unknown without a message",
      { status: "unknown", message: "  " },
      { title: "Desktop check unavailable", detail: "Open the desktop app to inspect local PATH readiness." },
    ],
    [
      "a status this client does not know reads as unknown",
      { status: "stale", message: null },
      { title: "Desktop check unavailable", tone: "neutral", metric: "Check unavailable" },
    ],
  ];
  it.each(cases)("%s", (_name, answer, expected) => {
    const readiness = pathReadiness(status(answer));
    expect(readiness).toMatchObject(expected);
    expect(readiness.path).toBe("/home/ana/.vornix/toolbox/bin");
  });

  it("a failed inspection reads as unknown with the failure's text, else the fallback", () => {
    expect(
      pathReadiness(unknownPathStatus("~/.vornix/toolbox", "Gateway pairing token is not configured.")),
    ).toMatchObject({
      title: "Desktop check unavailable",
      detail: "Gateway pairing token is not configured.",
    });
    expect(unknownPathStatus("~/.vornix/toolbox", "")).toMatchObject({
      status: "unknown",
      message: "Local toolbox inspection is not reachable.",
    });
  });
});
