// The main loop's timer and hand-off, run on the default GLib main context as the app runs it.
#include "platform/main_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vornix {
namespace {

// The default main context, run until quit() or until `patience` has passed.
class MainLoopRun {
 public:
  MainLoopRun() : loop_(g_main_loop_new(nullptr, FALSE)) {}
  MainLoopRun(const MainLoopRun&) = delete;
  MainLoopRun& operator=(const MainLoopRun&) = delete;
  ~MainLoopRun() { g_main_loop_unref(loop_); }

  // False when the patience ran out first.
  bool run(std::chrono::milliseconds patience) {
    timed_out_ = false;
    const guint guard = g_timeout_add(
        static_cast<guint>(patience.count()),
        [](gpointer data) -> gboolean {
          auto* self = static_cast<MainLoopRun*>(data);
          self->timed_out_ = true;
          self->quit();
          return G_SOURCE_REMOVE;
        },
        this);
    g_main_loop_run(loop_);
    if (!timed_out_) g_source_remove(guard);
    return !timed_out_;
  }
  void quit() { g_main_loop_quit(loop_); }
  // Quits once `delay` has passed.
  void quit_after(std::chrono::milliseconds delay) {
    g_timeout_add(
        static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          static_cast<MainLoopRun*>(data)->quit();
          return G_SOURCE_REMOVE;
        },
        this);
  }

 private:
  GMainLoop* loop_;
  bool timed_out_ = false;
};

TEST(MainLoopTimer, TicksOncePerPeriodAndStopsAfterAFailedTick) {
  MainLoopRun loop;
  int ticks = 0;
  platform::repeat_on_main_loop(std::chrono::milliseconds(40), [&] {
    if (++ticks < 3) return true;
    loop.quit_after(std::chrono::milliseconds(150));  // time enough for a tick that should not come
    return false;
  });
  EXPECT_EQ(ticks, 0);  // nothing at start
  ASSERT_TRUE(loop.run(std::chrono::seconds(2)));
  EXPECT_EQ(ticks, 3);
}

TEST(MainLoopHandOff, TasksFromAnotherThreadRunOnTheLoopThreadInOrder) {
  MainLoopRun loop;
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::vector<int> order;
  bool all_on_loop_thread = true;
  std::thread([&] {
    for (int i = 0; i < 3; ++i) {
      platform::post_to_main([&, i] {
        all_on_loop_thread = all_on_loop_thread && std::this_thread::get_id() == loop_thread;
        order.push_back(i);
        if (order.size() == 3) loop.quit();
      });
    }
  }).join();
  EXPECT_TRUE(order.empty());  // nothing runs before the loop does
  ASSERT_TRUE(loop.run(std::chrono::seconds(2)));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(all_on_loop_thread);
}

}  // namespace
}  // namespace vornix
