// The running host: window, status-bar item, command dispatcher and sync-now timer.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bridge/dispatcher.hpp"
#include "core/sync_timer.hpp"
#include "platform/shell.hpp"

namespace vornix::app {

struct StartOptions {
  bool window_visible = true;
  bool automation = false;  // test builds only
  std::chrono::milliseconds sync_now_period = kSyncNowPeriod;
};

// Builds everything, runs the main loop, and returns the exit code. Startup failures come
// back as the shell's error text.
std::expected<int, std::string> run(const StartOptions& options);

}  // namespace vornix::app
