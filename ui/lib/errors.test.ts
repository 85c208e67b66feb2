import { describe, expect, it } from "vitest";
import { SIGNED_URL_REDACTED, errorCode, errorDisplayText } from "./errors";

describe("texts", () => {
  it.each([
    [{ code: "SYNC_FAILED" }, "SYNC_FAILED"],
    [{ code: "lower" }, undefined],
    [{ code: "A" }, undefined],
    [{ code: 5 }, undefined],
    ["TEXT", undefined],
    [null, undefined],
  ])("error code of %j is %s", (value, code) => {
    expect(errorCode(value)).toBe(code);
  });

  it.each([
    [
      "replaces a URL with an X-Amz-Signature parameter as a whole",
      "Download failed: https://cdn.example.com/a.zip?X-Amz-Credential=c&X-Amz-Signature=abc123 (403)",
      `Download failed: ${SIGNED_URL_REDACTED} (403)`,
    ],
    ["replaces a URL whose query starts with token", "see <http://h/x?token=1&b=2>", `see <${SIGNED_URL_REDACTED}>`],
    [
      "keeps a URL without such a parameter",
      "Get https://hub.example.com/a?page=2&tokens_used=4 failed",
      "Get https://hub.example.com/a?page=2&tokens_used=4 failed",
    ],
    [
      "masks a bare token parameter elsewhere in the text",
      "bad token=abc.def&x=1 given",
      "bad token=[REDACTED]&x=1 given",
    ],
    [
      "masks a bare X-Amz-Signature parameter",
      "signed with X-Amz-Signature=abc123 only",
      "signed with X-Amz-Signature=[REDACTED] only",
    ],
    ["keeps the parameter name as written", "Password=hunter2 SECRET=s", "Password=[REDACTED] SECRET=[REDACTED]"],
    ["stops a URL at a quote", `"https://h/a?signature=s"`, `"${SIGNED_URL_REDACTED}"`],
  ])("display text %s", (_name, message, expected) => {
    expect(errorDisplayText(new Error(message))).toBe(expected);
  });

  it.each([
    [new Error(""), "Request failed."],
    [null, "Request failed."],
    ["plain text", "plain text"],
    [{ message: "from an object" }, "from an object"],
  ])("display text of %j", (value, expected) => {
    expect(errorDisplayText(value)).toBe(expected);
  });
});
