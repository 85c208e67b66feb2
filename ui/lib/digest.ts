// SHA-256 digests as the hub's manifests write them: 64 lower-case hex digits.

/** Bytes as lower-case hex, two digits each. */
export function hexOf(bytes: Uint8Array | ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

/** SHA-256 of bytes (text is hashed as its UTF-8 bytes) as 64 lower-case hex digits. */
export async function digest(data: Uint8Array | string): Promise<string> {
  const bytes = typeof data === "string" ? new TextEncoder().encode(data) : data;
  return hexOf(await crypto.subtle.digest("SHA-256", bytes as BufferSource));
}

/** Hashes the bytes and compares with a manifest digest without regard to case. */
export async function checkDigest(data: Uint8Array, expected: string): Promise<{ matches: boolean; actual: string }> {
  const actual = await digest(data);
  return { matches: actual === expected.toLowerCase(), actual };
}
