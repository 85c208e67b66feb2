#include <glib.h>

#include "platform/main_loop.hpp"

namespace vornix::platform {
namespace {

// The callback a GLib source owns: it keeps the source while it answers true, and is
// deleted when the source goes.
using Tick = std::function<bool()>;

gboolean run_tick(gpointer data) { return (*static_cast<Tick*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }
void delete_tick(gpointer data) { delete static_cast<Tick*>(data); }

}  // namespace

void post_to_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_tick, new Tick([task = std::move(task)] {
                    task();
                    return false;
                  }),
                  delete_tick);
}

void repeat_on_main_loop(std::chrono::milliseconds period, std::function<bool()> tick) {
  auto* owned = new Tick(std::move(tick));
  if (period.count() > 0 && period.count() % 1000 == 0) {
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(period.count() / 1000), run_tick, owned,
                               delete_tick);
  } else {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(period.count()), run_tick, owned, delete_tick);
  }
}

}  // namespace vornix::platform
