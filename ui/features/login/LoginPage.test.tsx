// The sign-in form against a real session store and hub client talking to the
// in-process demo hub.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { MemoryStorage, recordingTransport } from "../../../tests/support/syncHarness";
import { createDemoHub } from "../../demo/demoHub";
import { createAuthStore } from "../../hub/authStore";
import { HubClient, type HubFetch } from "../../hub/hubClient";
import { createLocalSecureStorage } from "../../settings/secureStorage";
import { LoginPage } from "./LoginPage";

afterEach(cleanup);

const DEMO = { email: "demo@vornixlabs.com", password: "demoflow426" };
const demoHub = createDemoHub();

/** A session store over the demo hub; requests wait until `open()` while the gate is shut. */
function signInSetup() {
  const storage = new MemoryStorage();
  let gate: Promise<void> = Promise.resolve();
  let open: () => void = () => {};
  const gated: HubFetch = async (request) => {
    await gate;
    return demoHub.handle(request);
  };
  const { transport, requests } = recordingTransport(gated);
  const hub = new HubClient({
    baseUrl: "https://hub.example/api/v1",
    transport,
    secureStorage: createLocalSecureStorage(storage),
    pageOrigin: () => undefined,
  });
  const auth = createAuthStore({ hub, storage, userAgent: () => "Macintosh", appVersion: "0.1.10" });
  return {
    auth,
    hub,
    requests,
    shut() {
      gate = new Promise((resolve) => (open = resolve));
    },
    open: () => open(),
  };
}

function field(name: "Email" | "Password"): HTMLInputElement {
  return screen.getByLabelText(name) as HTMLInputElement;
}

function submit(): void {
  fireEvent.submit(field("Email").form!);
}

describe("sign-in page", () => {
  it("sends the e-mail trimmed and the password exactly as typed", async () => {
    const setup = signInSetup();
    render(<LoginPage auth={setup.auth} demo={null} />);
    fireEvent.change(field("Email"), { target: { value: `  ${DEMO.email}\t ` } });
    fireEvent.change(field("Password"), { target: { value: " demoflow426 " } });
    submit();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Incorrect email or password."));
    const login = setup.requests.find((request) => request.path === "/auth/login");
    expect(login?.body).toMatchObject({ email: DEMO.email, password: " demoflow426 " });
  });

  it("after a failure both fields are invalid, and editing keeps the banner until the next attempt", async () => {
    const setup = signInSetup();
    render(<LoginPage auth={setup.auth} demo={DEMO} />);
    fireEvent.change(field("Email"), { target: { value: DEMO.email } });
    fireEvent.change(field("Password"), { target: { value: "wrong" } });
    submit();
    await screen.findByRole("alert");
    expect(field("Email").getAttribute("aria-invalid")).toBe("true");
    expect(field("Password").getAttribute("aria-invalid")).toBe("true");
    fireEvent.change(field("Password"), { target: { value: DEMO.password } });
    expect(screen.getByRole("alert").textContent).toBe("Incorrect email or password.");
    submit();
    await waitFor(() => expect(setup.auth.getState().status).toBe("authenticated"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(field("Email").getAttribute("aria-invalid")).toBeNull();
  });

  it("while signing in, the button and the remember box are disabled and the button says so", async () => {
    const setup = signInSetup();
    render(<LoginPage auth={setup.auth} demo={DEMO} />);
    fireEvent.click(screen.getByRole("button", { name: "Use demo credentials" }));
    fireEvent.click(screen.getByLabelText("Remember this device"));
    setup.shut();
    submit();
    const busy = await screen.findByRole("button", { name: "Signing in…" });
    expect((busy as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText("Remember this device") as HTMLInputElement).disabled).toBe(true);
    submit();
    await act(async () => setup.open());
    await waitFor(() => expect(setup.auth.getState().status).toBe("authenticated"));
    expect(setup.requests.filter((request) => request.path === "/auth/login")).toHaveLength(1);
    // The ticked box made the sign-in a remembered one.
    expect(setup.hub.currentRememberUntil()).not.toBeNull();
  });

  it.each([
    { demo: DEMO, present: true },
    { demo: null, present: false },
  ])("the sample workspace box is present only with the demo switch ($present)", ({ demo, present }) => {
    const setup = signInSetup();
    render(<LoginPage auth={setup.auth} demo={demo} />);
    expect(screen.queryByText("Sample workspace") !== null).toBe(present);
    expect(screen.queryByRole("button", { name: "Use demo credentials" }) !== null).toBe(present);
    expect(field("Email").value).toBe("");
    expect(field("Password").value).toBe("");
  });

  it("the demo credentials fill both fields with the account it is given", () => {
    const setup = signInSetup();
    render(<LoginPage auth={setup.auth} demo={{ email: "someone@example.org", password: "p4ss" }} />);
    fireEvent.click(screen.getByRole("button", { name: "Use demo credentials" }));
    expect([field("Email").value, field("Password").value]).toEqual(["someone@example.org", "p4ss"]);
  });
});
