// The line shown after "Verify & repair": what the deep sync's result means for the user.

import type { DisplayText } from "../../i18n/displayText";
import type { SyncResult } from "../../local/types";

export interface VerifyOutcome {
  ok: boolean;
  text: DisplayText;
}

export function verifyOutcome(result: Pick<SyncResult, "status" | "repaired"> | null): VerifyOutcome {
  if (result === null) return { ok: false, text: { key: "Couldn't verify - are you signed in?" } };
  if (result.status === "failed" || result.status === "partial") {
    return { ok: false, text: { key: "Some files couldn't be repaired - see sync logs." } };
  }
  if (result.repaired > 0) {
    return {
      ok: true,
      text: {
        key: result.repaired === 1 ? "Repaired {{count}} file." : "Repaired {{count}} files.",
        values: { count: result.repaired },
      },
    };
  }
  return { ok: true, text: { key: "All files verified - nothing to repair." } };
}
