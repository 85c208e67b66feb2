// Strict UTF-8 decoding: bytes that are not valid UTF-8 give null, not
// replacement characters.

const decoder = new TextDecoder("utf-8", { fatal: true });

/** The text of the bytes, or null when they are not valid UTF-8. */
export function decodeUtf8(bytes: Uint8Array): string | null {
  try {
    return decoder.decode(bytes);
  } catch {
    return null;
  }
}
