// Release manifest pieces for the toolbox tests.

import type { ManifestTool, ReleaseFile, ReleaseWorkflow } from "../../release/manifest";

/** A release file; its template defaults to the toolbox directory plus the path after "toolbox/". */
export const file = (
  logical: string,
  role: string | null,
  template = `{toolbox_dir}/${logical.replace(/^toolbox\//, "")}`,
): ReleaseFile =>
  ({ id: logical, logical_path: logical, target_path_template: template, file_role: role }) as ReleaseFile;

/** A listed tool in pack "core" with its entrypoint under bin/. */
export const tool = (slug: string, extra: Partial<ManifestTool> = {}): ManifestTool =>
  ({
    id: `tool-${slug}`,
    slug,
    name: `Tool ${slug}`,
    version: "0.1.0",
    kind: "cli",
    pack: "core",
    entrypoint: `bin/${slug}`,
    enabled_by_default: true,
    target_path_template: `{toolbox_dir}/bin/${slug}`,
    ...extra,
  }) as ManifestTool;

/** The toolbox workflow "vornix-toolbox-core" at 0.1.0, release "rel-1". */
export const toolboxWorkflow = (extra: Partial<ReleaseWorkflow> = {}): ReleaseWorkflow =>
  ({
    id: "wf-toolbox",
    slug: "vornix-toolbox-core",
    name: "Vornix Toolbox Core",
    version: "0.1.0",
    release_id: "rel-1",
    supported_tools: [],
    skills: [],
    files: [],
    ...extra,
  }) as ReleaseWorkflow;
