// An `invoke` for tests that runs host commands through the vornix-bridge tool,
// so the interface's services and the host's commands are tested together.
// Same contract as ui/host/bridge.ts: byte arguments travel as arrays of
// numbers, the promise resolves with the command's JSON result (null when it
// has none) and rejects with a HostError whose message is the host's text.

import { spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { CommandArgs } from "../../ui/host/bridge";
import { hostError } from "../../ui/host/hostError";
import { messageOf } from "../../ui/lib/errors";

export type BridgeInvoke = <T = unknown>(command: string, args?: CommandArgs) => Promise<T>;

const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");

/** Where the lead's build puts the tool. */
export const DEFAULT_BRIDGE_PATH = resolve(REPO_ROOT, "build", "vornix-bridge");

/** True when the bridge tool exists and may be executed. */
export function bridgeAvailable(bridgePath: string = DEFAULT_BRIDGE_PATH): boolean {
  try {
    accessSync(resolve(REPO_ROOT, bridgePath), constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/** Byte arrays become number arrays; everything else goes as JSON unchanged. */
function jsonArgs(args: CommandArgs): CommandArgs {
  const json: CommandArgs = {};
  for (const [key, value] of Object.entries(args)) {
    if (value instanceof Uint8Array) json[key] = Array.from(value);
    else if (ArrayBuffer.isView(value))
      json[key] = Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    else if (value instanceof ArrayBuffer) json[key] = Array.from(new Uint8Array(value));
    else json[key] = value;
  }
  return json;
}

/**
 * An invoke that spawns the bridge tool once per call. `bridgePath` is resolved
 * against the repository root; `env` is added to this process's environment
 * (for example a private HOME or XDG folders for the stores).
 */
export function createBridgeInvoke(
  bridgePath: string = DEFAULT_BRIDGE_PATH,
  env: Readonly<Record<string, string | undefined>> = {},
): BridgeInvoke {
  const tool = resolve(REPO_ROOT, bridgePath);
  return <T>(command: string, args: CommandArgs = {}) =>
    new Promise<T>((resolvePromise, reject) => {
      let input: string;
      try {
        input = JSON.stringify(jsonArgs(args));
      } catch (error) {
        reject(new Error(`The arguments of ${command} cannot be sent to the desktop host: ${messageOf(error)}`));
        return;
      }
      const child = spawn(tool, [command], { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
      const stdout: Buffer[] = [];
      const stderr: Buffer[] = [];
      child.stdout.on("data", (chunk: Buffer) => stdout.push(chunk));
      child.stderr.on("data", (chunk: Buffer) => stderr.push(chunk));
      child.on("error", (error) => reject(new Error(`Could not run ${tool}: ${error.message}`)));
      child.on("close", (code, signal) => {
        const errorText = Buffer.concat(stderr)
          .toString("utf8")
          .replace(/\r?\n$/, "");
        if (code !== 0) {
          reject(
            errorText !== ""
              ? hostError(errorText)
              : new Error(`${command} ended with ${signal ?? `exit code ${code}`}.`),
          );
          return;
        }
        const output = Buffer.concat(stdout).toString("utf8");
        try {
          resolvePromise((output.trim() === "" ? null : JSON.parse(output)) as T);
        } catch {
          reject(new Error(`${command} printed output that is not JSON: ${output.slice(0, 200)}`));
        }
      });
      child.stdin.on("error", () => {
        // The tool may exit before reading its input; its exit status tells what happened.
      });
      child.stdin.end(input);
    });
}
