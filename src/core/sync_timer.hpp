// The periodic "vornix://sync-now" timer.
#pragma once

#include <chrono>
#include <functional>

namespace vornix {

inline constexpr std::chrono::seconds kSyncNowPeriod{1800};

// Starts one detached thread that sleeps `period`, then calls `emit`, forever. The first
// emit comes one period after the start. When `emit` reports failure the thread ends.
void start_sync_now_timer(std::chrono::milliseconds period, std::function<bool()> emit);

}  // namespace vornix
