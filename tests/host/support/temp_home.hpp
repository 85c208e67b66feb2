// A test fixture with a private home folder: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point
// into a fresh temporary folder, and commands run through the real dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge/dispatcher.hpp"
#include "commands/command_table.hpp"
#include "support/scoped_env.hpp"

namespace vornix::test {

class TempHomeTest : public ::testing::Test {
 protected:
  TempHomeTest() {
    env_.set("HOME", home().string());
    env_.set("XDG_DATA_HOME", (home() / ".local/share").string());
    env_.unset("XDG_CONFIG_HOME");
  }

  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path data_dir() const { return home() / ".local/share/com.vornixlabs.workflow"; }
  // "HOME=…" and "XDG_DATA_HOME=…" for a child process.
  std::vector<std::string> child_env() const {
    return {"HOME=" + home().string(), "XDG_DATA_HOME=" + (home() / ".local/share").string()};
  }

  CommandResult call(std::string_view name, const Json& arguments = Json::object()) {
    return dispatcher_.call_and_wait(name, arguments);
  }

  TempDir dir_;
  ScopedEnv env_;
  HostContext host_;
  Dispatcher dispatcher_{commands::command_table(), host_, [](std::function<void()> task) { task(); }};
};

}  // namespace vornix::test
