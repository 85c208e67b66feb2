// The host's bridge script (the one the window injects into its bridge world), for pages that run
// without the host: unit tests in jsdom and Chromium tests on the demo build.
import bridgeWorldScript from "../../src/platform/linux/shell/bridge_world.js?raw";

export const BRIDGE_WORLD_SCRIPT: string = bridgeWorldScript;

/**
 * A page script that puts the host's contract around a stand-in handler already installed as
 * `window.webkit.messageHandlers.vornix` (one that takes call objects and answers with values),
 * then runs the host's bridge script over it, as the window does.
 */
export const STAND_IN_BRIDGE = `(() => {
  const standIn = window.webkit.messageHandlers.vornix;
  window.webkit = { messageHandlers: { vornix: {
    postMessage: async (text) => JSON.stringify((await standIn.postMessage(JSON.parse(text))) ?? null),
  } } };
})();
${BRIDGE_WORLD_SCRIPT}`;
