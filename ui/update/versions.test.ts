import { describe, expect, it } from "vitest";
import { compareVersions, isBelow, isValidVersion } from "./versions";

const RUNNING = "0.1.10";

describe("version comparison", () => {
  const cases: [string, string, number][] = [
    ["0.1.10", "0.1.9", 1],
    ["0.1.9", "0.1.10", -1],
    ["v0.2", "0.2.0", 0],
    ["V1", "1.0.0", 0],
    [" 1.2.3 ", "1.2.3", 0],
    ["1.2.x", "1.2.0", 0],
    ["2", "10", -1],
    ["1.0.0.9", "1.0.0", 0],
  ];
  it.each(cases)("%j against %j gives %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });

  const forms: [string, boolean][] = [
    ["0.1.9", true],
    ["v0.2", true],
    [" V3 ", true],
    ["0.2.a", false],
    ["1.2.3.4", false],
    ["", false],
    ["v", false],
    ["1..2", false],
    ["-1.0", false],
  ];
  it.each(forms)("minimum %j is a valid version text: %s", (text, valid) => {
    expect(isValidVersion(text)).toBe(valid);
  });

  it.each([
    ["0.1.9", false],
    ["v0.2", true],
    ["0.1.10", false],
    ["0.1.11", true],
  ])("running 0.1.10 with minimum %j is below it: %s", (minimum, below) => {
    expect(isBelow(RUNNING, minimum)).toBe(below);
  });
});
