// The stand-in project file system for previews on the Gateway backend. The
// Gateway plans and writes projects itself, below its own root, so the
// preview cannot ask it what exists: it shows every directory as "create"
// and every file as "write", and nothing can be created through it.

import type { ProjectFileOperations } from "../local/types";

export const PREVIEW_CANNOT_CREATE_DIRECTORIES = "Gateway project preview cannot create directories.";
export const PREVIEW_CANNOT_WRITE_FILES = "Gateway project preview cannot write files.";

const refuseWrite = (): Promise<never> => Promise.reject(new Error(PREVIEW_CANNOT_WRITE_FILES));

/** A project file system in which nothing exists and nothing can be created. */
export function gatewayPreviewFileSystem(): ProjectFileOperations {
  return {
    exists: async () => false,
    isWritable: async () => false,
    readText: async () => null,
    sha256: async () => null,
    ensureDir: () => Promise.reject(new Error(PREVIEW_CANNOT_CREATE_DIRECTORIES)),
    atomicWrite: refuseWrite,
    atomicWriteIfSha256: refuseWrite,
  };
}
