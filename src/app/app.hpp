// The running host: window, status-bar item, command dispatcher and sync-now timer.
#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace vornix::app {

// How often the page is asked to sync ("vornix://sync-now") while the app runs; the first
// time one period after the start.
inline constexpr std::chrono::seconds kSyncNowPeriod{1800};

struct StartOptions {
  bool window_visible = true;
  bool automation = false;  // test builds only
  std::chrono::milliseconds sync_now_period = kSyncNowPeriod;
};

// Builds everything, runs the main loop, and returns the exit code. Startup failures come
// back as the shell's error text.
std::expected<int, std::string> run(const StartOptions& options);

}  // namespace vornix::app
