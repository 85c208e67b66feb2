// Client of the desktop host's command bridge.
//
// Inside the host the page has a WebKit script message handler named "vornix"
// that answers each message with a promise: it resolves with the command's
// result as JSON text ("null" when the command has none) or rejects with the
// host's error text, which reaches callers as a HostError (./hostError.ts). A call with a
// byte argument goes over the raw-body transport instead (./rawBody.ts); host
// events arrive through ./events.ts.

import { messageOf } from "../lib/errors";
import { hostError } from "./hostError";
import { invokeWithBytes, splitArgs } from "./rawBody";

export interface HostMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { vornix?: HostMessageHandler } };
  }
}

export type CommandArgs = Record<string, unknown>;

/** The shape of `invoke`, for code that takes the bridge (or a stand-in) as a dependency. */
export type Invoke = <T>(command: string, args?: CommandArgs) => Promise<T>;

export const HOST_UNAVAILABLE_MESSAGE = "The desktop host is not available.";

function hostHandler(): HostMessageHandler | undefined {
  if (typeof window === "undefined") return undefined;
  const handler = window.webkit?.messageHandlers?.vornix;
  return handler !== undefined && handler !== null && typeof handler.postMessage === "function" ? handler : undefined;
}

/** True exactly when the page runs inside the desktop host. */
export function isHost(): boolean {
  return hostHandler() !== undefined;
}

/** Plain JSON form of the arguments, so both transports see the same values. */
function toJsonText(command: string, args: CommandArgs): string {
  try {
    return JSON.stringify(args);
  } catch (error) {
    throw new Error(`The arguments of ${command} cannot be sent to the desktop host: ${messageOf(error)}`);
  }
}

/**
 * Calls a host command. Resolves with its JSON result (null when it has none);
 * rejects with a HostError whose message is the host's error text, unchanged.
 */
export async function invoke<T>(command: string, args: CommandArgs = {}): Promise<T> {
  const handler = hostHandler();
  if (handler === undefined) throw new Error(HOST_UNAVAILABLE_MESSAGE);
  const { json, bytes } = splitArgs(args);
  const jsonText = toJsonText(command, json);
  if (bytes !== undefined) return (await invokeWithBytes(command, jsonText, bytes)) as T;
  let answer: unknown;
  try {
    answer = await handler.postMessage({ command, args: JSON.parse(jsonText) as unknown, answer: "json" });
  } catch (reason) {
    throw hostError(reason);
  }
  return resultOf(command, answer) as T;
}

/**
 * The result in a handler's answer. Asked for "json", the host answers with the result's JSON text,
 * which the page parses far faster than the host can hand over a large value; a handler that
 * answers with the value itself (a stand-in) is taken at its word.
 */
function resultOf(command: string, answer: unknown): unknown {
  if (typeof answer !== "string") return answer ?? null;
  try {
    return JSON.parse(answer) as unknown;
  } catch {
    throw new Error(`The desktop host answered ${command} with text that is not JSON.`);
  }
}
