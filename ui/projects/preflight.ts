// Preflight of a project initialization: every file the release will put on
// this machine (its managed release files and the project's seed files) is
// downloaded and checked against its manifest digest before anything is
// written. Afterwards downloads are served from these verified bytes only,
// so a checksum or download failure leaves the disk and the stores untouched.

import { digest } from "../lib/digest";
import type { ArtifactDownloader } from "../release/artifacts";
import { ProjectInitializationError } from "../release/pathRules";
import { seedFilesOf, type ReleaseWorkflow } from "../release/manifest";

export const NOT_PREFLIGHTED_MESSAGE = "Project delivery requested an artifact that was not preflighted.";

interface Artifact {
  path: string;
  url: string;
  sha256: string;
}

function artifactsOf(workflow: ReleaseWorkflow): Artifact[] {
  const managed = (workflow.files ?? []).map((file) => ({
    path: file.logical_path,
    url: file.download_url,
    sha256: file.sha256,
  }));
  const seeds = seedFilesOf(workflow.initialization).map((file) => ({
    path: file.logical_path ?? file.target ?? "project seed",
    url: file.download_url,
    sha256: file.sha256,
  }));
  return [...managed, ...seeds];
}

/**
 * Downloads (once per URL) and verifies every artifact of the workflow, then
 * answers a download that serves exactly those bytes, reporting each as
 * complete at once.
 */
export async function preflightArtifacts(
  workflow: ReleaseWorkflow,
  download: ArtifactDownloader,
  scopeTest: () => void,
): Promise<ArtifactDownloader> {
  const fetched = new Map<string, Uint8Array>();
  for (const artifact of artifactsOf(workflow)) {
    let bytes = fetched.get(artifact.url);
    if (bytes === undefined) {
      bytes = await download(artifact.url);
      fetched.set(artifact.url, bytes);
    }
    scopeTest();
    const actual = await digest(bytes);
    scopeTest();
    if (actual !== String(artifact.sha256).toLowerCase()) {
      throw new ProjectInitializationError(
        "CHECKSUM_MISMATCH",
        `${artifact.path}: expected ${String(artifact.sha256).slice(0, 12)}..., got ${actual.slice(0, 12)}...`,
      );
    }
  }
  return async (url, onProgress) => {
    const bytes = fetched.get(url);
    if (bytes === undefined) throw new ProjectInitializationError("PROJECT_FILE_NOT_STAGED", NOT_PREFLIGHTED_MESSAGE);
    onProgress?.(bytes.length, bytes.length);
    return bytes;
  };
}
