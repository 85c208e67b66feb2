/*
 * Calls a function repeatedly on its own thread, which owns that function until it ends.
 */
#include "core/sync_timer.hpp"

#include <thread>

namespace vornix {

void start_sync_now_timer(std::chrono::milliseconds period, std::function<bool()> emit) {
  std::thread([period, emit = std::move(emit)] {
    for (;;) {
      std::this_thread::sleep_for(period);
      if (!emit()) return;
    }
  }).detach();
}

}  // namespace vornix
