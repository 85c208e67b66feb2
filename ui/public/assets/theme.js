// Runs before the interface's first module: the page always starts in the light theme, and a
// theme preference stored by earlier versions is deleted. A file of its own rather than an
// inline script, so the page's Content-Security-Policy needs to allow no inline script.
/* global document, window */
document.documentElement.dataset.theme = "light";
try {
  window.localStorage.removeItem("vornix.theme");
} catch {
  // Storage may be unavailable; the attribute above is what the page reads.
}
