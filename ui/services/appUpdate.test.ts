import { describe, expect, it } from "vitest";
import { deferred, type Deferred } from "../../tests/support/deferred";
import {
  INITIAL_UPDATE_STATE,
  applyUpdateEvent,
  compareVersions,
  createDemoUpdateAdapter,
  createDownloadProgress,
  createUpdateStore,
  isBelow,
  isEligible,
  isValidVersion,
  type AvailableUpdate,
  type UpdateCheckerAdapter,
  type UpdateEvent,
  type UpdateState,
} from "./appUpdate";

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

describe("update store transitions", () => {
  const state = (fields: Partial<UpdateState>): UpdateState => ({ ...INITIAL_UPDATE_STATE, ...fields });
  const requiredUnavailable = (requiredVersion: string): UpdateState =>
    state({ status: "required_unavailable", requiredVersion, mandatory: true });
  const require = (version: string): UpdateEvent => ({ type: "requireVersion", version, running: RUNNING });
  const available = (version: string, notes: string | null = "n"): UpdateEvent => ({ type: "markAvailable", version, notes, running: RUNNING });

  const cases: [string, UpdateState, UpdateEvent, UpdateState][] = [
    ["a check starts and clears the error", state({ status: "failed", errorMessage: "x" }), { type: "startCheck" }, state({ status: "checking" })],
    ["a lower minimum is recorded but not mandatory", state({}), require("0.1.9"), state({ requiredVersion: "0.1.9" })],
    ["an unmet minimum without candidate is required-unavailable", state({ status: "up_to_date" }), require("v0.2"), requiredUnavailable("v0.2")],
    ["the higher of two requirements stays", requiredUnavailable("0.2.0"), require("0.1.5"), requiredUnavailable("0.2.0")],
    ["an equal requirement keeps the current text", requiredUnavailable("0.2"), require("0.2.0"), requiredUnavailable("0.2")],
    ["an available candidate that satisfies becomes mandatory", state({ status: "available", availableVersion: "0.3.0", notes: "n" }), require("0.2.0"),
      state({ status: "available", availableVersion: "0.3.0", notes: "n", requiredVersion: "0.2.0", mandatory: true })],
    ["an available candidate that is too old is dropped", state({ status: "available", availableVersion: "0.1.11", notes: "n" }), require("0.2.0"), requiredUnavailable("0.2.0")],
    ["while checking an unfit candidate is forgotten", state({ status: "checking", availableVersion: "0.1.11", notes: "n" }), require("0.2.0"),
      state({ status: "checking", requiredVersion: "0.2.0", mandatory: true })],
    ["while checking a fit candidate is kept", state({ status: "checking", availableVersion: "0.2.0", notes: "n" }), require("0.2.0"),
      state({ status: "checking", availableVersion: "0.2.0", notes: "n", requiredVersion: "0.2.0", mandatory: true })],
    ["while downloading only the requirement changes", state({ status: "downloading", availableVersion: "0.1.11", progress: 0.5 }), require("0.2.0"),
      state({ status: "downloading", availableVersion: "0.1.11", progress: 0.5, requiredVersion: "0.2.0", mandatory: true })],
    ["an offer meeting the requirement is available and mandatory", state({ status: "checking", requiredVersion: "0.2.0", mandatory: true }), available("0.2.1"),
      state({ status: "available", availableVersion: "0.2.1", notes: "n", requiredVersion: "0.2.0", mandatory: true })],
    ["an offer below the requirement is required-unavailable", state({ status: "checking", requiredVersion: "0.2.0", mandatory: true }), available("0.1.12"), requiredUnavailable("0.2.0")],
    ["an offer without requirement is optional", state({ status: "checking" }), available("0.1.12", null), state({ status: "available", availableVersion: "0.1.12" })],
    ["no update while a requirement is unmet", state({ status: "checking", requiredVersion: "0.2.0", mandatory: true }), { type: "markUpToDate", running: RUNNING }, requiredUnavailable("0.2.0")],
    ["no update keeps a met requirement", state({ status: "checking", requiredVersion: "0.1.0", notes: "old" }), { type: "markUpToDate", running: RUNNING },
      state({ status: "up_to_date", requiredVersion: "0.1.0" })],
    ["a vanished candidate without requirement is up to date", state({ status: "downloading", availableVersion: "0.2.0", progress: 1 }), { type: "markCandidateUnavailable", running: RUNNING },
      state({ status: "up_to_date" })],
    ["a download starts at zero", state({ status: "failed", availableVersion: "0.2.0", errorMessage: "x" }), { type: "startDownload" },
      state({ status: "downloading", availableVersion: "0.2.0", progress: 0 })],
    ["progress is clamped", state({ status: "downloading", progress: 0 }), { type: "setProgress", value: 1.7 }, state({ status: "downloading", progress: 1 })],
    ["progress outside a download is ignored", state({ status: "installing", progress: 1 }), { type: "setProgress", value: 0.2 }, state({ status: "installing", progress: 1 })],
    ["installing shows full progress", state({ status: "downloading", progress: 0.9 }), { type: "markInstalling" }, state({ status: "installing", progress: 1 })],
    ["a failure keeps the candidate", state({ status: "downloading", availableVersion: "0.2.0", progress: 0.3 }), { type: "markFailed", message: "boom" },
      state({ status: "failed", availableVersion: "0.2.0", errorMessage: "boom" })],
    ["a session reset keeps the requirement", state({ status: "available", availableVersion: "0.2.0", requiredVersion: "0.1.0" }), { type: "resetSession", running: RUNNING },
      state({ requiredVersion: "0.1.0" })],
    ["a session reset with an unmet requirement stays blocked", state({ status: "available", availableVersion: "0.3.0", requiredVersion: "0.2.0", mandatory: true }),
      { type: "resetSession", running: RUNNING }, requiredUnavailable("0.2.0")],
    ["reset returns to the initial state", requiredUnavailable("0.2.0"), { type: "reset" }, state({})],
  ];
  it.each(cases)("%s", (_name, before, event, after) => {
    expect(applyUpdateEvent(before, event)).toEqual(after);
  });

  const eligibility: [string, Partial<UpdateState>, boolean][] = [
    ["available", { status: "available", availableVersion: "0.2.0" }, true],
    ["failed with a candidate", { status: "failed", availableVersion: "0.2.0" }, true],
    ["failed with a candidate below the requirement", { status: "failed", availableVersion: "0.2.0", requiredVersion: "0.3.0" }, false],
    ["up to date", { status: "up_to_date" }, false],
    ["downloading", { status: "downloading", availableVersion: "0.2.0" }, false],
  ];
  it.each(eligibility)("an update is eligible when %s: %s", (_name, fields, expected) => {
    expect(isEligible(state(fields))).toBe(expected);
  });
});

