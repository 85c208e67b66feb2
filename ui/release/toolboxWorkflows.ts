// Which release workflows carry the organization's toolbox commands rather than
// a business workflow.

/**
 * Workflows that carry the organization's toolbox commands; they are left out
 * of every list of business workflows.
 */
export function isToolboxWorkflow(workflow: { slug: string }): boolean {
  return workflow.slug === "vornix-toolbox" || workflow.slug.startsWith("vornix-toolbox-");
}

export function businessWorkflows<T extends { slug: string }>(workflows: readonly T[]): T[] {
  return workflows.filter((workflow) => !isToolboxWorkflow(workflow));
}
