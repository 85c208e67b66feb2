// Recovering a project made by an earlier version of the client: its legacy
// record (one without an organization) is claimed into the active
// organization. Only the local record changes; no project file is read or
// written. The folder the user typed is first written with the root's
// separators and must lie strictly below the projects root.

import type { ProjectInstanceRecord } from "../local/types";
import type { MutationCheck, ProjectInstanceStore } from "./projectInstanceStore";
import { assertStrictlyContained } from "../release/pathRules";
import { convertSeparators } from "./projectPaths";

export const FOLDER_SPACES_MESSAGE = "Project folder must not contain leading or trailing spaces.";

/** The typed folder with the root's separators; throws unless it lies strictly below the root. */
export function recoveryFolder(projectsRoot: string, folder: string): string {
  if (folder !== folder.trim()) throw new Error(FOLDER_SPACES_MESSAGE);
  const converted = convertSeparators(projectsRoot, folder);
  assertStrictlyContained(projectsRoot, converted);
  return converted;
}

/** Claims the legacy record of this workflow and folder; `check` is the caller's currency test. */
export async function recoverProject(
  store: Pick<ProjectInstanceStore, "recoverLegacy">,
  workflowSlug: string,
  projectsRoot: string,
  folder: string,
  check?: MutationCheck,
): Promise<ProjectInstanceRecord> {
  return store.recoverLegacy(workflowSlug, recoveryFolder(projectsRoot, folder), check);
}
