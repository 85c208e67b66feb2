// Client of the desktop host's command bridge.
//
// Inside the host the page has a WebKit script message handler named "vornix"
// that answers each message with a promise: it resolves with the command's JSON
// result (null when the command has none) or rejects with the host's error
// text, which reaches callers as a HostError (./hostError.ts). A call with a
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
  try {
    const result = await handler.postMessage({ command, args: JSON.parse(jsonText) as unknown });
    return (result ?? null) as T;
  } catch (reason) {
    throw hostError(reason);
  }
}
