// The sidebar's update-check button and update panel, and the blocking
// required-update dialog, over a real update store driven by its events.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ReadableStore } from "../app/hooks";
import type { HostInfo, InstallationKind } from "../host/hostInfo";
import type { UpdateEvent } from "../update/updateState";
import { createUpdateStore, type UpdateStore } from "../update/updateStore";
import { createDemoUpdateAdapter } from "../update/updaters";
import { AppUpdatePanel } from "./AppUpdatePanel";
import { RequiredUpdateDialog } from "./RequiredUpdateDialog";
import { UpdateCheckButton } from "./UpdateCheckButton";

afterEach(cleanup);

const RUNNING = "0.1.10";

/** A store at the state the events lead to (the running version is 0.1.10). */
function storeAfter(events: UpdateEvent[]): UpdateStore {
  const store = createUpdateStore({
    adapter: createDemoUpdateAdapter(null),
    runningVersion: RUNNING,
    accessToken: () => null,
  });
  for (const event of events) store.dispatch(event);
  return store;
}

const available = (version: string): UpdateEvent => ({ type: "markAvailable", version, notes: null, running: RUNNING });
const require = (version: string): UpdateEvent => ({ type: "requireVersion", version, running: RUNNING });

describe("update-check button", () => {
  it.each([
    {
      state: "idle",
      events: [],
      label: "Check for updates",
      tooltip: "Check for updates",
      live: "",
      disabled: false,
      danger: false,
    },
    {
      state: "checking",
      events: [{ type: "startCheck" }],
      label: "Checking for updates",
      tooltip: "Checking for updates",
      live: "Checking for updates",
      disabled: true,
      danger: false,
    },
    {
      state: "up to date",
      events: [{ type: "markUpToDate", running: RUNNING }],
      label: "Check for updates",
      tooltip: "Check for updates",
      live: "App is up to date",
      disabled: false,
      danger: false,
    },
    {
      state: "check failed with a one-word message",
      events: [{ type: "markFailed", message: "Offline" }],
      label: "Update check failed. Check again",
      tooltip: "Update check failed. Check again: Offline",
      live: "Update check failed. Check again",
      disabled: false,
      danger: true,
    },
    {
      state: "check failed without a message",
      events: [{ type: "markFailed", message: "" }],
      label: "Update check failed. Check again",
      tooltip: "Update check failed. Check again",
      live: "Update check failed. Check again",
      disabled: false,
      danger: true,
    },
    {
      state: "install failed with a version known",
      events: [available("0.2.0"), { type: "markFailed", message: "Disk full" }],
      label: "Check for updates",
      tooltip: "Check for updates",
      live: "",
      disabled: false,
      danger: false,
    },
    {
      state: "downloading",
      events: [available("0.2.0"), { type: "startDownload" }],
      label: "App update in progress",
      tooltip: "App update in progress",
      live: "",
      disabled: true,
      danger: false,
    },
    {
      state: "installing",
      events: [available("0.2.0"), { type: "startDownload" }, { type: "markInstalling" }],
      label: "App update in progress",
      tooltip: "App update in progress",
      live: "",
      disabled: true,
      danger: false,
    },
  ] as const)("$state: label, tooltip, live region and state", ({ events, label, tooltip, live, disabled, danger }) => {
    render(<UpdateCheckButton store={storeAfter([...events])} />);
    const button = screen.getByRole("button", { name: label });
    expect(button.getAttribute("title")).toBe(tooltip);
    expect(screen.getByRole("status").textContent).toBe(live);
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    expect(button.classList.contains("update-check--failed")).toBe(danger);
    expect(button.querySelector("svg")?.classList.contains("vx-spin")).toBe(label === "Checking for updates");
  });

  it("a click starts an update check", () => {
    const store = storeAfter([]);
    const check = vi.spyOn(store, "check");
    render(<UpdateCheckButton store={store} />);
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(check).toHaveBeenCalledTimes(1);
  });
});

