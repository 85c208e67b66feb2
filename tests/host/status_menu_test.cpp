// The status-bar menu as the host builds it and what each entry does.
#include <gtest/gtest.h>

#include "core/status_menu.hpp"

namespace vornix::status_menu {
namespace {

TEST(StatusMenu, EntriesAppearInOrderWithTheirInitialState) {
  struct Expected {
    std::string_view id, text;
    bool enabled;
  };
  const Expected expected[] = {
      {"status-bar-open", "Open Vornix Workflow", true}, {"status-bar-sync-status", "Sync: Starting...", false},
      {"status-bar-sync-now", "Sync now", false},        {"", "", false},
      {"status-bar-quit", "Quit Vornix Workflow", true},
  };
  // This has to stop the test on a mismatch, because the loop below runs to the size of `kEntries`
  // and would read past `expected` if the menu had more entries.
  ASSERT_EQ(kEntries.size(), std::size(expected));
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    // Adds the index to failure messages, which helps with the fourth entry, whose id and text are
    // empty.
    SCOPED_TRACE(i);
    EXPECT_EQ(kEntries[i].id, expected[i].id);
    EXPECT_EQ(kEntries[i].text, expected[i].text);
    EXPECT_EQ(kEntries[i].enabled, expected[i].enabled);
  }
  EXPECT_EQ(kItemId, "vornix-workflow-status-bar");
  EXPECT_EQ(kTooltip, "Vornix Workflow");
}

TEST(StatusMenu, OnlyOpenSyncNowAndQuitAct) {
  EXPECT_EQ(action_for("status-bar-open"), Action::ShowWindow);
  EXPECT_EQ(action_for("status-bar-sync-now"), Action::EmitSyncNow);
  EXPECT_EQ(action_for("status-bar-quit"), Action::Quit);
  // This id belongs to a menu entry, yet it gives the same answer as an unknown id.
  EXPECT_EQ(action_for("status-bar-sync-status"), Action::None);
  EXPECT_EQ(action_for("anything-else"), Action::None);
}

}  // namespace
}  // namespace vornix::status_menu
