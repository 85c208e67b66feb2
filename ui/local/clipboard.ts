// Copying text to the system clipboard, the same for every backend.

export const COPY_FAILED_MESSAGE = "Could not copy text to the clipboard.";

export interface ClipboardEnvironment {
  clipboard?: { writeText(text: string): Promise<void> } | undefined;
  document?: Document | undefined;
}

function pageClipboard(): ClipboardEnvironment {
  return {
    clipboard: typeof navigator === "undefined" ? undefined : navigator.clipboard,
    document: typeof document === "undefined" ? undefined : document,
  };
}

function copyWithTextField(text: string, doc: Document | undefined): boolean {
  if (doc === undefined || doc.body === null) return false;
  const field = doc.createElement("textarea");
  field.value = text;
  field.readOnly = true;
  field.setAttribute("aria-hidden", "true");
  field.style.position = "fixed";
  field.style.top = "-1000px";
  field.style.opacity = "0";
  doc.body.appendChild(field);
  try {
    field.select();
    return doc.execCommand("copy");
  } catch {
    return false;
  } finally {
    field.remove();
  }
}

/**
 * Copies text to the system clipboard; where the web view has no clipboard
 * access (or refuses it), through a hidden read-only text field and the
 * document's copy command.
 */
export async function copyText(text: string, environment: ClipboardEnvironment = pageClipboard()): Promise<void> {
  const clipboard = environment.clipboard;
  if (clipboard !== undefined && typeof clipboard.writeText === "function") {
    try {
      await clipboard.writeText(text);
      return;
    } catch {
      // Permission refused or no focus: the copy command may still work.
    }
  }
  if (!copyWithTextField(text, environment.document)) throw new Error(COPY_FAILED_MESSAGE);
}
