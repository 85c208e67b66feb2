// The one error type of the desktop host's commands. The host answers a failed
// command with one text; it reaches the interface unchanged as the message of
// a HostError, and its code is read here, once: the upper-case "CODE: " prefix
// where the text has one ("CUSTOMER_FILE_CHANGED: …"), else null. Services and
// tests compare the code, never the sentence.

import { messageOf } from "../lib/errors";

const LEADING_CODE = /^([A-Z][A-Z0-9_]*): /;

export class HostError extends Error {
  readonly code: string | null;

  constructor(message: string) {
    super(message);
    this.name = "HostError";
    this.code = LEADING_CODE.exec(message)?.[1] ?? null;
  }
}

/** A rejection of the host as a HostError whose message is the host's text, unchanged. */
export function hostError(reason: unknown): HostError {
  if (reason instanceof HostError) return reason;
  return new HostError(reason === null || reason === undefined ? String(reason) : messageOf(reason));
}
