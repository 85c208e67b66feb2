// What the commands may reach of the running host besides the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornix {

// The status-bar item's two changing menu entries. Only the windowed host has one.
class StatusBarPort {
 public:
  virtual ~StatusBarPort() = default;
  // Each returns the shell's error text on failure.
  virtual std::optional<std::string> set_sync_status_text(std::string_view label) = 0;
  virtual std::optional<std::string> set_sync_now_enabled(bool enabled) = 0;
};

struct HostContext {
  StatusBarPort* status_bar = nullptr;  // null in processes without a status-bar item
};

}  // namespace vornix
