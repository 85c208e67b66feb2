import { describe, expect, it } from "vitest";
import { createTranslator } from "../i18n/translator";
import { relativeTime, versionText } from "./relativeTime";

const now = Date.parse("2025-03-10T12:00:00.000Z");
const before = (seconds: number): string => new Date(now - seconds * 1000).toISOString();

describe("relative time against now", () => {
  const en = createTranslator("en");
  const cases: [string, string | null | undefined, string][] = [
    ["no timestamp", null, "never"],
    ["an absent timestamp", undefined, "never"],
    ["an empty timestamp", "", "never"],
    ["a timestamp that is no date", "yesterday-ish", "never"],
    ["0 s", before(0), "just now"],
    ["4 s", before(4), "just now"],
    ["4.5 s rounds up to 5", before(4.5), "5s ago"],
    ["10 s in the future", before(-10), "just now"],
    ["5 s", before(5), "5s ago"],
    ["59 s", before(59), "59s ago"],
    ["59.5 s rounds to a minute", before(59.5), "1m ago"],
    ["89 s is one minute", before(89), "1m ago"],
    ["90 s is two minutes", before(90), "2m ago"],
    ["59 min", before(59 * 60), "59m ago"],
    ["59 min 30 s rounds to an hour", before(59 * 60 + 30), "1h ago"],
    ["23 h", before(23 * 3600), "23h ago"],
    ["23 h 40 min is one day (1420 minutes make 24 hours)", before(23 * 3600 + 40 * 60), "1d ago"],
    ["36 h is two days", before(36 * 3600), "2d ago"],
    ["400 days", before(400 * 86400), "400d ago"],
  ];
  it.each(cases)("%s", (_name, timestamp, expected) => {
    expect(relativeTime(timestamp, en, now)).toBe(expected);
  });

  it("speaks the translator's language", () => {
    const zh = createTranslator("zh-CN");
    expect(
      [null, before(1), before(30), before(600), before(7200), before(3 * 86400)].map((time) =>
        relativeTime(time, zh, now),
      ),
    ).toEqual(["从未", "刚刚", "30 秒前", "10 分钟前", "2 小时前", "3 天前"]);
  });
});

describe("version text", () => {
  const cases: [string | null | undefined, string][] = [
    ["1.2.0", "v1.2.0"],
    ["0.1.10-beta", "v0.1.10-beta"],
    ["", "—"],
    [null, "—"],
    [undefined, "—"],
  ];
  it.each(cases)("%j reads %j", (version, expected) => {
    expect(versionText(version)).toBe(expected);
  });
});
