import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { localeStore } from "../../app/context";
import type { AuthState } from "../../hub/authStore";
import type { LaunchAtLoginStatus } from "../../local/types";
import { createProjectsRootSelection } from "../../projects/projectsRoot";
import { createLocalSecureStorage } from "../../settings/secureStorage";
import { createSettingsStore } from "../../settings/settingsStore";
import { createSyncStatusStore } from "../../sync/status";
import { SettingsPage } from "./SettingsPage";
import type { SettingsServices } from "./settingsServices";

afterEach(() => {
  cleanup();
  localStorage.clear();
  act(() => localeStore.setPreference("en"));
});

const auth: AuthState = {
  status: "authenticated",
  user: { id: "u", email: "a@b.c", name: "Avery Demo", status: "active" },
  organization: { id: "org-1", slug: "acme", name: "Acme", status: "active", role: "member" },
  membership: null,
  device: null,
  error: null,
};

function setup(options: { launch?: LaunchAtLoginStatus | Error; verify?: () => Promise<never | null> } = {}) {
  const settings = createSettingsStore({
    storage: localStorage,
    secureStorage: createLocalSecureStorage(localStorage),
    locale: localeStore,
  });
  const launch = options.launch ?? { supported: false, enabled: false, needsRepair: false };
  const services: SettingsServices = {
    settings,
    auth: { getState: () => auth, subscribe: () => () => {}, logout: vi.fn(async () => {}) },
    hub: { getDevices: async () => [] },
    backend: () => "browser",
    gateway: { health: async () => ({ status: "ok" }), pairingCheck: async () => {} },
    inspectToolboxPath: async () => Promise.reject(new Error("")),
    isWritable: async () => true,
    projectsRoot: createProjectsRootSelection({ settings, operations: () => ({ kind: "browser" }), storage: null }),
    host: {
      launchAtLoginStatus: async () => {
        if (launch instanceof Error) throw launch;
        return launch;
      },
      setLaunchAtLogin: async (enabled) => ({ supported: true, enabled, needsRepair: false }),
    },
    verifyAndRepair: options.verify ?? (async () => null),
    sync: createSyncStatusStore(),
  };
  render(<SettingsPage services={services} />);
  return { settings, services };
}

function saveField(label: string, text: string) {
  const input = screen.getByLabelText(label);
  fireEvent.change(input, { target: { value: text } });
  fireEvent.submit(input.closest("form")!);
}

describe("settings page", () => {
  it.each([
    ["http://10.0.0.1:17373", "Use a localhost Gateway URL.", "http://127.0.0.1:17373"],
    ["gateway:17373", "Use a localhost Gateway URL.", "http://127.0.0.1:17373"],
    ["http://127.1.2.3:17373/", "已保存。", "http://127.1.2.3:17373"],
  ])("Gateway URL %j in Chinese reads %j and stores %j", async (text, message, stored) => {
    const { settings } = setup();
    act(() => void settings.update({ localBackendMode: "gateway", language: "zh-CN" }));
    expect(document.documentElement.lang).toBe("zh-CN");
    saveField("Gateway URL", text);
    await waitFor(() => expect(document.querySelector(".settings-status")?.textContent).toBe(message));
    expect(settings.getState().gatewayUrl).toBe(stored);
  });

  it("an empty Gateway URL stores the default address; a pairing token of spaces is refused", async () => {
    const { settings } = setup();
    act(() => void settings.update({ localBackendMode: "gateway", gatewayUrl: "http://localhost:9" }));
    saveField("Gateway URL", "  ");
    await waitFor(() => expect(settings.getState().gatewayUrl).toBe("http://127.0.0.1:17373"));
    expect((screen.getByLabelText("Gateway URL") as HTMLInputElement).value).toBe("http://127.0.0.1:17373");
    saveField("Pairing token", "   ");
    await screen.findByText("Enter the Gateway pairing token.");
    expect(settings.getState().gatewayPairingToken).toBe("");
  });

  it("a projects directory with a space is refused and nothing is stored; a good one becomes the device's own", async () => {
    const { settings } = setup();
    saveField("Workflow projects directory", "~/My Projects");
    await screen.findByText("Workflow projects directory cannot contain whitespace.");
    expect(settings.getState().projectsPath).toBe("~/VornixProjects");
    saveField("Workflow projects directory", " ~/Work ");
    await waitFor(() => expect(settings.getState().projectsPath).toBe("~/Work"));
    expect(settings.getState()).toMatchObject({ projectsPathSource: "device", projectsPathOrganizationId: null });
    expect(
      screen.getByText(
        "This device keeps its own Workflow projects root. Organization defaults never overwrite a saved device root.",
      ),
    ).toBeTruthy();
  });

  it("a failed toolbox inspection reads as unknown with the fallback text", async () => {
    setup();
    await screen.findByText("Desktop check unavailable");
    expect(screen.getByText("Local toolbox inspection is not reachable.")).toBeTruthy();
  });

  it.each([
    ["unsupported", false, { supported: false, enabled: false, needsRepair: false }],
    ["a failed query", false, new Error("no host")],
    ["supported", true, { supported: true, enabled: true, needsRepair: false }],
  ] as const)("the launch-at-login row with %s is shown: %s", async (_name, shown, launch) => {
    setup({ launch });
    await screen.findByText("Verify & Repair");
    await waitFor(() => expect(screen.queryByRole("switch", { name: "Launch at login" }) !== null).toBe(shown));
    if (shown)
      expect(screen.getByRole("switch", { name: "Launch at login" }).getAttribute("aria-checked")).toBe("true");
  });

  it("switching language stores it and the page follows at once", async () => {
    const { settings } = setup();
    fireEvent.change(screen.getByLabelText("Display language"), { target: { value: "zh-CN" } });
    expect(settings.getState().language).toBe("zh-CN");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("设置");
    expect(document.documentElement.lang).toBe("zh-CN");
  });

  it("verify without a result asks whether the user is signed in", async () => {
    setup();
    const row = screen.getByText("Verify & Repair").closest(".settings-row") as HTMLElement;
    fireEvent.click(within(row).getByRole("button", { name: "Verify" }));
    await within(row).findByText("Couldn't verify - are you signed in?");
  });
});
