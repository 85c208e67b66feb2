// @vitest-environment node
import { describe, expect, it } from "vitest";
import { coerceFlag, coerceText, gatewayToolboxHealth } from "./gatewayAnswers";
import { GatewayError } from "./gatewayRequest";

describe("Gateway answer coercions", () => {
  const flags: [unknown, boolean | "error"][] = [
    [true, true],
    [false, false],
    [{ exists: true }, true],
    [{ exists: false, writable: true }, false],
    [{ writable: true }, true],
    [{ writable: false }, false],
    ["true", "error"],
    [null, "error"],
    [{}, "error"],
  ];
  it.each(flags)("flag %j", (answer, expected) => {
    if (expected === "error") expect(() => coerceFlag(answer)).toThrow(GatewayError);
    else expect(coerceFlag(answer)).toBe(expected);
  });

  const texts: [unknown, "text" | "sha256", string | null | "error"][] = [
    ["hello", "text", "hello"],
    [null, "text", null],
    [{ text: "wrapped" }, "text", "wrapped"],
    [{ text: null }, "text", null],
    [{ sha256: "ab" }, "sha256", "ab"],
    [{ sha256: 5 }, "sha256", "error"],
    [42, "text", "error"],
  ];
  it.each(texts)("text %j under %s", (answer, key, expected) => {
    if (expected === "error") expect(() => coerceText(answer, key)).toThrow(GatewayError);
    else expect(coerceText(answer, key)).toBe(expected);
  });
});

describe("the Gateway's toolbox health answer", () => {
  it("reads each result's members and leaves what is missing or of the wrong type empty", () => {
    const answer = gatewayToolboxHealth({
      toolboxDir: "/t",
      groups: {
        vornixToolbox: [
          {
            slug: "core:search",
            command: "search",
            commandPath: "",
            status: "ready",
            env: [{ name: "KEY", required: true }],
            purpose: "Search the web.",
            installHint: "brew install search",
            required: false,
          },
          { slug: 7, required: "no" },
        ],
      },
    });
    expect(answer).toEqual({
      toolboxDir: "/t",
      vornixToolbox: [
        {
          group: "",
          slug: "core:search",
          command: "search",
          commandPath: null,
          status: "ready",
          message: "",
          env: [{ name: "KEY", required: true, present: false }],
          purpose: "Search the web.",
          installHint: "brew install search",
          required: false,
        },
        {
          group: "",
          slug: "",
          command: "",
          commandPath: null,
          status: "",
          message: "",
          env: [],
          purpose: "",
          installHint: "",
          required: true,
        },
      ],
      externalCli: [],
    });
    expect(gatewayToolboxHealth(null)).toEqual({ toolboxDir: "", vornixToolbox: [], externalCli: [] });
  });
});
