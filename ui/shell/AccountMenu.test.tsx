import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AccountMenu, initialsOf } from "./AccountMenu";

afterEach(cleanup);

describe("initials of the account button", () => {
  it.each([
    ["Avery Demo", "AD"],
    ["avery", "A"],
    ["  mary   ann   lee  ", "MA"],
    ["\tjosé\nálvarez", "JÁ"],
    ["李 小龙", "李小"],
    ["", ""],
    ["   ", ""],
  ])("%j shows %j", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});

describe("account menu", () => {
  const user = { name: "Avery Demo", email: "demo@vornixlabs.com" };

  function open() {
    const onSignOut = vi.fn();
    render(
      <div>
        <p>outside</p>
        <AccountMenu user={user} onSignOut={onSignOut} />
      </div>,
    );
    const button = screen.getByRole("button", { name: /Avery Demo/ });
    button.focus();
    fireEvent.click(button);
    return { button, onSignOut };
  }

  it("opens with the name, e-mail and Sign out, and moves focus into the menu", () => {
    const { button } = open();
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByRole("menu").textContent).toContain("demo@vornixlabs.com");
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Sign out" }));
  });

  it.each([
    ["Escape", (button: HTMLElement) => fireEvent.keyDown(document.activeElement ?? button, { key: "Escape" })],
    ["a press outside", () => fireEvent.mouseDown(screen.getByText("outside"))],
    ["the button again", (button: HTMLElement) => fireEvent.click(button)],
  ])("closes on %s and gives focus back to the button", (_how, close) => {
    const { button } = open();
    close(button);
    expect(button.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it("keeps Tab inside the open menu", () => {
    open();
    const item = screen.getByRole("menuitem", { name: "Sign out" });
    fireEvent.keyDown(item, { key: "Tab" });
    fireEvent.keyDown(item, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(item);
  });

  it("Sign out closes the menu and signs out once", () => {
    const { button, onSignOut } = open();
    fireEvent.click(screen.getByRole("menuitem", { name: "Sign out" }));
    expect(onSignOut).toHaveBeenCalledTimes(1);
    expect(button.getAttribute("aria-expanded")).toBe("false");
  });
});
