// A valid project instance record of organization "org-a", for tests of the record rules and store.

import type { ProjectInstanceRecord } from "../../ui/local/types";

export function projectRecord(overrides: Partial<ProjectInstanceRecord> & { id: string }): ProjectInstanceRecord {
  return {
    organizationId: "org-a",
    workflowSlug: "brief",
    workflowVersion: "1.0.0",
    releaseId: "rel-1",
    projectRoot: "~/VornixProjects/brief",
    variables: {},
    directories: [],
    files: [],
    initializedAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
    ...overrides,
  };
}
