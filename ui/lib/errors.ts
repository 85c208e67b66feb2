/**
 * Errors as the interface handles them: the shape of a service's own failures
 * (`CodedError`), the one way to read a thrown value's text (`messageOf`), its
 * upper-case code (`errorCode`), and the text fit to show or report
 * (`errorDisplayText`, with signed links and secrets masked).
 */

/**
 * The shape of a service's own failures: an upper-case `code` and a message.
 * Each service derives its kind (with its own `name`) so callers can tell
 * them apart with `instanceof`.
 */
export class CodedError extends Error {
  readonly code: string;

  constructor(name: string, code: string, message: string) {
    super(message);
    this.name = name;
    this.code = code;
  }
}

const ERROR_CODE = /^[A-Z][A-Z0-9_]+$/;

/** True for an upper-case error code: letters, digits and "_", beginning with a letter. */
export function isErrorCode(value: unknown): value is string {
  return typeof value === "string" && ERROR_CODE.test(value);
}

/** The error code of a thrown value: its `code` when that is an upper-case code. */
export function errorCode(value: unknown): string | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const code = (value as { code?: unknown }).code;
  return isErrorCode(code) ? code : undefined;
}

/**
 * The message of a thrown value: an Error's or object's `message`, else the
 * value as text (nothing for null and undefined); the fallback when that is empty.
 */
export function messageOf(value: unknown, fallback = ""): string {
  let text: string;
  if (value instanceof Error) text = value.message;
  else if (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { message?: unknown }).message === "string"
  ) {
    text = (value as { message: string }).message;
  } else if (value === null || value === undefined) text = "";
  else text = String(value);
  return text === "" ? fallback : text;
}

export const SIGNED_URL_REDACTED = "[signed download URL redacted]";
const SECRET_NAMES = "x-amz-signature|signature|token|secret|password";
const URL_RUN = /https?:\/\/[^\s<>"']+/gi;
const SECRET_IN_QUERY = new RegExp(`[?&](?:${SECRET_NAMES})=`, "i");
const SECRET_PARAMETER = new RegExp(`(${SECRET_NAMES})=[^&\\s]+`, "gi");

/**
 * The text shown or reported for an error: its message (or the fallback when
 * empty), with signed URLs replaced as a whole and secret parameter values
 * masked.
 */
export function errorDisplayText(value: unknown, fallback = "Request failed."): string {
  return messageOf(value, fallback)
    .replace(URL_RUN, (url) => (SECRET_IN_QUERY.test(url) ? SIGNED_URL_REDACTED : url))
    .replace(SECRET_PARAMETER, (_match, name: string) => `${name}=[REDACTED]`);
}
