// The raw-body transport of the host bridge. Byte arrays do not survive the
// message channel, so a call with a byte argument is posted to the app's own
// URL scheme instead:
//
//   POST <app origin>/__vornix/invoke/<command>?bytes=<key>
//   body: UTF-8 JSON of the other arguments, "\n", the raw bytes
//   answer: {"ok": <result>} or {"error": "<text>"}
//
// JSON text never holds a raw newline, so the first "\n" always ends the JSON
// part. One byte argument travels raw; any further ones become number arrays.

import { messageOf } from "../lib/errors";
import { hostError } from "./hostError";

export const INVOKE_PATH = "/__vornix/invoke/";
const DEFAULT_APP_ORIGIN = "app://localhost";

type Args = Record<string, unknown>;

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

export interface RawBytes {
  key: string;
  data: Uint8Array;
}

export interface SplitArgs {
  /** Arguments that travel as JSON; extra byte arguments become number arrays. */
  json: Args;
  /** The one byte argument sent raw, if any. */
  bytes?: RawBytes;
}

export function splitArgs(args: Args): SplitArgs {
  const json: Args = {};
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

/** Posts one command with its byte argument to the app's URL scheme and reads the answer. */
export async function invokeWithBytes(command: string, jsonText: string, bytes: RawBytes): Promise<unknown> {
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
    if ("error" in answer) throw hostError((answer as { error: unknown }).error);
    if ("ok" in answer) return (answer as { ok: unknown }).ok ?? null;
  }
  throw new Error(`The desktop host sent an unreadable answer to ${command} (HTTP ${response.status}).`);
}
