import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { MemoryStorage } from "../../tests/support/syncHarness";
import type { LaunchAtLoginStatus } from "../local/types";
import { createLocalSecureStorage } from "../settings/secureStorage";
import { createSettingsStore, type SettingsStore } from "../settings/settingsStore";
import { LaunchAtLoginPrompt, type LaunchAtLoginHost } from "./LaunchAtLoginPrompt";

afterEach(cleanup);

const TITLE = "Launch Vornix Workflow at login?";

function settingsWith(launchAtLogin: boolean | null): SettingsStore {
  const storage = new MemoryStorage();
  storage.setItem("vornix.settings", JSON.stringify({ launchAtLogin }));
  return createSettingsStore({ storage, secureStorage: createLocalSecureStorage(storage) });
}

/** A host op that answers the status query and records every change it is asked for. */
function fakeHost(
  status: LaunchAtLoginStatus | Error,
  answerSet: (enabled: boolean) => LaunchAtLoginStatus | Error = (enabled) => ({
    supported: true,
    enabled,
    needsRepair: false,
  }),
) {
  const calls: { status: number; set: boolean[] } = { status: 0, set: [] };
  let settle: (() => void) | undefined;
  const host: LaunchAtLoginHost & { release(): void } = {
    launchAtLoginStatus: async () => {
      calls.status += 1;
      if (status instanceof Error) throw status;
      return status;
    },
    setLaunchAtLogin: async (enabled) => {
      calls.set.push(enabled);
      await new Promise<void>((resolve) => (settle = resolve));
      const answer = answerSet(enabled);
      if (answer instanceof Error) throw answer;
      return answer;
    },
    release: () => settle?.(),
  };
  return { host, calls };
}

const supported = (over: Partial<LaunchAtLoginStatus> = {}): LaunchAtLoginStatus => ({
  supported: true,
  enabled: false,
  needsRepair: false,
  ...over,
});

async function settle(): Promise<void> {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe("launch-at-login prompt: when it shows", () => {
  it.each([
    { name: "supported, never answered", status: supported(), stored: null, shown: true, storedAfter: null },
    { name: "already answered yes", status: supported(), stored: true, shown: false, storedAfter: true },
    { name: "already answered no", status: supported(), stored: false, shown: false, storedAfter: false },
    {
      name: "unsupported (outside the host)",
      status: { supported: false, enabled: false, needsRepair: false },
      stored: null,
      shown: false,
      storedAfter: null,
    },
    { name: "the status query fails", status: new Error("bridge down"), stored: null, shown: false, storedAfter: null },
    {
      name: "already enabled by the host",
      status: supported({ enabled: true }),
      stored: null,
      shown: false,
      storedAfter: true,
    },
  ] as const)("$name", async ({ status, stored, shown, storedAfter }) => {
    const settings = settingsWith(stored);
    const { host } = fakeHost(status);
    render(<LaunchAtLoginPrompt host={host} settings={settings} />);
    await settle();
    expect(screen.queryByRole("dialog", { name: TITLE }) !== null).toBe(shown);
    expect(settings.getState().launchAtLogin).toBe(storedAfter);
  });

  it("shows the repair notice and the repair button when the login item needs repair", async () => {
    const { host } = fakeHost(supported({ needsRepair: true }));
    render(<LaunchAtLoginPrompt host={host} settings={settingsWith(null)} />);
    await screen.findByRole("dialog", { name: TITLE });
    expect(screen.getByText(/needs repair/).textContent).toBe(
      "Launch at login needs repair. Turn it on to safely replace only the App-owned setting.",
    );
    expect(screen.getByRole("button", { name: "Repair and launch at login" })).toBeTruthy();
  });

  it("asks the host again whenever the stored choice changes", async () => {
    const settings = settingsWith(null);
    const { host, calls } = fakeHost(supported());
    render(<LaunchAtLoginPrompt host={host} settings={settings} />);
    await settle();
    expect(calls.status).toBe(1);
    act(() => void settings.update({ launchAtLogin: false }));
    await settle();
    expect(calls.status).toBe(2);
  });
});

describe("launch-at-login prompt: answering", () => {
  it.each([
    { button: "Launch at login", requested: true },
    { button: "Not now", requested: false },
  ])("$button asks the host, disables both buttons meanwhile and stores the answer", async ({ button, requested }) => {
    const settings = settingsWith(null);
    const { host, calls } = fakeHost(supported());
    render(<LaunchAtLoginPrompt host={host} settings={settings} />);
    fireEvent.click(await screen.findByRole("button", { name: button }));
    expect(calls.set).toEqual([requested]);
    for (const name of ["Launch at login", "Not now"]) {
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    await act(async () => host.release());
    await settle();
    expect(settings.getState().launchAtLogin).toBe(requested);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    {
      name: "the host did not change it",
      answer: supported({ enabled: false }),
      error: "The desktop did not save the login-start preference.",
    },
    {
      name: "the host still needs repair",
      answer: supported({ enabled: true, needsRepair: true }),
      error: "The desktop did not save the login-start preference.",
    },
    {
      name: "the host became unsupported",
      answer: { supported: false, enabled: true, needsRepair: false },
      error: "The desktop did not save the login-start preference.",
    },
    {
      name: "the host failed with its text",
      answer: new Error("Could not install the LaunchAgent: Permission denied (os error 13)"),
      error: "Could not install the LaunchAgent: Permission denied (os error 13)",
    },
    { name: "the host failed without a text", answer: new Error(""), error: "Couldn't update launch at login." },
  ])("a failed change keeps the prompt with the error line: $name", async ({ answer, error }) => {
    const settings = settingsWith(null);
    const { host } = fakeHost(supported(), () => answer);
    render(<LaunchAtLoginPrompt host={host} settings={settings} />);
    fireEvent.click(await screen.findByRole("button", { name: "Launch at login" }));
    await act(async () => host.release());
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(error));
    expect(settings.getState().launchAtLogin).toBeNull();
    expect((screen.getByRole("button", { name: "Launch at login" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("takes focus, keeps Tab inside and puts the question away on Escape without storing a choice", async () => {
    const settings = settingsWith(null);
    const { host } = fakeHost(supported());
    render(<LaunchAtLoginPrompt host={host} settings={settings} />);
    const primary = await screen.findByRole("button", { name: "Launch at login" });
    expect(document.activeElement).toBe(primary);
    fireEvent.keyDown(primary, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Not now" }));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(settings.getState().launchAtLogin).toBeNull();
  });
});
