// Decoding the local Gateway's answers: its members are read without trusting
// their shape, and an answer of the wrong shape is a GatewayError.

import { hasMember, member } from "../lib/json";
import { GatewayError } from "./gatewayRequest";

function unexpected(what: string): GatewayError {
  return new GatewayError(`The Gateway sent an unexpected ${what} answer.`);
}

/** A flag: a boolean, or an object whose `exists` (else `writable`) member gives it. */
export function coerceFlag(answer: unknown): boolean {
  if (typeof answer === "boolean") return answer;
  const value = hasMember(answer, "exists") ? member(answer, "exists") : member(answer, "writable");
  if (typeof value === "boolean") return value;
  throw unexpected("flag");
}

/** Text or null, possibly wrapped in an object under `key`. */
export function coerceText(answer: unknown, key: "text" | "sha256"): string | null {
  const value = hasMember(answer, key) ? member(answer, key) : answer;
  if (typeof value === "string" || value === null) return value;
  throw unexpected("text");
}

/** A list, possibly wrapped in an object under `key`. */
export function coerceList(answer: unknown, key: string): unknown[] {
  const value = hasMember(answer, key) ? member(answer, key) : answer;
  if (Array.isArray(value)) return value;
  throw unexpected("list");
}

/** A record or null, possibly wrapped in an object under `key`. */
export function coerceRecord(answer: unknown, key: string): unknown {
  return hasMember(answer, key) ? member(answer, key) : answer;
}

/** A text member of an answer; `what` names the answer in the error. */
export function answerText(value: unknown, what: string): string {
  if (typeof value === "string") return value;
  throw unexpected(what);
}
