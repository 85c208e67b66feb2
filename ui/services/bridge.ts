// Client of the desktop host's command bridge.
//
// Inside the host the page has a WebKit script message handler named "vornix"
// that answers each message with a promise: it resolves with the command's JSON
// result (null when the command has none) or rejects with an Error carrying the
// host's error text. Byte arrays do not survive that channel, so a call with a
// byte argument is posted to the app's own URL scheme instead:
//
//   POST <app origin>/__vornix/invoke/<command>?bytes=<key>
//   body: UTF-8 JSON of the other arguments, "\n", the raw bytes
//   answer: {"ok": <result>} or {"error": "<text>"}
//
// JSON text never holds a raw newline, so the first "\n" always ends the JSON
// part. The host raises events by dispatching a "vornix:host-event"
// CustomEvent on window with detail { event, payload }.

import { messageOf } from "../lib/errors";

export interface HostMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { vornix?: HostMessageHandler } };
  }
}

export type CommandArgs = Record<string, unknown>;
export type Unlisten = () => void;

export const HOST_UNAVAILABLE_MESSAGE = "The desktop host is not available.";
export const HOST_EVENT_NAME = "vornix:host-event";
export const INVOKE_PATH = "/__vornix/invoke/";
const DEFAULT_APP_ORIGIN = "app://localhost";

function hostHandler(): HostMessageHandler | undefined {
  if (typeof window === "undefined") return undefined;
  const handler = window.webkit?.messageHandlers?.vornix;
  return handler !== undefined && handler !== null && typeof handler.postMessage === "function"
    ? handler
    : undefined;
}

/** True exactly when the page runs inside the desktop host. */
export function isHost(): boolean {
  return hostHandler() !== undefined;
}

/** Turns a rejection of the host into an Error whose message is the host's text, unchanged. */
function toHostError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === "string") return new Error(reason);
  if (typeof reason === "object" && reason !== null && typeof (reason as { message?: unknown }).message === "string") {
    return new Error((reason as { message: string }).message);
  }
  return new Error(String(reason));
}

function isArrayBuffer(value: unknown): value is ArrayBuffer {
  return value instanceof ArrayBuffer || Object.prototype.toString.call(value) === "[object ArrayBuffer]";
}

/** The bytes of a Uint8Array, any other typed view, or an ArrayBuffer; undefined for anything else. */
function asBytes(value: unknown): Uint8Array | undefined {
  if (value instanceof Uint8Array) return value;
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (isArrayBuffer(value)) return new Uint8Array(value);
  return undefined;
}

interface SplitArgs {
  /** Arguments that travel as JSON; extra byte arguments become number arrays. */
  json: CommandArgs;
  /** The one byte argument sent raw, if any. */
  bytes?: { key: string; data: Uint8Array };
}

function splitArgs(args: CommandArgs): SplitArgs {
  const json: CommandArgs = {};
  let bytes: SplitArgs["bytes"];
  for (const [key, value] of Object.entries(args)) {
    const data = asBytes(value);
    if (data === undefined) {
      json[key] = value;
    } else if (bytes === undefined) {
      bytes = { key, data };
    } else {
      json[key] = Array.from(data);
    }
  }
  return bytes === undefined ? { json } : { json, bytes };
}

/** Plain JSON form of the arguments, so both transports see the same values. */
function toJsonText(command: string, args: CommandArgs): string {
  try {
    return JSON.stringify(args);
  } catch (error) {
    throw new Error(`The arguments of ${command} cannot be sent to the desktop host: ${messageOf(error)}`);
  }
}

function appOrigin(): string {
  const { protocol, host } = window.location;
  return protocol === "app:" && host !== "" ? `${protocol}//${host}` : DEFAULT_APP_ORIGIN;
}

function frameBody(jsonText: string, data: Uint8Array): Uint8Array {
  const head = new TextEncoder().encode(jsonText);
  const body = new Uint8Array(head.length + 1 + data.length);
  body.set(head, 0);
  body[head.length] = 0x0a;
  body.set(data, head.length + 1);
  return body;
}

async function invokeWithBytes(command: string, jsonText: string, bytes: { key: string; data: Uint8Array }): Promise<unknown> {
  const url = `${appOrigin()}${INVOKE_PATH}${encodeURIComponent(command)}?bytes=${encodeURIComponent(bytes.key)}`;
  let response: Response;
  try {
    response = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/octet-stream" },
      body: frameBody(jsonText, bytes.data) as BodyInit,
    });
  } catch (error) {
    throw new Error(`The desktop host did not answer ${command}: ${messageOf(error)}`);
  }
  let answer: unknown;
  try {
    answer = await response.json();
  } catch {
    throw new Error(`The desktop host sent an unreadable answer to ${command} (HTTP ${response.status}).`);
  }
  if (typeof answer === "object" && answer !== null && !Array.isArray(answer)) {
    if ("error" in answer) throw toHostError((answer as { error: unknown }).error);
    if ("ok" in answer) return (answer as { ok: unknown }).ok ?? null;
  }
  throw new Error(`The desktop host sent an unreadable answer to ${command} (HTTP ${response.status}).`);
}

/**
 * Calls a host command. Resolves with its JSON result (null when it has none);
 * rejects with an Error whose message is the host's error text, unchanged.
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
    throw toHostError(reason);
  }
}

interface HostEventDetail {
  event: string;
  payload?: unknown;
}

function hostEventDetail(event: Event): HostEventDetail | undefined {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== "object" || detail === null) return undefined;
  const name = (detail as { event?: unknown }).event;
  return typeof name === "string" ? (detail as HostEventDetail) : undefined;
}

/**
 * Calls handler with the payload of every host event of that name, until the
 * returned function is called. Every listener of a name receives each event.
 */
export function listen<T = unknown>(name: string, handler: (payload: T) => void): Unlisten {
  const onHostEvent = (event: Event): void => {
    const detail = hostEventDetail(event);
    if (detail !== undefined && detail.event === name) handler((detail.payload ?? null) as T);
  };
  window.addEventListener(HOST_EVENT_NAME, onHostEvent);
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    window.removeEventListener(HOST_EVENT_NAME, onHostEvent);
  };
}
