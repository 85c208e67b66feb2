// Reading members of parsed JSON without trusting its shape.

/** A JSON object: not null, not an array. */
export function isJsonObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The member `key` of a JSON object; undefined for anything else. */
export function member(value: unknown, key: string): unknown {
  return isJsonObject(value) ? value[key] : undefined;
}

/** True when `value` is a JSON object that has the member `key` (even when undefined). */
export function hasMember(value: unknown, key: string): boolean {
  return isJsonObject(value) && key in value;
}

/** The value when it is text, else undefined. */
export function textOf(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}
