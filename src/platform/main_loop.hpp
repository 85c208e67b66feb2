// The main loop's side of threads and time (GLib's default main context, which the GTK shell
// runs): hand-offs from other threads and repeating timers. Both run their work on the
// thread that runs the loop.
#pragma once

#include <chrono>
#include <functional>

namespace vornix::platform {

// Runs `task` on the main loop thread. Safe to call from any thread.
void post_to_main(std::function<void()> task);

// Calls `tick` on the main loop every `period`, the first time one period from now, until
// it returns false. A period of whole seconds uses the loop's second-granularity timer, which
// lets the system wake up for several timers at once.
void repeat_on_main_loop(std::chrono::milliseconds period, std::function<bool()> tick);

}  // namespace vornix::platform
