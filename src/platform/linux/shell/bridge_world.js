// The host's half of the command bridge, run in the app's own script world of the top frame only.
// The command handler exists in this world alone, so no other frame can reach the host. The page
// talks to this script through DOM events, which all script worlds of a frame share, with text
// details only:
//   "vornix:host"    cancelable, no detail: cancelled here, which tells the page a host is there.
//   "vornix:call"    cancelable, detail "ID\nCALL" with CALL the call as JSON text: cancelled here
//                    when taken; the answer follows as
//   "vornix:answer"  detail "ID\n1\nJSON" (the result as JSON text) or "ID\n0\nTEXT" (the error).
// A call goes first to the host's direct channel when the web process has one
// (vornixDirectCall) and no call sent the message way is still waiting for its answer: the host
// answers there, before the "vornix:call" event ends, what it can answer at once, and gives the
// rest back to the message path, so answers keep the order of the calls.
/* global vornixDirectCall -- set in this world by the web process's extension */
(() => {
  const handler = window.webkit.messageHandlers.vornix;
  let waiting = 0;
  const answer = (detail) => document.dispatchEvent(new CustomEvent("vornix:answer", { detail }));
  document.addEventListener("vornix:host", (event) => event.preventDefault());
  document.addEventListener("vornix:call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    if (cut <= 0) return;
    event.preventDefault();
    const id = detail.slice(0, cut);
    const call = detail.slice(cut + 1);
    if (waiting === 0 && typeof vornixDirectCall === "function") {
      const answered = vornixDirectCall(call);
      if (typeof answered === "string") {
        answer(`${id}\n${answered}`);
        return;
      }
    }
    waiting += 1;
    handler.postMessage(call).then(
      (result) => {
        waiting -= 1;
        answer(`${id}\n1\n${result}`);
      },
      (error) => {
        waiting -= 1;
        answer(`${id}\n0\n${typeof error?.message === "string" ? error.message : String(error)}`);
      },
    );
  });
})();
