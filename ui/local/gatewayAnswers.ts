// Decoding the local Gateway's answers: its members are read without trusting
// their shape. A file-system or store answer of the wrong shape is a
// GatewayError; the answers of the Gateway's own sync and toolbox health check
// become a sync result and a toolbox health answer, missing members read as empty.

import { hasMember, member, textOf } from "../lib/json";
import { GatewayError } from "./gatewayRequest";
import type { SyncMode, SyncResult, WorkflowFileResult, WorkflowResult } from "./types";

function unexpected(what: string): GatewayError {
  return new GatewayError(`The Gateway sent an unexpected ${what} answer.`);
}

/** A flag: a boolean, or an object whose `exists` (else `writable`) member gives it. */
export function coerceFlag(answer: unknown): boolean {
  if (typeof answer === "boolean") return answer;
  const value = hasMember(answer, "exists") ? member(answer, "exists") : member(answer, "writable");
  if (typeof value === "boolean") return value;
  throw unexpected("flag");
}

/** Text or null, possibly wrapped in an object under `key`. */
export function coerceText(answer: unknown, key: "text" | "sha256"): string | null {
  const value = hasMember(answer, key) ? member(answer, key) : answer;
  if (typeof value === "string" || value === null) return value;
  throw unexpected("text");
}

/** A list, possibly wrapped in an object under `key`. */
export function coerceList(answer: unknown, key: string): unknown[] {
  const value = hasMember(answer, key) ? member(answer, key) : answer;
  if (Array.isArray(value)) return value;
  throw unexpected("list");
}

/** A record or null, possibly wrapped in an object under `key`. */
export function coerceRecord(answer: unknown, key: string): unknown {
  return hasMember(answer, key) ? member(answer, key) : answer;
}

/** A text member of an answer; `what` names the answer in the error. */
export function answerText(value: unknown, what: string): string {
  if (typeof value === "string") return value;
  throw unexpected(what);
}

// ---------------------------------------------------------------------------
// The Gateway's sync

function optionalText(value: unknown): string | undefined {
  return value === null || value === undefined ? undefined : String(value);
}

function textOr(value: unknown, fallback = ""): string {
  return value === null || value === undefined ? fallback : String(value);
}

function gatewayFile(file: unknown): WorkflowFileResult {
  const size = Number(member(file, "sizeBytes"));
  const converted: WorkflowFileResult = {
    logicalPath: textOr(member(file, "logicalPath")),
    targetPath: textOr(member(file, "targetPath")),
    sha256: textOr(member(file, "sha256")),
    sizeBytes: Number.isFinite(size) ? size : 0,
    status: textOr(member(file, "status")),
  };
  const fileMode = optionalText(member(file, "fileMode"));
  if (fileMode !== undefined) converted.fileMode = fileMode;
  for (const key of ["reason", "errorCode", "errorMessage"] as const) {
    const value = optionalText(member(file, key));
    if (value !== undefined) converted[key] = value;
  }
  return converted;
}

function gatewayWorkflow(result: unknown): WorkflowResult {
  const files = member(result, "files");
  const converted: WorkflowResult = {
    workflowSlug: textOr(member(result, "workflowSlug")),
    workflowVersion: textOr(member(result, "workflowVersion")),
    releaseId: optionalText(member(result, "releaseId")) ?? null,
    status: textOr(member(result, "status")),
    files: Array.isArray(files) ? files.map(gatewayFile) : [],
  };
  const errorCode = optionalText(member(result, "errorCode"));
  const errorMessage = optionalText(member(result, "errorMessage"));
  if (errorCode !== undefined) converted.errorCode = errorCode;
  if (errorMessage !== undefined) converted.errorMessage = errorMessage;
  return converted;
}

/** The Gateway's sync answer as a sync result. */
export function gatewaySyncResult(answer: unknown, mode: SyncMode): SyncResult {
  const repaired = Number(member(member(answer, "summary"), "repairedFiles"));
  const answeredMode = member(answer, "mode");
  const results = member(answer, "results");
  return {
    status: textOr(member(answer, "status"), "failed"),
    repaired: Number.isFinite(repaired) ? repaired : 0,
    trigger: answeredMode === "shallow" || answeredMode === "deep" ? answeredMode : mode,
    results: Array.isArray(results) ? results.map(gatewayWorkflow) : [],
  };
}

/** Whether the Gateway's own report of the sync to the hub failed, with its message when it gave one. */
export function gatewayReporting(answer: unknown): { failed: boolean; message?: string } {
  const reporting = member(answer, "reporting");
  if (member(reporting, "status") !== "failed") return { failed: false };
  const message = optionalText(member(reporting, "errorMessage"));
  return message === undefined ? { failed: true } : { failed: true, message };
}

// ---------------------------------------------------------------------------
// The Gateway's toolbox health check

export interface ToolHealthEnv {
  name: string;
  required: boolean;
  present: boolean;
}

export interface ToolHealthResult {
  group: string;
  slug: string;
  command: string;
  /** Where the command was found; null when it was not. */
  commandPath: string | null;
  status: string;
  message: string;
  env: ToolHealthEnv[];
  purpose: string;
  installHint: string;
  /** Absent reads as required. */
  required: boolean;
}

export interface ToolboxHealthAnswer {
  toolboxDir: string;
  vornixToolbox: ToolHealthResult[];
  externalCli: ToolHealthResult[];
}

const textIn = (value: unknown, key: string): string => textOf(member(value, key)) ?? "";
const listIn = (value: unknown, key: string): unknown[] => {
  const list = member(value, key);
  return Array.isArray(list) ? list : [];
};

function toolHealthResult(value: unknown): ToolHealthResult {
  const commandPath = textIn(value, "commandPath");
  return {
    group: textIn(value, "group"),
    slug: textIn(value, "slug"),
    command: textIn(value, "command"),
    commandPath: commandPath === "" ? null : commandPath,
    status: textIn(value, "status"),
    message: textIn(value, "message"),
    env: listIn(value, "env").map((env) => ({
      name: textIn(env, "name"),
      required: member(env, "required") === true,
      present: member(env, "present") === true,
    })),
    purpose: textIn(value, "purpose"),
    installHint: textIn(value, "installHint"),
    required: member(value, "required") !== false,
  };
}

/** The names of the required variables the Gateway found absent. */
export function missingEnv(result: Pick<ToolHealthResult, "env">): string[] {
  return result.env.filter((env) => env.required && !env.present).map((env) => env.name);
}

/** The Gateway's toolbox health answer; missing parts read as empty. */
export function gatewayToolboxHealth(answer: unknown): ToolboxHealthAnswer {
  const groups = member(answer, "groups");
  return {
    toolboxDir: textIn(answer, "toolboxDir"),
    vornixToolbox: listIn(groups, "vornixToolbox").map(toolHealthResult),
    externalCli: listIn(groups, "externalCli").map(toolHealthResult),
  };
}
