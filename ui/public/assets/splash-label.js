// The splash's label in the stored display language: the interface is not loaded
// yet. A file of its own, so the page's Content-Security-Policy allows no inline script.
/* global document, window, navigator */
(function () {
  var language = "system";
  try {
    language = JSON.parse(window.localStorage.getItem("vornix.settings") || "{}").language || "system";
  } catch {
    // Storage may be unavailable; the system language decides.
  }
  var first = (navigator.languages && navigator.languages[0]) || navigator.language || "";
  if (language === "zh-CN" || (language === "system" && first.toLowerCase().indexOf("zh") === 0)) {
    document.querySelector("[data-boot-splash] [role=progressbar]").setAttribute("aria-label", "加载中");
  }
})();
