import { describe, expect, it } from "vitest";
import { showText } from "../../i18n/displayText";
import { createTranslator } from "../../i18n/translator";
import { verifyOutcome } from "./verifyOutcome";

describe("verify and repair feedback", () => {
  const t = createTranslator("en");
  const cases: [string, { status: string; repaired: number } | null, boolean, string][] = [
    ["no result", null, false, "Couldn't verify - are you signed in?"],
    ["a failed run", { status: "failed", repaired: 0 }, false, "Some files couldn't be repaired - see sync logs."],
    ["a partial run", { status: "partial", repaired: 3 }, false, "Some files couldn't be repaired - see sync logs."],
    ["one repaired file", { status: "succeeded", repaired: 1 }, true, "Repaired 1 file."],
    ["several repaired files", { status: "succeeded", repaired: 4 }, true, "Repaired 4 files."],
    ["nothing to repair", { status: "unchanged", repaired: 0 }, true, "All files verified - nothing to repair."],
  ];
  it.each(cases)("%s", (_name, result, ok, text) => {
    const outcome = verifyOutcome(result);
    expect({ ok: outcome.ok, text: showText(outcome.text, t) }).toEqual({ ok, text });
  });
});
