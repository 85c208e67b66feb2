import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HOST_UNAVAILABLE_MESSAGE, invoke, isHost } from "./bridge";
import { HOST_EVENT_NAME, listen } from "./events";
import { BRIDGE_WORLD_SCRIPT } from "../../tests/support/hostStandIn";
import { HostError } from "./hostError";

// The WebKit message handler only exists inside the desktop host, in a script
// world the page cannot enter. Here a stand-in with the same contract (the call
// as JSON text in; the result's JSON text out, or a rejection with the host's
// text) sits behind the host's own bridge script, run as the window runs it.
type PostMessage = (call: unknown) => Promise<unknown>;

let removeBridge: () => void = () => undefined;

function installHost(answer: PostMessage): ReturnType<typeof vi.fn<PostMessage>> {
  const handler = vi.fn<PostMessage>(answer);
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: { vornix: { postMessage: (text: string) => handler(JSON.parse(text)) } },
  };
  const added: [string, EventListener][] = [];
  const add = document.addEventListener.bind(document);
  const spy = vi.spyOn(document, "addEventListener").mockImplementation((type, listener, options) => {
    added.push([type, listener as EventListener]);
    add(type, listener, options);
  });
  new Function(BRIDGE_WORLD_SCRIPT)();
  spy.mockRestore();
  removeBridge = () => {
    for (const [type, listener] of added) document.removeEventListener(type, listener);
  };
  return handler;
}

interface SentRequest {
  url: string;
  method: string | undefined;
  body: Uint8Array;
}

/** Replaces fetch with one that records the request and answers with `answer`. */
function installSchemeAnswer(answer: () => Response | Promise<Response>): SentRequest[] {
  const sent: SentRequest[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const body = init?.body instanceof Uint8Array ? init.body : new Uint8Array(0);
      sent.push({ url: String(input), method: init?.method, body: new Uint8Array(body) });
      return answer();
    }),
  );
  return sent;
}

function jsonResponse(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
}

function framed(jsonText: string, bytes: number[]): number[] {
  return [...new TextEncoder().encode(jsonText), 0x0a, ...bytes];
}

function uninstallHost(): void {
  removeBridge();
  removeBridge = () => undefined;
  delete (window as unknown as { webkit?: unknown }).webkit;
}

beforeEach(uninstallHost);

afterEach(() => {
  uninstallHost();
  vi.unstubAllGlobals();
});

describe("host detection", () => {
  it("is true exactly when the host's bridge script answers, not for a handler in the page's own world", () => {
    expect(isHost()).toBe(false);
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: { vornix: { postMessage: async () => "null" } },
    };
    expect(isHost()).toBe(false);
    installHost(async () => "null");
    expect(isHost()).toBe(true);
  });

  it("invoke outside the host rejects with the host-unavailable message and sends nothing", async () => {
    const sent = installSchemeAnswer(() => jsonResponse({ ok: null }));
    await expect(invoke("sync_entry")).rejects.toThrow(new Error(HOST_UNAVAILABLE_MESSAGE));
    await expect(invoke("fs_atomic_write", { contents: new Uint8Array([1]) })).rejects.toThrow(
      HOST_UNAVAILABLE_MESSAGE,
    );
    expect(sent).toHaveLength(0);
  });
});

