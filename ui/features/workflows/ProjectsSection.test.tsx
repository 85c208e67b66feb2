import { StrictMode } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import type { HubWorkflowDetail } from "../../hub/records";
import { ProjectsSection } from "./ProjectsSection";
import {
  contentWith,
  demoRelease,
  sectionWorld,
  settle,
  type DemoRelease,
} from "../../../tests/support/projectsSectionWorld";

afterEach(cleanup);

let release: DemoRelease;
beforeAll(async () => {
  release = await demoRelease();
});

async function renderSection() {
  const world = await sectionWorld(release);
  const manifestWorkflow = contentWith(release, {
    required_variables: ["account_name", "audience", "content_pillars", "publish_token"],
  });
  const inputs = world.inputs(manifestWorkflow);
  // As in the app: effects run, are cleaned up and run again.
  render(
    <StrictMode>
      <MemoryRouter>
        <ProjectsSection
          services={world.services}
          workflow={
            {
              ...inputs.workflow,
              description: "",
              current_version: "1.3.1",
              supported_tools: [],
              auto_update: true,
              updated_at: "",
            } as HubWorkflowDetail
          }
          organization={{ id: release.organizationId, slug: "acme", name: "Acme Ltd", status: "active", role: "owner" }}
          device={inputs.device}
          manifest={release.manifest}
          manifestLoading={false}
          manifestError={null}
          manifestWorkflow={manifestWorkflow}
          now={Date.now()}
          onReplaceManifest={() => undefined}
        />
      </MemoryRouter>
    </StrictMode>,
  );
  await act(settle);
  return world;
}

describe("projects section", () => {
  it("asks for a secret-looking variable in a password field and shows the root with ~", async () => {
    await renderSection();
    expect(screen.getByLabelText("publish token")).toHaveProperty("type", "password");
    expect(screen.getByLabelText("account name")).toHaveProperty("type", "text");
    expect(screen.getByText("~/VornixProjects")).toBeTruthy();
    expect(screen.getByLabelText("Project folder")).toHaveProperty(
      "value",
      "/home/avery/VornixProjects/content-workflow-content-workflow-project",
    );
  });

  it("keeps Initialize project enabled with blank variables; submitting names them and marks every blank field", async () => {
    const world = await renderSection();
    const button = screen.getByRole("button", { name: "Initialize project" });
    expect(button).toHaveProperty("disabled", false);
    fireEvent.change(screen.getByLabelText("audience"), { target: { value: "Founders" } });
    await act(async () => {
      fireEvent.click(button);
      await settle();
    });
    expect(world.runs).toEqual([]);
    expect(screen.getByText("Missing required variables: account name, content pillars, publish token")).toBeTruthy();
    const invalid = ["account name", "audience", "content pillars", "publish token"].map((label) =>
      screen.getByLabelText(label).getAttribute("aria-invalid"),
    );
    expect(invalid).toEqual(["true", null, "true", "true"]);
    const message = screen.getByText("Missing required variables: account name, content pillars, publish token");
    const describedBy = screen.getByLabelText("account name").getAttribute("aria-describedby");
    expect(describedBy).not.toBeNull();
    expect(document.getElementById(describedBy!)?.contains(message)).toBe(true);
    expect(screen.getByLabelText("audience").getAttribute("aria-describedby")).toBeNull();
  });
});
