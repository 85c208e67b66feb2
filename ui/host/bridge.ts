// Client of the desktop host's command bridge.
//
// Inside the host a script of the host's own, in a script world the page
// cannot enter, holds the command handler; the page reaches it through DOM
// events with text details (the host's src/platform/linux/shell/bridge_world.js
// describes them). A call goes out as JSON text and its answer comes back as
// the result's JSON text, parsed here, or as the host's error text, which
// reaches callers as a HostError (./hostError.ts). A call with a byte argument
// goes over the raw-body transport instead (./rawBody.ts); host events arrive
// through ./events.ts.

import { messageOf } from "../lib/errors";
import { hostError } from "./hostError";
import { invokeWithBytes, splitArgs } from "./rawBody";

export type CommandArgs = Record<string, unknown>;

/** The shape of `invoke`, for code that takes the bridge (or a stand-in) as a dependency. */
export type Invoke = <T>(command: string, args?: CommandArgs) => Promise<T>;

export const HOST_UNAVAILABLE_MESSAGE = "The desktop host is not available.";

/** The events between the page and the host's bridge script. */
const BRIDGE_EVENTS = { presence: "vornix:host", call: "vornix:call", answer: "vornix:answer" } as const;

/** True exactly when the page runs inside the desktop host: its bridge script answers the presence event. */
export function isHost(): boolean {
  if (typeof document === "undefined") return false;
  return !document.dispatchEvent(new CustomEvent(BRIDGE_EVENTS.presence, { cancelable: true }));
}

interface Waiting {
  command: string;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

const waiting = new Map<string, Waiting>();
let nextCallId = 1;
let listening = false;

/** Settles the call an answer event names: "ID\n1\nJSON" or "ID\n0\nERROR TEXT". */
function onAnswer(event: Event): void {
  const detail: unknown = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== "string") return;
  const first = detail.indexOf("\n");
  const second = first < 0 ? -1 : detail.indexOf("\n", first + 1);
  if (second < 0) return;
  const id = detail.slice(0, first);
  const call = waiting.get(id);
  if (call === undefined) return;
  waiting.delete(id);
  const payload = detail.slice(second + 1);
  if (detail.slice(first + 1, second) !== "1") {
    call.reject(hostError(payload));
    return;
  }
  try {
    call.resolve(resultOf(call.command, payload));
  } catch (error) {
    call.reject(error);
  }
}

/** Hands a call to the host's bridge script; rejects at once when no host takes it. */
function post(command: string, jsonArgs: string): Promise<unknown> {
  if (!listening) {
    document.addEventListener(BRIDGE_EVENTS.answer, onAnswer);
    listening = true;
  }
  const id = String(nextCallId++);
  return new Promise((resolve, reject) => {
    waiting.set(id, { command, resolve, reject });
    const call = `{"command":${JSON.stringify(command)},"args":${jsonArgs}}`;
    const detail = `${id}\n${call}`;
    const taken = !document.dispatchEvent(new CustomEvent(BRIDGE_EVENTS.call, { cancelable: true, detail }));
    if (!taken) {
      waiting.delete(id);
      reject(new Error(HOST_UNAVAILABLE_MESSAGE));
    }
  });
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
  if (typeof document === "undefined") throw new Error(HOST_UNAVAILABLE_MESSAGE);
  const { json, bytes } = splitArgs(args);
  const jsonText = toJsonText(command, json);
  if (bytes !== undefined) {
    if (!isHost()) throw new Error(HOST_UNAVAILABLE_MESSAGE);
    return (await invokeWithBytes(command, jsonText, bytes)) as T;
  }
  return (await post(command, jsonText)) as T;
}

/** The result in an answer: the host sends the result's JSON text. */
function resultOf(command: string, answer: string): unknown {
  try {
    return JSON.parse(answer) as unknown;
  } catch {
    throw new Error(`The desktop host answered ${command} with text that is not JSON.`);
  }
}
