import { describe, expect, it } from "vitest";
import { APP_IDENTIFIER, BuildConfigError, PRODUCT_NAME, readBuildConfig, type BuildEnv } from "./config";

describe("build settings", () => {
  it("an empty environment gives the shipped defaults: a release build with the demo off", () => {
    expect(readBuildConfig({})).toEqual({
      productName: "Vornix Workflow",
      appIdentifier: "com.vornixlabs.workflow",
      appVersion: "0.1.10",
      hubBaseUrl: "https://hub.vornixlabs.com/api/v1",
      updatePublicKey: "",
      demo: false,
      mcpPage: false,
      demoEmail: "demo@vornixlabs.com",
      demoPassword: "demoflow426",
    });
    expect([PRODUCT_NAME, APP_IDENTIFIER]).toEqual(["Vornix Workflow", "com.vornixlabs.workflow"]);
  });

  it.each<{ name: string; env: BuildEnv; expected: Record<string, unknown> }>([
    { name: "demo off", env: { VITE_DEMO: "0" }, expected: { demo: false } },
    { name: "demo on", env: { VITE_DEMO: "1" }, expected: { demo: true } },
    { name: "empty demo switch in a release build", env: { VITE_DEMO: "", DEV: false }, expected: { demo: false } },
    { name: "absent demo switch in a development build", env: { DEV: true }, expected: { demo: true } },
    { name: "empty demo switch in a development build", env: { VITE_DEMO: "", DEV: true }, expected: { demo: true } },
    { name: "demo off in a development build", env: { VITE_DEMO: "0", DEV: true }, expected: { demo: false } },
    { name: "MCP page on", env: { VITE_MCP_PAGE: "1" }, expected: { mcpPage: true } },
    { name: "MCP page off", env: { VITE_MCP_PAGE: " 0 " }, expected: { mcpPage: false } },
    {
      name: "hub URL with a trailing slash",
      env: { VITE_HUB_BASE_URL: "https://hub.example.com/api/v1/" },
      expected: { hubBaseUrl: "https://hub.example.com/api/v1" },
    },
    {
      name: "hub URL below a prefix",
      env: { VITE_HUB_BASE_URL: "https://example.com/vornix/api/v1" },
      expected: { hubBaseUrl: "https://example.com/vornix/api/v1" },
    },
    {
      name: "loopback test hub over plain HTTP",
      env: { VITE_HUB_BASE_URL: "http://127.0.0.1:8123/api/v1" },
      expected: { hubBaseUrl: "http://127.0.0.1:8123/api/v1" },
    },
    {
      name: "update key",
      env: { VITE_UPDATE_PUBKEY: "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWdu==" },
      expected: { updatePublicKey: "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWdu==" },
    },
    { name: "version", env: { VITE_APP_VERSION: "0.2.0" }, expected: { appVersion: "0.2.0" } },
    {
      name: "demo credentials",
      env: { VITE_DEMO_EMAIL: "a@b.c", VITE_DEMO_PASSWORD: "pw" },
      expected: { demoEmail: "a@b.c", demoPassword: "pw" },
    },
  ])("reads $name", ({ env, expected }) => {
    expect(readBuildConfig(env)).toMatchObject(expected);
  });

  it.each<{ name: string; env: BuildEnv; message: string }>([
    {
      name: "a switch that is neither 1 nor 0",
      env: { VITE_DEMO: "yes" },
      message: 'VITE_DEMO must be "1" or "0", got "yes".',
    },
    {
      name: "an MCP switch of true",
      env: { VITE_MCP_PAGE: "true" },
      message: 'VITE_MCP_PAGE must be "1" or "0", got "true".',
    },
    {
      name: "a hub that is not a URL",
      env: { VITE_HUB_BASE_URL: "hub.example.com" },
      message: 'VITE_HUB_BASE_URL is not a URL: "hub.example.com".',
    },
    {
      name: "a remote hub over plain HTTP",
      env: { VITE_HUB_BASE_URL: "http://hub.example.com/api/v1" },
      message: 'VITE_HUB_BASE_URL must be an HTTPS URL, got "http://hub.example.com/api/v1".',
    },
    {
      name: "a hub without /api/v1",
      env: { VITE_HUB_BASE_URL: "https://hub.example.com/" },
      message: 'VITE_HUB_BASE_URL must end with /api/v1, got "https://hub.example.com/".',
    },
    {
      name: "a hub URL with credentials",
      env: { VITE_HUB_BASE_URL: "https://u:p@hub.example.com/api/v1" },
      message: "VITE_HUB_BASE_URL must not carry credentials, a query or a fragment.",
    },
    {
      name: "an update key that is not Base64",
      env: { VITE_UPDATE_PUBKEY: "not base64!" },
      message: "VITE_UPDATE_PUBKEY must be the Base64 text of a minisign public key file.",
    },
  ])("refuses $name", ({ env, message }) => {
    expect(() => readBuildConfig(env)).toThrow(new BuildConfigError(message));
  });
});
