// Copies of the desktop app that cannot update themselves: one running from
// its build folder, and one installed by the package manager. They say so in
// the update panel, and the required-update dialog tells the member how to get
// the new version instead of offering an install that cannot happen.

export type SelfUpdateBlock = "build_folder" | "package";

/** What the host says of its installation (host/hostInfo's `HostInfo` fits). */
export interface InstallationInfo {
  installation: string;
  cannotUpdate: string | null;
}

/** Why this copy cannot update itself, or null when it can (or outside the host). */
export function selfUpdateBlock(info: InstallationInfo | null): SelfUpdateBlock | null {
  if (info === null || info.cannotUpdate === null) return null;
  if (info.installation === "package") return "package";
  return info.installation === "build_folder" ? "build_folder" : null;
}

/** The update panel's sentence for each kind (translation keys). */
export const SELF_UPDATE_BLOCK_TEXT: Readonly<Record<SelfUpdateBlock, string>> = {
  build_folder: "This copy runs from its build folder and cannot update itself.",
  package: "Updates for this copy come from your package manager.",
};

/** How the member gets the new version, continuing the required-update sentence (translation keys). */
export const SELF_UPDATE_HOW_TO: Readonly<Record<SelfUpdateBlock, string>> = {
  build_folder: " Install the new version with make install, then start Vornix Workflow again.",
  package: " Update Vornix Workflow with your package manager (for example apt), then start it again.",
};