describe("JSON commands through the message handler", () => {
  const TEXT = "sync orchestration runs in the TypeScript engine via fs/version_store commands";
  it.each([
    { name: "text result", hostAnswer: JSON.stringify(TEXT), expected: TEXT },
    { name: "text that looks like JSON stays text", hostAnswer: JSON.stringify('{"a":1}'), expected: '{"a":1}' },
    { name: "text with newlines", hostAnswer: JSON.stringify("a\nb\n"), expected: "a\nb\n" },
    { name: "null result", hostAnswer: "null", expected: null },
    { name: "false stays false", hostAnswer: "false", expected: false },
    { name: "zero stays zero", hostAnswer: "0", expected: 0 },
    {
      name: "object result",
      hostAnswer: JSON.stringify({ supported: true, enabled: false, needsRepair: false }),
      expected: { supported: true, enabled: false, needsRepair: false },
    },
    { name: "array result", hostAnswer: '[{"workflowSlug":"a"}]', expected: [{ workflowSlug: "a" }] },
  ])("resolves with the host's answer: $name", async ({ hostAnswer, expected }) => {
    const handler = installHost(async () => hostAnswer);
    await expect(invoke("version_store_list")).resolves.toEqual(expected);
    expect(handler).toHaveBeenCalledWith({ command: "version_store_list", args: {} });
  });

  it("answers calls in flight together, each with its own answer", async () => {
    const gates = new Map<string, (text: string) => void>();
    installHost((call) => new Promise((resolve) => gates.set((call as { command: string }).command, resolve)));
    const first = invoke("first");
    const second = invoke("second");
    gates.get("second")!('"two"');
    gates.get("first")!('"one"');
    await expect(Promise.all([first, second])).resolves.toEqual(["one", "two"]);
  });

  it("rejects an answer that is not JSON text, naming the command", async () => {
    installHost(async () => "{not json");
    await expect(invoke("version_store_list")).rejects.toThrow(
      new Error("The desktop host answered version_store_list with text that is not JSON."),
    );
  });

  it.each([
    {
      name: "Error with a code prefix",
      rejection: new Error("CUSTOMER_FILE_CHANGED: AGENTS.md was changed."),
      expected: "CUSTOMER_FILE_CHANGED: AGENTS.md was changed.",
      code: "CUSTOMER_FILE_CHANGED",
    },
    {
      name: "Error with an os error",
      rejection: new Error("Could not install the LaunchAgent: Permission denied (os error 13)"),
      expected: "Could not install the LaunchAgent: Permission denied (os error 13)",
      code: null,
    },
    {
      name: "bare string",
      rejection: "Unknown command project_fs_remove.",
      expected: "Unknown command project_fs_remove.",
      code: null,
    },
    {
      name: "text with surrounding white space and a newline",
      rejection: new Error("  two\nlines  "),
      expected: "  two\nlines  ",
      code: null,
    },
    { name: "empty text", rejection: new Error(""), expected: "", code: null },
    {
      name: "a code without its separating space",
      rejection: "FILE_PRECONDITION_FAILED:expected",
      expected: "FILE_PRECONDITION_FAILED:expected",
      code: null,
    },
    { name: "a lower-case prefix", rejection: "note: not a code", expected: "note: not a code", code: null },
  ])("rejects with the host's error text unchanged: $name", async ({ rejection, expected, code }) => {
    installHost(async () => {
      throw rejection;
    });
    const error = await invoke("fs_remove", { path: "/x" }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(HostError);
    expect(error).toMatchObject({ message: expected, code });
  });

  it.each([
    {
      name: "text, boolean, null and nested record",
      args: { label: "Synced", syncEnabled: true, fileMode: null, record: { a: [1, 2] } },
      posted: { label: "Synced", syncEnabled: true, fileMode: null, record: { a: [1, 2] } },
    },
    { name: "undefined members are left out", args: { key: "k", value: undefined }, posted: { key: "k" } },
    {
      name: "number arrays stay JSON arrays",
      args: { targetPath: "/t", contents: [0, 10, 255] },
      posted: { targetPath: "/t", contents: [0, 10, 255] },
    },
  ])("posts arguments as plain JSON: $name", async ({ args, posted }) => {
    const handler = installHost(async () => null);
    const sent = installSchemeAnswer(() => jsonResponse({ ok: null }));
    await invoke("any_command", args);
    expect(handler).toHaveBeenCalledWith({ command: "any_command", args: posted });
    expect(sent).toHaveLength(0);
  });

  it("refuses arguments that are not JSON without calling the host", async () => {
    const handler = installHost(async () => null);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(invoke("version_store_put", { record: cyclic })).rejects.toThrow(/cannot be sent to the desktop host/);
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("JSON commands through the host's direct channel", () => {
  // The web process's extension puts vornixDirectCall into the bridge world: the answer frame's
  // text ("1\nJSON" or "0\nTEXT") for what the host answers at once, null for the rest.
  function installDirect(answer: (call: { command: string }) => string | null): ReturnType<typeof vi.fn> {
    const direct = vi.fn((text: string) => answer(JSON.parse(text) as { command: string }));
    vi.stubGlobal("vornixDirectCall", direct);
    return direct;
  }

  it("takes the host's answer at once, or the message path when the host gives the call back", async () => {
    const handler = installHost(async () => '"by message"');
    const direct = installDirect(({ command }) =>
      command === "fs_exists" ? "1\ntrue" : command === "fs_refused" ? "0\nCould not look." : null,
    );
    await expect(invoke("fs_exists", { path: "/a" })).resolves.toBe(true);
    await expect(invoke("fs_refused")).rejects.toMatchObject({ message: "Could not look." });
    await expect(invoke("version_store_list")).resolves.toBe("by message");
    expect(direct.mock.calls.map(([text]) => text)).toEqual([
      '{"command":"fs_exists","args":{"path":"/a"}}',
      '{"command":"fs_refused","args":{}}',
      '{"command":"version_store_list","args":{}}',
    ]);
    expect(handler.mock.calls).toEqual([[{ command: "version_store_list", args: {} }]]);
  });

  it("keeps the order of answers: nothing goes direct while a call on the message path waits", async () => {
    const gates: (() => void)[] = [];
    const handler = installHost(
      (call) =>
        new Promise((resolve) => gates.push(() => resolve(JSON.stringify((call as { command: string }).command)))),
    );
    const direct = installDirect(({ command }) => (command === "fs_exists" ? '1\n"direct"' : null));
    const order: unknown[] = [];
    const calls = [invoke("version_store_list"), invoke("fs_exists", { path: "/a" })].map((call) =>
      call.then((value) => order.push(value)),
    );
    expect(direct).toHaveBeenCalledTimes(1); // the first, given back; the second waits its turn
    expect(handler).toHaveBeenCalledTimes(2);
    for (const open of gates) open();
    await Promise.all(calls);
    expect(order).toEqual(["version_store_list", "fs_exists"]);
    // Every answer in: direct again.
    await expect(invoke("fs_exists", { path: "/b" })).resolves.toBe("direct");
    expect(direct).toHaveBeenCalledTimes(2);
    expect(handler).toHaveBeenCalledTimes(2);
  });
});

describe("byte arguments through the app scheme", () => {
  const base = new Uint8Array([9, 0, 10, 255, 13, 7]);
  it.each([
    {
      name: "Uint8Array",
      command: "fs_atomic_write",
      args: { targetPath: "/home/u/a.txt", contents: new Uint8Array([0, 10, 255]), fileMode: null },
      url: "app://localhost/__vornix/invoke/fs_atomic_write?bytes=contents",
      body: framed('{"targetPath":"/home/u/a.txt","fileMode":null}', [0, 10, 255]),
    },
    {
      name: "ArrayBuffer",
      command: "fs_atomic_write",
      args: { contents: new Uint8Array([1, 2, 3]).buffer, targetPath: "/t" },
      url: "app://localhost/__vornix/invoke/fs_atomic_write?bytes=contents",
      body: framed('{"targetPath":"/t"}', [1, 2, 3]),
    },
    {
      name: "view into a larger buffer sends only the view",
      command: "fs_atomic_write",
      args: { targetPath: "/t", contents: base.subarray(1, 4) },
      url: "app://localhost/__vornix/invoke/fs_atomic_write?bytes=contents",
      body: framed('{"targetPath":"/t"}', [0, 10, 255]),
    },
    {
      name: "empty bytes",
      command: "fs_atomic_write",
      args: { targetPath: "/t", contents: new Uint8Array(0) },
      url: "app://localhost/__vornix/invoke/fs_atomic_write?bytes=contents",
      body: framed('{"targetPath":"/t"}', []),
    },
    {
      name: "non-ASCII text and a newline inside a JSON string",
      command: "project_fs_atomic_write",
      args: { projectsRoot: "~/Projekte", targetPath: "Ünïcode\nname 项目", contents: new Uint8Array([10]) },
      url: "app://localhost/__vornix/invoke/project_fs_atomic_write?bytes=contents",
      body: framed('{"projectsRoot":"~/Projekte","targetPath":"Ünïcode\\nname 项目"}', [10]),
    },
    {
      name: "second byte argument travels as a number array",
      command: "two_blobs",
      args: { first: new Uint8Array([1]), second: new Uint8Array([2, 3]) },
      url: "app://localhost/__vornix/invoke/two_blobs?bytes=first",
      body: framed('{"second":[2,3]}', [1]),
    },
    {
      name: "command and key are URL-encoded",
      command: "odd name/?",
      args: { "odd key&=": new Uint8Array([4]) },
      url: "app://localhost/__vornix/invoke/odd%20name%2F%3F?bytes=odd%20key%26%3D",
      body: framed("{}", [4]),
    },
  ])("posts JSON, a newline and the raw bytes: $name", async ({ command, args, url, body }) => {
    const handler = installHost(async () => null);
    const sent = installSchemeAnswer(() => jsonResponse({ ok: { targetPath: "/t", sizeBytes: 3 } }));
    await expect(invoke(command, args)).resolves.toEqual({ targetPath: "/t", sizeBytes: 3 });
    expect(handler).not.toHaveBeenCalled();
    expect(sent).toHaveLength(1);
    expect(sent[0]?.url).toBe(url);
    expect(sent[0]?.method).toBe("POST");
    expect(Array.from(sent[0]?.body ?? [])).toEqual(body);
  });

  it.each([
    {
      name: "ok with a record",
      answer: () => jsonResponse({ ok: { targetPath: "/t", sizeBytes: 1 } }),
      resolves: { targetPath: "/t", sizeBytes: 1 },
    },
    { name: "ok with null", answer: () => jsonResponse({ ok: null }), resolves: null },
    {
      name: "error text",
      answer: () => jsonResponse({ error: "FILE_PRECONDITION_FAILED: a.md changed on disk." }),
      rejects: "FILE_PRECONDITION_FAILED: a.md changed on disk.",
      code: "FILE_PRECONDITION_FAILED",
    },
    {
      name: "error text on an HTTP failure status",
      answer: () => jsonResponse({ error: "Could not write /t: No space left on device (os error 28)" }, 500),
      rejects: "Could not write /t: No space left on device (os error 28)",
      code: null,
    },
    {
      name: "answer that is not JSON",
      answer: () => new Response("<html>", { status: 404 }),
      rejects: "The desktop host sent an unreadable answer to fs_atomic_write (HTTP 404).",
    },
    {
      name: "JSON without ok or error",
      answer: () => jsonResponse({ result: 1 }),
      rejects: "The desktop host sent an unreadable answer to fs_atomic_write (HTTP 200).",
    },
    {
      name: "transport failure",
      answer: () => Promise.reject(new TypeError("Load failed")),
      rejects: "The desktop host did not answer fs_atomic_write: Load failed",
    },
  ])("reads the scheme answer: $name", async ({ answer, resolves, rejects, code }) => {
    installHost(async () => null);
    installSchemeAnswer(answer);
    const outcome = invoke("fs_atomic_write", { targetPath: "/t", contents: new Uint8Array([1]) });
    if (rejects === undefined) {
      await expect(outcome).resolves.toEqual(resolves);
    } else {
      const error = await outcome.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(Error);
      expect((error as Error).message).toBe(rejects);
      if (code !== undefined) expect(error).toMatchObject({ name: "HostError", code });
    }
  });
});

describe("host events", () => {
  function raise(detail: unknown): void {
    window.dispatchEvent(new CustomEvent(HOST_EVENT_NAME, { detail }));
  }

  it("delivers every event of the name to every listener of that name, and only to them", () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const other: unknown[] = [];
    const stopFirst = listen("vornix://sync-now", (p) => first.push(p));
    const stopSecond = listen("vornix://sync-now", (p) => second.push(p));
    const stopOther = listen("vornix://other", (p) => other.push(p));

    raise({ event: "vornix://sync-now", payload: null });
    raise({ event: "vornix://sync-now" });
    raise({ event: "vornix://other", payload: { n: 1 } });

    expect(first).toEqual([null, null]);
    expect(second).toEqual([null, null]);
    expect(other).toEqual([{ n: 1 }]);
    stopFirst();
    stopSecond();
    stopOther();
  });

  it("unlisten stops only its own listener and is harmless when repeated", () => {
    const kept: unknown[] = [];
    const dropped: unknown[] = [];
    const stopKept = listen("vornix://sync-now", (p) => kept.push(p));
    const stopDropped = listen("vornix://sync-now", (p) => dropped.push(p));

    raise({ event: "vornix://sync-now", payload: 1 });
    stopDropped();
    stopDropped();
    raise({ event: "vornix://sync-now", payload: 2 });

    expect(kept).toEqual([1, 2]);
    expect(dropped).toEqual([1]);
    stopKept();
  });

  it.each([
    { name: "no detail", detail: undefined },
    { name: "detail that is text", detail: "vornix://sync-now" },
    { name: "detail without an event name", detail: { payload: 1 } },
    { name: "event name that is not text", detail: { event: 7 } },
  ])("ignores a malformed host event: $name", ({ detail }) => {
    const received: unknown[] = [];
    const stop = listen("vornix://sync-now", (p) => received.push(p));
    raise(detail);
    expect(received).toEqual([]);
    stop();
  });

  it("a listener that throws does not keep the event from the others", () => {
    const received: unknown[] = [];
    const reported: unknown[] = [];
    const onError = (event: ErrorEvent) => {
      reported.push(event.error);
      event.preventDefault();
    };
    window.addEventListener("error", onError);
    const stopThrowing = listen("vornix://sync-now", () => {
      throw new Error("listener failed");
    });
    const stopQuiet = listen("vornix://sync-now", (p) => received.push(p));

    raise({ event: "vornix://sync-now", payload: null });

    expect(received).toEqual([null]);
    stopThrowing();
    stopQuiet();
    window.removeEventListener("error", onError);
    expect(reported).toHaveLength(1);
  });
});
