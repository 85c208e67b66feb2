// The host's half of the command bridge, run in the app's own script world of the top frame only.
// The command handler exists in this world alone, so no other frame can reach the host. The page
// talks to this script through DOM events, which all script worlds of a frame share, with text
// details only:
//   "vornix:host"    cancelable, no detail: cancelled here, which tells the page a host is there.
//   "vornix:call"    cancelable, detail "ID\nCALL" with CALL the call as JSON text: cancelled here
//                    when taken; the answer follows as
//   "vornix:answer"  detail "ID\n1\nJSON" (the result as JSON text) or "ID\n0\nTEXT" (the error).
(() => {
  const handler = window.webkit.messageHandlers.vornix;
  const answer = (detail) => document.dispatchEvent(new CustomEvent("vornix:answer", { detail }));
  document.addEventListener("vornix:host", (event) => event.preventDefault());
  document.addEventListener("vornix:call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    if (cut <= 0) return;
    event.preventDefault();
    const id = detail.slice(0, cut);
    handler.postMessage(detail.slice(cut + 1)).then(
      (result) => answer(`${id}\n1\n${result}`),
      (error) => answer(`${id}\n0\n${typeof error?.message === "string" ? error.message : String(error)}`),
    );
  });
})();
