// Vornix Workflow desktop host.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/app.hpp"

int main(int argc, char** argv) {
  vornix::app::StartOptions options;
  // The login autostart entry starts the app with its window hidden; nothing else is read.
  if (argc == 2 && std::strcmp(argv[1], "--hidden") == 0) options.window_visible = false;
#ifdef VORNIX_TEST_SYNC_NOW_PERIOD_MS
  // Test builds only: a short sync-now period so the timer can be observed.
  options.sync_now_period = std::chrono::milliseconds(VORNIX_TEST_SYNC_NOW_PERIOD_MS);
#endif
#ifdef VORNIX_TEST_AUTOMATION
  // Test builds only: WebKitWebDriver starts the app with --automation.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
#endif
  const auto result = vornix::app::run(options);
  if (!result) std::cerr << "error while running Vornix Workflow App: " << result.error() << std::endl;
  // A quit abandons the commands still running on the dispatcher's workers, and those threads
  // keep using the host, the command tables and the libraries' own state. Ending the process
  // without running static destructors keeps all of it alive until the very end; the only
  // state to flush is our own output (the standard streams share the C streams' buffers).
  (void)std::fflush(nullptr);
  std::quick_exit(result ? *result : 1);
}
