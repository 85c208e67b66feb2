// A failed hub request as the interface sees it: the hub's error code, HTTP
// status, details and request id, and the text the sign-in page shows for it.

export interface ApiErrorFields {
  code: string;
  status: number;
  details?: unknown;
  requestId?: string | undefined;
}

export class ApiError extends Error {
  readonly code: string;
  readonly status: number;
  readonly details: unknown;
  readonly requestId: string | undefined;

  constructor(message: string, fields: ApiErrorFields) {
    super(message);
    this.name = "ApiError";
    this.code = fields.code;
    this.status = fields.status;
    this.details = fields.details;
    this.requestId = fields.requestId;
  }

  get isAuthExpired(): boolean {
    return this.code === "AUTH_EXPIRED" || this.status === 401;
  }
}

export function isApiError(value: unknown): value is ApiError {
  return value instanceof ApiError;
}

const GENERIC_SIGN_IN_MESSAGE = "Something went wrong. Please try again.";

const SIGN_IN_MESSAGES: Readonly<Record<string, string>> = {
  INVALID_CREDENTIALS: "Incorrect email or password.",
  USER_DISABLED: "This account is disabled. Contact your administrator.",
  NO_ACTIVE_ORGANIZATION: "Your account has no active organization.",
  NETWORK_ERROR: "Can't reach the server. Check your connection and try again.",
  ORG_SUSPENDED: "Your organization is suspended. Contact your administrator.",
};

/** The text the sign-in page shows for a failed sign-in. */
export function signInMessage(error: unknown): string {
  if (!isApiError(error)) return GENERIC_SIGN_IN_MESSAGE;
  const fixed = SIGN_IN_MESSAGES[error.code];
  if (fixed !== undefined) return fixed;
  return error.message !== "" ? error.message : GENERIC_SIGN_IN_MESSAGE;
}