// ---------------------------------------------------------------------------

/** An update checker whose answers the test releases by hand. */
function manualAdapter() {
  const calls: string[] = [];
  const checks: Deferred<AvailableUpdate | null>[] = [];
  const downloads: { done: Deferred<void>; progress: (fraction: number) => void }[] = [];
  const tokens: (string | null)[] = [];
  const adapter: UpdateCheckerAdapter = {
    check: (token) => {
      calls.push("check");
      tokens.push(token);
      const answer = deferred<AvailableUpdate | null>();
      checks.push(answer);
      return answer.promise;
    },
    download: (progress) => {
      calls.push("download");
      const done = deferred<void>();
      downloads.push({ done, progress });
      return done.promise;
    },
    install: async () => {
      calls.push("install");
    },
    relaunch: async () => {
      calls.push("relaunch");
    },
    resetSession: () => {
      calls.push("resetSession");
    },
  };
  return { adapter, calls, checks, downloads, tokens };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("update check and install", () => {
  it("shares one check per session and sends the access token", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => "acc_1" });
    const first = store.check();
    const second = store.check();
    expect(fake.checks).toHaveLength(1);
    expect(store.getState().status).toBe("checking");
    fake.checks[0]!.resolve({ version: "0.2.1", notes: "notes" });
    await Promise.all([first, second]);
    expect(fake.tokens).toEqual(["acc_1"]);
    expect(store.getState()).toMatchObject({ status: "available", availableVersion: "0.2.1", notes: "notes", mandatory: false });
  });

  it("refuses an invalid minimum without recording it", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
    await store.check("0.2.a");
    expect(store.getState()).toMatchObject({ status: "failed", errorMessage: "Cloud returned an invalid minimum App version", requiredVersion: null });
    expect(fake.checks).toHaveLength(0);
  });

  it("ends an unanswered requirement in required-unavailable and a fitting offer as mandatory", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
    const none = store.check("0.2.0");
    fake.checks[0]!.resolve(null);
    await none;
    expect(store.getState()).toMatchObject({ status: "required_unavailable", requiredVersion: "0.2.0", mandatory: true });
    const offer = store.check();
    fake.checks[1]!.resolve({ version: "0.2.1", notes: null });
    await offer;
    expect(store.getState()).toMatchObject({ status: "available", availableVersion: "0.2.1", mandatory: true });
  });

  it("records a requirement during a download without starting a check", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
    const check = store.check();
    fake.checks[0]!.resolve({ version: "0.3.0", notes: null });
    await check;
    const install = store.install();
    await settle();
    await store.check("0.2.0");
    expect(fake.checks).toHaveLength(1);
    expect(store.getState()).toMatchObject({ status: "downloading", requiredVersion: "0.2.0", mandatory: true });
    fake.downloads[0]!.done.resolve();
    await install;
    expect(fake.calls).toEqual(["check", "download", "install", "relaunch"]);
  });

  it("installs once per session, forwarding progress, then relaunches", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
    const check = store.check();
    fake.checks[0]!.resolve({ version: "0.2.0", notes: null });
    await check;
    const first = store.install();
    const second = store.install();
    await settle();
    expect(fake.downloads).toHaveLength(1);
    fake.downloads[0]!.progress(0.25);
    expect(store.getState()).toMatchObject({ status: "downloading", progress: 0.25 });
    fake.downloads[0]!.done.resolve();
    await Promise.all([first, second]);
    expect(fake.calls).toEqual(["check", "download", "install", "relaunch"]);
    expect(store.getState()).toMatchObject({ status: "installing", progress: 1 });
  });

  it("refuses to install when nothing eligible is offered", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
    const check = store.check();
    fake.checks[0]!.resolve(null);
    await check;
    expect(store.getState().status).toBe("up_to_date");
    await store.install();
    expect(store.getState()).toMatchObject({ status: "failed", errorMessage: "No eligible App update is currently available" });
    expect(fake.calls).toEqual(["check"]);
  });

  it("ignores a download's late progress and completion after sign-out", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
    const check = store.check();
    fake.checks[0]!.resolve({ version: "0.2.0", notes: null });
    await check;
    const install = store.install();
    await settle();
    store.resetSession();
    expect(store.getState()).toEqual(INITIAL_UPDATE_STATE);
    fake.downloads[0]!.progress(0.8);
    fake.downloads[0]!.done.resolve();
    await install;
    expect(store.getState()).toEqual(INITIAL_UPDATE_STATE);
    expect(fake.calls).toEqual(["check", "download", "resetSession"]);
  });

  it("ignores a check answer from an earlier session and starts a new check after reset", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
    const old = store.check();
    store.resetSession();
    const fresh = store.check();
    expect(fake.checks).toHaveLength(2);
    fake.checks[0]!.resolve({ version: "9.9.9", notes: null });
    await old;
    expect(store.getState().availableVersion).toBeNull();
    fake.checks[1]!.reject(new Error(""));
    await fresh;
    expect(store.getState()).toMatchObject({ status: "failed", errorMessage: "Update check failed" });
  });

  it("reports an install error and allows a retry", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
    const check = store.check();
    fake.checks[0]!.resolve({ version: "0.2.0", notes: null });
    await check;
    const install = store.install();
    await settle();
    fake.downloads[0]!.done.reject(new Error("signature invalid"));
    await install;
    expect(store.getState()).toMatchObject({ status: "failed", errorMessage: "signature invalid", availableVersion: "0.2.0" });
    expect(store.eligible()).toBe(true);
  });
});

