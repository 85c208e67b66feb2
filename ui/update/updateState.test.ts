import { describe, expect, it } from "vitest";
import { applyUpdateEvent, INITIAL_UPDATE_STATE, isEligible, type UpdateEvent, type UpdateState } from "./updateState";

const RUNNING = "0.1.10";

describe("update store transitions", () => {
  const state = (fields: Partial<UpdateState>): UpdateState => ({ ...INITIAL_UPDATE_STATE, ...fields });
  const requiredUnavailable = (requiredVersion: string): UpdateState =>
    state({ status: "required_unavailable", requiredVersion, mandatory: true });
  const require = (version: string): UpdateEvent => ({ type: "requireVersion", version, running: RUNNING });
  const available = (version: string, notes: string | null = "n"): UpdateEvent => ({
    type: "markAvailable",
    version,
    notes,
    running: RUNNING,
  });

  const cases: [string, UpdateState, UpdateEvent, UpdateState][] = [
    [
      "a check starts and clears the error",
      state({ status: "failed", errorMessage: "x" }),
      { type: "startCheck" },
      state({ status: "checking" }),
    ],
    ["a lower minimum is recorded but not mandatory", state({}), require("0.1.9"), state({ requiredVersion: "0.1.9" })],
    [
      "an unmet minimum without candidate is required-unavailable",
      state({ status: "up_to_date" }),
      require("v0.2"),
      requiredUnavailable("v0.2"),
    ],
    [
      "the higher of two requirements stays",
      requiredUnavailable("0.2.0"),
      require("0.1.5"),
      requiredUnavailable("0.2.0"),
    ],
    [
      "an equal requirement keeps the current text",
      requiredUnavailable("0.2"),
      require("0.2.0"),
      requiredUnavailable("0.2"),
    ],
    [
      "an available candidate that satisfies becomes mandatory",
      state({ status: "available", availableVersion: "0.3.0", notes: "n" }),
      require("0.2.0"),
      state({ status: "available", availableVersion: "0.3.0", notes: "n", requiredVersion: "0.2.0", mandatory: true }),
    ],
    [
      "an available candidate that is too old is dropped",
      state({ status: "available", availableVersion: "0.1.11", notes: "n" }),
      require("0.2.0"),
      requiredUnavailable("0.2.0"),
    ],
    [
      "while checking an unfit candidate is forgotten",
      state({ status: "checking", availableVersion: "0.1.11", notes: "n" }),
      require("0.2.0"),
      state({ status: "checking", requiredVersion: "0.2.0", mandatory: true }),
    ],
    [
      "while checking a fit candidate is kept",
      state({ status: "checking", availableVersion: "0.2.0", notes: "n" }),
      require("0.2.0"),
      state({ status: "checking", availableVersion: "0.2.0", notes: "n", requiredVersion: "0.2.0", mandatory: true }),
    ],
    [
      "while downloading only the requirement changes",
      state({ status: "downloading", availableVersion: "0.1.11", progress: 0.5 }),
      require("0.2.0"),
      state({
        status: "downloading",
        availableVersion: "0.1.11",
        progress: 0.5,
        requiredVersion: "0.2.0",
        mandatory: true,
      }),
    ],
    [
      "an offer meeting the requirement is available and mandatory",
      state({ status: "checking", requiredVersion: "0.2.0", mandatory: true }),
      available("0.2.1"),
      state({ status: "available", availableVersion: "0.2.1", notes: "n", requiredVersion: "0.2.0", mandatory: true }),
    ],
    [
      "an offer below the requirement is required-unavailable",
      state({ status: "checking", requiredVersion: "0.2.0", mandatory: true }),
      available("0.1.12"),
      requiredUnavailable("0.2.0"),
    ],
    [
      "an offer without requirement is optional",
      state({ status: "checking" }),
      available("0.1.12", null),
      state({ status: "available", availableVersion: "0.1.12" }),
    ],
    [
      "no update while a requirement is unmet",
      state({ status: "checking", requiredVersion: "0.2.0", mandatory: true }),
      { type: "markUpToDate", running: RUNNING },
      requiredUnavailable("0.2.0"),
    ],
    [
      "no update keeps a met requirement",
      state({ status: "checking", requiredVersion: "0.1.0", notes: "old" }),
      { type: "markUpToDate", running: RUNNING },
      state({ status: "up_to_date", requiredVersion: "0.1.0" }),
    ],
    [
      "a vanished candidate without requirement is up to date",
      state({ status: "downloading", availableVersion: "0.2.0", progress: 1 }),
      { type: "markCandidateUnavailable", running: RUNNING },
      state({ status: "up_to_date" }),
    ],
    [
      "a download starts at zero",
      state({ status: "failed", availableVersion: "0.2.0", errorMessage: "x" }),
      { type: "startDownload" },
      state({ status: "downloading", availableVersion: "0.2.0", progress: 0 }),
    ],
    [
      "progress is clamped",
      state({ status: "downloading", progress: 0 }),
      { type: "setProgress", value: 1.7 },
      state({ status: "downloading", progress: 1 }),
    ],
    [
      "progress outside a download is ignored",
      state({ status: "installing", progress: 1 }),
      { type: "setProgress", value: 0.2 },
      state({ status: "installing", progress: 1 }),
    ],
    [
      "installing shows full progress",
      state({ status: "downloading", progress: 0.9 }),
      { type: "markInstalling" },
      state({ status: "installing", progress: 1 }),
    ],
    [
      "a failure keeps the candidate",
      state({ status: "downloading", availableVersion: "0.2.0", progress: 0.3 }),
      { type: "markFailed", message: "boom" },
      state({ status: "failed", availableVersion: "0.2.0", errorMessage: "boom" }),
    ],
    [
      "a session reset keeps the requirement",
      state({ status: "available", availableVersion: "0.2.0", requiredVersion: "0.1.0" }),
      { type: "resetSession", running: RUNNING },
      state({ requiredVersion: "0.1.0" }),
    ],
    [
      "a session reset with an unmet requirement stays blocked",
      state({ status: "available", availableVersion: "0.3.0", requiredVersion: "0.2.0", mandatory: true }),
      { type: "resetSession", running: RUNNING },
      requiredUnavailable("0.2.0"),
    ],
    ["reset returns to the initial state", requiredUnavailable("0.2.0"), { type: "reset" }, state({})],
  ];
  it.each(cases)("%s", (_name, before, event, after) => {
    expect(applyUpdateEvent(before, event)).toEqual(after);
  });

  const eligibility: [string, Partial<UpdateState>, boolean][] = [
    ["available", { status: "available", availableVersion: "0.2.0" }, true],
    ["failed with a candidate", { status: "failed", availableVersion: "0.2.0" }, true],
    [
      "failed with a candidate below the requirement",
      { status: "failed", availableVersion: "0.2.0", requiredVersion: "0.3.0" },
      false,
    ],
    ["up to date", { status: "up_to_date" }, false],
    ["downloading", { status: "downloading", availableVersion: "0.2.0" }, false],
  ];
  it.each(eligibility)("an update is eligible when %s: %s", (_name, fields, expected) => {
    expect(isEligible(state(fields))).toBe(expected);
  });
});