describe("app update panel", () => {
  it("is hidden until a version is available", () => {
    render(<AppUpdatePanel store={storeAfter([{ type: "markUpToDate", running: RUNNING }])} />);
    expect(screen.queryByRole("region", { name: "App update status" })).toBeNull();
  });

  it.each([
    {
      name: "available",
      events: [available("0.2.0")],
      label: "Update available",
      tone: "warning",
      detail: "v0.2.0 ready to install",
      action: "Update",
      actionLabel: "Update to 0.2.0",
      track: false,
    },
    {
      name: "checking again",
      events: [available("0.2.0"), { type: "startCheck" }],
      label: "Update available",
      tone: "warning",
      detail: "v0.2.0 ready to install",
      action: null,
      actionLabel: null,
      track: false,
    },
    {
      name: "downloading",
      events: [available("0.2.0"), { type: "startDownload" }, { type: "setProgress", value: 0.426 }],
      label: "Downloading",
      tone: "info",
      detail: "43% · downloading",
      action: null,
      actionLabel: null,
      track: true,
    },
    {
      name: "installing",
      events: [available("0.2.0"), { type: "startDownload" }, { type: "markInstalling" }],
      label: "Installing",
      tone: "info",
      detail: "installing · will restart",
      action: null,
      actionLabel: null,
      track: true,
    },
    {
      name: "failed with a message",
      events: [available("0.2.0"), { type: "markFailed", message: "Disk full" }],
      label: "Update failed",
      tone: "danger",
      detail: "Disk full",
      action: "Retry",
      actionLabel: "Retry update",
      track: false,
    },
    {
      name: "failed without a message",
      events: [available("0.2.0"), { type: "markFailed", message: "" }],
      label: "Update failed",
      tone: "danger",
      detail: "see logs for details",
      action: "Retry",
      actionLabel: "Retry update",
      track: false,
    },
  ] as const)(
    "$name: label, tone, detail, action and progress track",
    ({ events, label, tone, detail, action, actionLabel, track }) => {
      const { container } = render(<AppUpdatePanel store={storeAfter([...events])} />);
      const panel = screen.getByRole("region", { name: "App update status" });
      expect(panel.textContent).toContain(label);
      expect(panel.getAttribute("data-tone")).toBe(tone);
      expect(container.querySelector(".update-panel__detail")?.textContent).toBe(detail);
      expect(container.querySelector(".update-panel__track") !== null).toBe(track);
      const button = panel.querySelector("button");
      if (action === null) {
        expect(button).toBeNull();
      } else {
        expect(button?.textContent).toBe(action);
        expect(button?.getAttribute("aria-label")).toBe(actionLabel);
        expect(button?.getAttribute("title")).toBe(actionLabel);
      }
    },
  );

  it("the progress track fills to the rounded percentage", () => {
    const { container } = render(
      <AppUpdatePanel
        store={storeAfter([available("0.2.0"), { type: "startDownload" }, { type: "setProgress", value: 0.666 }])}
      />,
    );
    expect((container.querySelector(".update-panel__fill") as HTMLElement).style.width).toBe("67%");
  });
});

