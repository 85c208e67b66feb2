// The status-bar item and its menu, as the host builds them.
#pragma once

#include <array>
#include <string_view>

namespace vornix::status_menu {

inline constexpr std::string_view kItemId = "vornix-workflow-status-bar";
inline constexpr std::string_view kTooltip = "Vornix Workflow";

inline constexpr std::string_view kOpenId = "status-bar-open";
inline constexpr std::string_view kSyncStatusId = "status-bar-sync-status";
inline constexpr std::string_view kSyncNowId = "status-bar-sync-now";
inline constexpr std::string_view kQuitId = "status-bar-quit";

struct Entry {
  std::string_view id;  // empty for the separator
  std::string_view text;
  bool enabled;
};

// Menu entries in order. The sync line stays disabled forever; only its text changes.
inline constexpr std::array<Entry, 5> kEntries{{
    {kOpenId, "Open Vornix Workflow", true},
    {kSyncStatusId, "Sync: Starting...", false},
    {kSyncNowId, "Sync now", false},
    {"", "", false},
    {kQuitId, "Quit Vornix Workflow", true},
}};

enum class Action { ShowWindow, EmitSyncNow, Quit, None };

constexpr Action action_for(std::string_view id) {
  if (id == kOpenId) return Action::ShowWindow;
  if (id == kSyncNowId) return Action::EmitSyncNow;
  if (id == kQuitId) return Action::Quit;
  return Action::None;
}

}  // namespace vornix::status_menu
