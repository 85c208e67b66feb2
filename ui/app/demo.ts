/**
 * The page's demo: one demo hub (its transport for the hub client and its
 * downloads for the artifact downloader, so signed links verify against the
 * hub that signed them) and the in-page demo backend. Everything is loaded on
 * first use, so builds without the demo never run its code. Only the
 * composition root hands these out; no service imports the demo.
 */

import type { HubFetch } from "../hub/hubClient";
import { once } from "../lib/async";
import type { LocalBackendAdapter } from "../local/types";
import type { DownloadProgress } from "../release/artifacts";

const pageDemoHub = once(async () => (await import("../demo/demoHub")).createDemoHub());

const pageDemoTransport = once(async () => {
  const [{ createDemoTransport }, hub] = await Promise.all([import("../demo/demoTransport"), pageDemoHub()]);
  return createDemoTransport((request) => hub.handle(request));
});

/** The hub client's transport with the demo switch on: the page's demo hub after the demo delay. */
export const demoHubTransport: HubFetch = async (request) => (await pageDemoTransport())(request);

/** The artifact download of the page's demo hub ("mock://file/…" links and its signed artifact URLs). */
export async function demoHubDownload(url: string, onProgress?: DownloadProgress): Promise<Uint8Array> {
  return (await pageDemoHub()).download(url, onProgress);
}

/** The in-page demo backend ("browser"). */
export async function demoBackend(): Promise<LocalBackendAdapter> {
  return (await import("../demo/demoBackend")).createDemoBackend();
}