describe("required-update dialog", () => {
  it("is absent while no update is mandatory", () => {
    render(<RequiredUpdateDialog store={storeAfter([available("0.2.0")])} />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    {
      name: "no eligible candidate",
      events: [require("0.3.0")],
      title: "A required update is not available yet",
      body: "Version 0.3.0 is required to keep using Vornix Workflow. Try again after Vornix publishes an eligible update for this device.",
      button: "Check again",
      disabled: false,
      calls: "check",
    },
    {
      name: "checking",
      events: [require("0.3.0"), { type: "startCheck" }],
      title: "A required update is not available yet",
      body: "Version 0.3.0 is required to keep using Vornix Workflow. Try again after Vornix publishes an eligible update for this device.",
      button: "Checking…",
      disabled: true,
      calls: null,
    },
    {
      name: "eligible candidate",
      events: [require("0.3.0"), available("0.3.1")],
      title: "A required update is available",
      body: "Version 0.3.0 is required to keep using Vornix Workflow.",
      button: "Update now",
      disabled: false,
      calls: "install",
    },
    {
      name: "failed install of an eligible candidate",
      events: [require("0.3.0"), available("0.3.1"), { type: "markFailed", message: "Signature mismatch" }],
      title: "A required update is available",
      body: "Version 0.3.0 is required to keep using Vornix Workflow.",
      button: "Retry update",
      disabled: false,
      calls: "install",
    },
    {
      name: "downloading",
      events: [require("0.3.0"), available("0.3.1"), { type: "startDownload" }],
      title: "A required update is available",
      body: "Version 0.3.0 is required to keep using Vornix Workflow.",
      button: "Check again",
      disabled: true,
      calls: null,
    },
    {
      name: "installing",
      events: [require("0.3.0"), available("0.3.1"), { type: "startDownload" }, { type: "markInstalling" }],
      title: "A required update is available",
      body: "Version 0.3.0 is required to keep using Vornix Workflow. Installing - the app will restart.",
      button: "Check again",
      disabled: true,
      calls: null,
    },
  ] as const)("$name: title, body and the one button", ({ events, title, body, button, disabled, calls }) => {
    const store = storeAfter([...events]);
    const check = vi.spyOn(store, "check").mockResolvedValue();
    const install = vi.spyOn(store, "install").mockResolvedValue();
    render(<RequiredUpdateDialog store={store} />);
    const dialog = screen.getByRole("dialog", { name: "Required update" });
    expect(dialog.querySelector("h2")?.textContent).toBe(title);
    expect(dialog.querySelector("#required-update-body")?.textContent).toBe(body);
    const action = screen.getByRole("button", { name: button }) as HTMLButtonElement;
    expect(action.disabled).toBe(disabled);
    expect(screen.queryByRole("progressbar") !== null).toBe(button === "Check again" && disabled);
    fireEvent.click(action);
    expect(check).toHaveBeenCalledTimes(calls === "check" ? 1 : 0);
    expect(install).toHaveBeenCalledTimes(calls === "install" ? 1 : 0);
  });

  it("shows the store's error after a failure and stays open on Escape", () => {
    const store = storeAfter([
      require("0.3.0"),
      available("0.3.1"),
      { type: "markFailed", message: "Signature mismatch" },
    ]);
    render(<RequiredUpdateDialog store={store} />);
    expect(screen.getByRole("alert").textContent).toBe("Signature mismatch");
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "Required update" })).toBeTruthy();
  });

  it("disappears when the update stops being mandatory", () => {
    const store = storeAfter([require("0.3.0")]);
    render(<RequiredUpdateDialog store={store} />);
    act(() => store.dispatch({ type: "reset" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("a copy that cannot update itself", () => {
  const hostOf = (installation: InstallationKind): ReadableStore<HostInfo | null> => {
    const info: HostInfo = {
      platform: "linux",
      osVersion: "Debian GNU/Linux 12 (bookworm)",
      arch: "x86_64",
      version: RUNNING,
      installation,
      cannotUpdate: installation === "per_user" ? null : "The host's own reason.",
    };
    return { getState: () => info, subscribe: () => () => {} };
  };

  it.each([
    {
      installation: "build_folder" as const,
      events: [],
      label: "App updates",
      detail: "This copy runs from its build folder and cannot update itself.",
    },
    {
      installation: "package" as const,
      events: [available("0.2.0")],
      label: "Update available",
      detail: "v0.2.0 is available · Updates for this copy come from your package manager.",
    },
  ])("the $installation copy's panel says why and offers no install", ({ installation, events, label, detail }) => {
    render(<AppUpdatePanel store={storeAfter(events)} host={hostOf(installation)} />);
    const panel = screen.getByRole("region", { name: "App update status" });
    expect(panel.textContent).toContain(label);
    expect(panel.querySelector(".update-panel__detail")?.textContent).toBe(detail);
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("a per-user copy keeps the ordinary panel", () => {
    render(<AppUpdatePanel store={storeAfter([])} host={hostOf("per_user")} />);
    expect(screen.queryByRole("region", { name: "App update status" })).toBeNull();
  });

  it.each([
    {
      installation: "package" as const,
      body: "Version 0.3.0 is required to keep using Vornix Workflow. Update Vornix Workflow with your package manager (for example apt), then start it again.",
    },
    {
      installation: "build_folder" as const,
      body: "Version 0.3.0 is required to keep using Vornix Workflow. Install the new version with make install, then start Vornix Workflow again.",
    },
  ])(
    "the required-update dialog tells the $installation copy how to update and only checks again",
    ({ installation, body }) => {
      const store = storeAfter([require("0.3.0"), available("0.3.1")]);
      const install = vi.spyOn(store, "install");
      const check = vi.spyOn(store, "check").mockResolvedValue();
      render(<RequiredUpdateDialog store={store} host={hostOf(installation)} />);
      expect(screen.getByRole("dialog", { name: "Required update" })).toBeTruthy();
      expect(document.getElementById("required-update-body")?.textContent).toBe(body);
      fireEvent.click(screen.getByRole("button", { name: "Check again" }));
      expect(check).toHaveBeenCalledTimes(1);
      expect(install).not.toHaveBeenCalled();
    },
  );
});
