// The bench's synthetic catalog: deterministic files written into a temporary folder, served
// by the loopback hub as the release files of the demo workflows' skills, in a manifest that
// carries exactly FILE_COUNT files (the demo's own files included).
import { createHash } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { DEMO_WORKFLOWS, releaseFilesOf } from "../ui/demo/catalog";
import { digest } from "../ui/lib/digest";

export const FILE_COUNT = 1000;
export const TOTAL_BYTES = 50 * 1024 * 1024;

export interface CatalogFile {
  /** The artifact's logical path on the hub, "bench/<skill>/<nnnn>.bin". */
  logicalPath: string;
  /** File name in the generated folder. */
  name: string;
  size: number;
  sha256: string;
}

export interface Catalog {
  dir: string;
  files: CatalogFile[];
  bytes: Record<string, Uint8Array>;
}

/** Pseudo-random bytes (xorshift32 seeded by the index): the same files on every run, not compressible. */
function fileBytes(index: number, size: number): Uint8Array {
  const words = new Uint32Array(Math.ceil(size / 4));
  let x = (index + 1) * 2654435761;
  for (let i = 0; i < words.length; i += 1) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    words[i] = x >>> 0;
  }
  return new Uint8Array(words.buffer, 0, size);
}

/** Sizes from 4 KiB to about 100 KiB whose sum is `total`. */
function fileSizes(count: number, total: number): number[] {
  const raw = Array.from({ length: count }, (_, i) => 4096 + ((i * 7919) % 97_000));
  const sum = raw.reduce((a, b) => a + b, 0);
  const sizes = raw.map((size) => Math.floor((size * total) / sum));
  sizes[0]! += total - sizes.reduce((a, b) => a + b, 0);
  return sizes;
}

/** Writes `count` files into `dir` (and a sha256sum list, "SHA256SUMS"). */
export function generateCatalog(dir: string, skills: readonly string[], count: number, total: number): Catalog {
  mkdirSync(dir, { recursive: true });
  const files: CatalogFile[] = [];
  const bytes: Record<string, Uint8Array> = {};
  fileSizes(count, total).forEach((size, index) => {
    const data = fileBytes(index, size);
    const skill = skills[index % skills.length]!;
    const name = `${String(index).padStart(4, "0")}.bin`;
    const logicalPath = `bench/${skill}/${name}`;
    writeFileSync(join(dir, name), data);
    bytes[logicalPath] = data;
    files.push({ logicalPath, name, size, sha256: createHash("sha256").update(data).digest("hex") });
  });
  writeFileSync(join(dir, "SHA256SUMS"), files.map((file) => `${file.sha256}  ${file.name}\n`).join(""));
  return { dir, files, bytes };
}

/** The enabled skills of the demo's enabled workflows, and how many release files those carry. */
export function demoShape(): { skills: string[]; files: number } {
  const workflows = DEMO_WORKFLOWS.filter((workflow) => workflow.enabledByDefault);
  return {
    skills: workflows.flatMap((workflow) => workflow.skills.filter((s) => s.enabledByDefault).map((s) => s.slug)),
    files: workflows.reduce((sum, workflow) => sum + releaseFilesOf(workflow).length, 0),
  };
}

interface ManifestWorkflow {
  skills: { slug: string; target_path_template: string }[];
  files: Record<string, unknown>[];
}

/**
 * What changes in each of the demo hub's answers although the manifest does not: its snapshot id,
 * its time, its link signatures and the payload digest, which covers the links.
 */
const VOLATILE = /"(?:manifest_snapshot_id|generated_at|payload_sha256)":"[^"]*"|expires=\d+&signature=[^"&]*/g;

/** A rewrite of GET /manifests adding the catalog's files to their skills' workflows. */
export function manifestWithCatalog(
  catalog: Catalog,
  artifactUrl: (logicalPath: string) => Promise<string>,
): (path: string, response: Response) => Promise<Response> {
  // A hub that answers promptly has its answer ready: the catalog's links are signed ahead
  // (again once a minute, well inside their lifetime), and until the next signing the answer is
  // served again while the demo hub's part has not changed. What is VOLATILE in the demo hub's
  // part does not count as a change: a cached manifest keeps its own, and the demo's links live
  // 15 minutes.
  let signed: { at: number; urls: Promise<Map<string, string>> } | undefined;
  let last: { key: string; answer: string } | undefined;
  const signedUrls = (): Promise<Map<string, string>> => {
    if (signed === undefined || Date.now() - signed.at > 60_000) {
      const urls = Promise.all(
        catalog.files.map(async (file) => [file.logicalPath, await artifactUrl(file.logicalPath)] as const),
      ).then((entries) => new Map(entries));
      signed = { at: Date.now(), urls };
      last = undefined;
    }
    return signed.urls;
  };
  return async (path, response) => {
    if (path !== "/manifests" || !response.ok) return response;
    const demo = await response.text();
    const urls = await signedUrls();
    const key = demo.replace(VOLATILE, "");
    if (last?.key !== key) {
      const body = JSON.parse(demo) as { data: { workflows: ManifestWorkflow[]; payload_sha256: string } };
      for (const workflow of body.data.workflows) {
        for (const skill of workflow.skills) {
          for (const file of catalog.files.filter((entry) => entry.logicalPath.startsWith(`bench/${skill.slug}/`))) {
            workflow.files.push({
              id: `file-${file.logicalPath}`,
              logical_path: file.logicalPath,
              download_url: urls.get(file.logicalPath)!,
              target_path_template: `${skill.target_path_template}/bench/${file.name}`,
              sha256: file.sha256,
              size_bytes: file.size,
              supported_platforms: ["linux"],
            });
          }
        }
      }
      body.data.payload_sha256 = await digest(JSON.stringify(body.data.workflows));
      last = { key, answer: JSON.stringify(body) };
    }
    return new Response(last.answer, { status: 200, headers: { "Content-Type": "application/json" } });
  };
}
