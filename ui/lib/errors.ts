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
