import { describe, expect, it } from "vitest";
import { deferred, type Deferred } from "../../tests/support/deferred";
import { INITIAL_UPDATE_STATE } from "./updateState";
import { createUpdateStore } from "./updateStore";
import type { AvailableUpdate, UpdateCheckerAdapter } from "./updaters";

const RUNNING = "0.1.10";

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

/** A store over a manual adapter whose first check has answered with this version (null: no update). */
async function checked(version: string | null) {
  const fake = manualAdapter();
  const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
  const check = store.check();
  fake.checks[0]!.resolve(version === null ? null : { version, notes: null });
  await check;
  return { fake, store };
}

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
    expect(store.getState()).toMatchObject({
      status: "available",
      availableVersion: "0.2.1",
      notes: "notes",
      mandatory: false,
    });
  });

  it("refuses an invalid minimum without recording it", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
    await store.check("0.2.a");
    expect(store.getState()).toMatchObject({
      status: "failed",
      errorMessage: "Cloud returned an invalid minimum App version",
      requiredVersion: null,
    });
    expect(fake.checks).toHaveLength(0);
  });

  it("ends an unanswered requirement in required-unavailable and a fitting offer as mandatory", async () => {
    const fake = manualAdapter();
    const store = createUpdateStore({ adapter: fake.adapter, runningVersion: RUNNING, accessToken: () => null });
    const none = store.check("0.2.0");
    fake.checks[0]!.resolve(null);
    await none;
    expect(store.getState()).toMatchObject({
      status: "required_unavailable",
      requiredVersion: "0.2.0",
      mandatory: true,
    });
    const offer = store.check();
    fake.checks[1]!.resolve({ version: "0.2.1", notes: null });
    await offer;
    expect(store.getState()).toMatchObject({ status: "available", availableVersion: "0.2.1", mandatory: true });
  });

  it("records a requirement during a download without starting a check", async () => {
    const { fake, store } = await checked("0.3.0");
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
    const { fake, store } = await checked("0.2.0");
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
    const { fake, store } = await checked(null);
    expect(store.getState().status).toBe("up_to_date");
    await store.install();
    expect(store.getState()).toMatchObject({
      status: "failed",
      errorMessage: "No eligible App update is currently available",
    });
    expect(fake.calls).toEqual(["check"]);
  });

  it("ignores a download's late progress and completion after sign-out", async () => {
    const { fake, store } = await checked("0.2.0");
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
    const { fake, store } = await checked("0.2.0");
    const install = store.install();
    await settle();
    fake.downloads[0]!.done.reject(new Error("signature invalid"));
    await install;
    expect(store.getState()).toMatchObject({
      status: "failed",
      errorMessage: "signature invalid",
      availableVersion: "0.2.0",
    });
    expect(store.eligible()).toBe(true);
  });
});

describe("an answer asked for ahead", () => {
  /** A store over a manual adapter with a token and a clock the test sets. */
  function aheadStore() {
    const fake = manualAdapter();
    const held = { token: "acc_1" as string | null, now: 0 };
    const store = createUpdateStore({
      adapter: fake.adapter,
      runningVersion: RUNNING,
      accessToken: () => held.token,
      clock: () => held.now,
    });
    return { fake, store, held };
  }

  it("stands in for the next check once, changing nothing before it", async () => {
    const { fake, store } = aheadStore();
    store.checkAhead();
    expect(fake.checks).toHaveLength(1);
    expect(store.getState()).toEqual(INITIAL_UPDATE_STATE);
    fake.checks[0]!.resolve({ version: "0.3.0", notes: null });
    await settle();
    expect(store.getState()).toEqual(INITIAL_UPDATE_STATE);

    await store.check("0.2.0");
    expect(fake.checks).toHaveLength(1);
    expect(store.getState()).toMatchObject({
      status: "available",
      availableVersion: "0.3.0",
      requiredVersion: "0.2.0",
    });

    const again = store.check();
    expect(fake.checks).toHaveLength(2);
    fake.checks[1]!.resolve(null);
    await again;
  });

  it("a check made while the answer is on its way waits for that answer, and its failure is the check's", async () => {
    const { fake, store } = aheadStore();
    store.checkAhead();
    const check = store.check();
    expect(store.getState().status).toBe("checking");
    fake.checks[0]!.reject(new Error("update endpoint unreachable"));
    await check;
    expect(fake.checks).toHaveLength(1);
    expect(store.getState()).toMatchObject({ status: "failed", errorMessage: "update endpoint unreachable" });
  });

  it.each([
    ["the access token changed", (held: { token: string | null; now: number }) => (held.token = "acc_2")],
    ["the answer is too old", (held: { token: string | null; now: number }) => (held.now = 60_001)],
  ])("is not taken when %s: the check asks again", async (_case, change) => {
    const { fake, store, held } = aheadStore();
    store.checkAhead();
    fake.checks[0]!.resolve({ version: "0.3.0", notes: null });
    change(held);
    const check = store.check();
    expect(fake.checks).toHaveLength(2);
    expect(fake.tokens[1]).toBe(held.token);
    fake.checks[1]!.resolve(null);
    await check;
    expect(store.getState().status).toBe("up_to_date");
  });

  it("belongs to its session, is not asked for during an install, and an invalid minimum leaves it unused", async () => {
    const { fake, store } = aheadStore();
    store.checkAhead();
    store.resetSession();
    const fresh = store.check();
    expect(fake.checks).toHaveLength(2);
    fake.checks[0]!.resolve({ version: "9.9.9", notes: null });
    fake.checks[1]!.resolve({ version: "0.2.0", notes: null });
    await fresh;
    expect(store.getState().availableVersion).toBe("0.2.0");

    const install = store.install();
    await settle();
    store.checkAhead();
    expect(fake.checks).toHaveLength(2);
    fake.downloads[0]!.done.resolve();
    await install;

    const other = aheadStore();
    other.store.checkAhead();
    await other.store.check("0.2.a");
    expect(other.store.getState()).toMatchObject({
      status: "failed",
      errorMessage: "Cloud returned an invalid minimum App version",
    });
    other.fake.checks[0]!.resolve({ version: "0.3.0", notes: null });
    await settle();
    expect(other.store.getState().status).toBe("failed");
  });
});
