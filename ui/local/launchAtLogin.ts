// Turning launch at login on or off through the host, checked: the host must
// confirm exactly what was asked, or the change counts as failed. Used by the
// one-time prompt and by the settings row alike.

import { messageOf } from "../lib/errors";
import type { HostOperations, LaunchAtLoginStatus } from "./types";

export const LAUNCH_NOT_SAVED_MESSAGE = "The desktop did not save the login-start preference.";
export const LAUNCH_CHANGE_FAILED_MESSAGE = "Couldn't update launch at login.";

/** Asks the host for the new value; resolves with the host's confirmed status, else throws. */
export async function setLaunchAtLoginChecked(
  host: Pick<HostOperations, "setLaunchAtLogin">,
  enabled: boolean,
): Promise<LaunchAtLoginStatus> {
  const answer = await host.setLaunchAtLogin(enabled);
  if (answer?.supported !== true || answer.enabled !== enabled || answer.needsRepair !== false) {
    throw new Error(LAUNCH_NOT_SAVED_MESSAGE);
  }
  return answer;
}

/** The line shown after a failed change: the failure's message, else the generic sentence. */
export function launchAtLoginErrorText(error: unknown): string {
  const message = messageOf(error);
  return message.trim() !== "" ? message : LAUNCH_CHANGE_FAILED_MESSAGE;
}
