import { describe, expect, it } from "vitest";
import { LAUNCH_NOT_SAVED_MESSAGE, launchAtLoginErrorText, setLaunchAtLoginChecked } from "./launchAtLogin";
import type { LaunchAtLoginStatus } from "./types";

describe("launch at login change", () => {
  const host = (answer: LaunchAtLoginStatus | Error) => ({
    setLaunchAtLogin: async () => {
      if (answer instanceof Error) throw answer;
      return answer;
    },
  });
  const cases: [string, boolean, LaunchAtLoginStatus, boolean][] = [
    ["turning on, confirmed", true, { supported: true, enabled: true, needsRepair: false }, true],
    ["turning off, confirmed", false, { supported: true, enabled: false, needsRepair: false }, true],
    ["the host reports another value", true, { supported: true, enabled: false, needsRepair: false }, false],
    ["the host still needs repair", true, { supported: true, enabled: true, needsRepair: true }, false],
    ["the host reports unsupported", false, { supported: false, enabled: false, needsRepair: false }, false],
  ];
  it.each(cases)("%s", async (_name, enabled, answer, confirmed) => {
    const outcome = setLaunchAtLoginChecked(host(answer), enabled);
    if (confirmed) await expect(outcome).resolves.toEqual(answer);
    else await expect(outcome).rejects.toThrow(LAUNCH_NOT_SAVED_MESSAGE);
  });

  it("a failure's message is shown, else the generic sentence", async () => {
    const error = await setLaunchAtLoginChecked(
      host(new Error("Could not install the LaunchAgent: denied (os error 13)")),
      true,
    ).catch((caught: unknown) => caught);
    expect(launchAtLoginErrorText(error)).toBe("Could not install the LaunchAgent: denied (os error 13)");
    expect(launchAtLoginErrorText(new Error(""))).toBe("Couldn't update launch at login.");
  });
});
