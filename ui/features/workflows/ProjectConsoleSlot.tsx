import type { ProjectInstanceRecord } from "../../local/types";
import type { ReleaseWorkflow } from "../../release/manifest";

export interface ProjectConsoleSlotProps {
  record: ProjectInstanceRecord;
  manifestWorkflow: ReleaseWorkflow | null;
  /** The resolved projects root the record lives below ("" while it resolves). */
  projectsRoot: string;
}

/**
 * SLOT: the project console of the selected project record goes here (its
 * runbook, tool health, template status and folder actions). It is built on
 * its own; until then the slot renders nothing.
 */
export function ProjectConsoleSlot(_props: ProjectConsoleSlotProps) {
  return null;
}
