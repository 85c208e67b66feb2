import type { ProjectInstanceRecord } from "../../local/types";
import type { ReleaseWorkflow } from "../../release/manifest";
import type { ProjectConsoleServices } from "./consoleModel";
import { ProjectConsole } from "./ProjectConsole";

export interface ProjectConsoleSlotProps {
  record: ProjectInstanceRecord;
  manifestWorkflow: ReleaseWorkflow | null;
  /** The resolved projects root the record lives below ("" while it resolves). */
  projectsRoot: string;
  /** The catalog's supported runtimes. */
  catalogTools?: readonly string[] | undefined;
  services?: ProjectConsoleServices | undefined;
  catalog?: { mcp_requirements?: unknown; tools?: unknown; supported_tools?: unknown };
}

/** The project console of the selected record, once the section has the console's services. */
export function ProjectConsoleSlot({ services, catalogTools, ...props }: ProjectConsoleSlotProps) {
  if (services === undefined) return null;
  return (
    <ProjectConsole key={props.record.id} {...props} {...(catalogTools ? { catalogTools } : {})} services={services} />
  );
}
