// App versions as the hub and the updater write them: an optional "v" and up to three numbers.

const VERSION_FORM = /^[vV]?\d+(\.\d+){0,2}$/;

/** True when the text, trimmed, is an optional "v" and one to three dot-separated numbers. */
export function isValidVersion(text: string): boolean {
  return VERSION_FORM.test(text.trim());
}

function versionParts(text: string): [number, number, number] {
  const parts = text.trim().replace(/^[vV]/, "").split(".");
  const part = (index: number): number => {
    const raw = parts[index];
    if (raw === undefined || !/^\d+$/.test(raw)) return 0;
    return Number(raw);
  };
  return [part(0), part(1), part(2)];
}

/** Numeric comparison of major, minor and patch: negative, zero or positive. */
export function compareVersions(a: string, b: string): number {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < 3; i += 1) {
    const difference = x[i]! - y[i]!;
    if (difference !== 0) return difference < 0 ? -1 : 1;
  }
  return 0;
}

/** The version is below a requirement that exists. */
export function isBelow(version: string, required: string | null): boolean {
  return required !== null && compareVersions(version, required) < 0;
}

/** A candidate exists and meets the requirement (or there is none). */
export function satisfies(candidate: string | null, required: string | null): boolean {
  return candidate !== null && (required === null || compareVersions(candidate, required) >= 0);
}
