// Outcome of a call that may break a release or project path rule.

import { expect } from "vitest";
import { ProjectInitializationError } from "../../ui/release/pathRules";

/** "ok", or the code and message of the ProjectInitializationError the call threw. */
export function caught(run: () => unknown): { code: string; message: string } | "ok" {
  try {
    run();
    return "ok";
  } catch (error) {
    expect(error).toBeInstanceOf(ProjectInitializationError);
    const { code, message, name } = error as ProjectInitializationError;
    expect(name).toBe("ProjectInitializationError");
    return { code, message };
  }
}
