#!/usr/bin/env node
// Adds up the host (CTest JUnit XML) and interface (Vitest JSON) reports into one line:
// "N passed, N failed", after the name of every failed test. Exits 1 when anything failed or a
// report is missing.
import { existsSync, readFileSync } from "node:fs";

const reports = process.argv.slice(2);
let passed = 0;
let failed = 0;
let skipped = 0;
let broken = false;
const failures = [];

for (const path of reports) {
  if (!existsSync(path)) {
    console.error(`test-summary: missing report ${path}`);
    broken = true;
    continue;
  }
  const text = readFileSync(path, "utf8");
  if (path.endsWith(".xml")) {
    for (const match of text.matchAll(/<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g)) {
      const body = match[2] ?? "";
      const status = /status="(\w+)"/.exec(match[0])?.[1];
      if (/<failure\b|<error\b/.test(body) || status === "fail") {
        failed += 1;
        failures.push(`host: ${/name="([^"]*)"/.exec(match[0])?.[1] ?? "?"}`);
      }
      else if (/<skipped\b/.test(body) || status === "notrun" || status === "disabled") skipped += 1;
      else passed += 1;
    }
  } else {
    const report = JSON.parse(text);
    passed += report.numPassedTests ?? 0;
    failed += report.numFailedTests ?? 0;
    skipped += (report.numPendingTests ?? 0) + (report.numTodoTests ?? 0);
    for (const file of report.testResults ?? []) {
      for (const test of file.assertionResults ?? []) {
        if (test.status === "failed") failures.push(`${file.name}: ${test.fullName ?? test.title}`);
      }
    }
    if (report.success === false && (report.numFailedTests ?? 0) === 0) broken = true;
  }
}

for (const failure of failures) console.log(`FAILED ${failure}`);
console.log(`${passed} passed, ${failed} failed` + (skipped ? `, ${skipped} skipped` : ""));
process.exit(failed > 0 || broken ? 1 : 0);
