import { afterEach, describe, expect, it } from "vitest";
import { inertOutside } from "./focusTrap";

afterEach(() => {
  document.body.replaceChildren();
});

/** Lets the mutation observer deliver what was added. */
const delivered = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("inertOutside", () => {
  it("shuts what is beside the dialog, also what arrives while it is open, and undoes only its own", async () => {
    const root = document.createElement("div");
    const page = document.createElement("div");
    const dialog = document.createElement("div");
    const alreadyInert = document.createElement("aside");
    alreadyInert.setAttribute("inert", "");
    root.append(page, dialog);
    document.body.append(root, alreadyInert);

    const undo = inertOutside(dialog);
    expect([page.hasAttribute("inert"), dialog.hasAttribute("inert"), root.hasAttribute("inert")]).toEqual([
      true,
      false,
      false,
    ]);

    // A page drawn after the dialog opened (the sign-in page arriving behind the launch-at-login question).
    const late = document.createElement("main");
    root.insertBefore(late, dialog);
    await delivered();
    expect(late.hasAttribute("inert")).toBe(true);

    undo();
    expect([page, late].map((element) => element.hasAttribute("inert"))).toEqual([false, false]);
    expect(alreadyInert.hasAttribute("inert")).toBe(true);

    // After the undo nothing new is shut.
    const afterwards = document.createElement("section");
    root.append(afterwards);
    await delivered();
    expect(afterwards.hasAttribute("inert")).toBe(false);
  });
});
