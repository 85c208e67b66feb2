// What the commands may reach of the running host besides the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vornix {

// The status-bar item's two changing menu entries. Only the windowed host has one.
class StatusBarPort {
 public:
  virtual ~StatusBarPort() = default;
  // Each returns the shell's error text on failure.
  virtual std::optional<std::string> set_sync_status_text(std::string_view label) = 0;
  virtual std::optional<std::string> set_sync_now_enabled(bool enabled) = 0;
};

// The running app itself: events to its page and its end. Only the windowed host has one.
class AppPort {
 public:
  virtual ~AppPort() = default;
  // Delivers a host event to the page. Callable from any thread.
  virtual void emit_event(std::string_view event, const Json& payload) = 0;
  // Ends the main loop; the process exits with code 0. Callable from any thread.
  virtual void quit() = 0;
};

struct HostContext {
  StatusBarPort* status_bar = nullptr;  // null in processes without a status-bar item
  AppPort* app = nullptr;               // null in processes without a window
};

}  // namespace vornix