describe("demo update adapter", () => {
  it("offers the configured update, needs it for download and install, and forgets it", async () => {
    const adapter = createDemoUpdateAdapter("0.2.0");
    await expect(adapter.download(() => {})).rejects.toThrow("No pending update to download");
    expect(await adapter.check(null)).toEqual({ version: "0.2.0", notes: "Mock update for local UI testing" });
    const fractions: number[] = [];
    await adapter.download((fraction) => fractions.push(fraction));
    expect(fractions).toEqual([0, 1]);
    await adapter.install();
    await expect(adapter.install()).rejects.toThrow("No downloaded update to install");
    await adapter.check(null);
    adapter.resetSession();
    await expect(adapter.download(() => {})).rejects.toThrow("No pending update to download");
  });

  it("offers nothing without a configured version, so a demo run is up to date", async () => {
    const store = createUpdateStore({ adapter: createDemoUpdateAdapter(null), runningVersion: RUNNING, accessToken: () => null });
    await store.check();
    expect(store.getState().status).toBe("up_to_date");
  });

  it("runs the demo update through install", async () => {
    const store = createUpdateStore({ adapter: createDemoUpdateAdapter("0.1.11"), runningVersion: RUNNING, accessToken: () => null });
    await store.check();
    await store.install();
    expect(store.getState()).toMatchObject({ status: "installing", progress: 1 });
  });
});

describe("host updater download progress", () => {
  const cases: [string, Parameters<ReturnType<typeof createDownloadProgress>>[0][], number[]][] = [
    ["known length", [{ event: "started", contentLength: 200 }, { event: "progress", chunkLength: 50 }, { event: "progress", chunkLength: 150 }, { event: "finished" }], [0, 0.25, 1, 1]],
    ["unknown length", [{ event: "started", contentLength: null }, { event: "progress", chunkLength: 50 }, { event: "finished" }], [0, 0, 1]],
  ];
  it.each(cases)("reports fractions with a %s", (_name, events, expected) => {
    const fractions: number[] = [];
    const onEvent = createDownloadProgress((fraction) => fractions.push(fraction));
    for (const event of events) onEvent(event);
    expect(fractions).toEqual(expected);
  });
});
