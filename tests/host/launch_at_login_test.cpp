// Launch at login: the XDG autostart entry and the macOS LaunchAgent layout of the same file
// work, in a private home.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/autostart.hpp"
#include "support/temp_home.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using platform::LoginItemStatus;

// The space in the folder name matters: without quoting in the Exec line, the path would split
// into two arguments.
constexpr const char* kExecutable = "/opt/Vornix Workflow/bin/vornix-workflow";

// The fields are supported, enabled and needsRepair, in that order. An entry that needs repair
// counts as not enabled, so the last two are not both true in these records.
const LoginItemStatus kDisabled{true, false, false};
const LoginItemStatus kEnabled{true, true, false};
const LoginItemStatus kNeedsRepair{true, false, true};

// lstat describes a link itself, not its target. The mask strips the file type and keeps the
// permission, set-id and sticky bits, so 0100600 becomes 0600. If lstat fails, the test is marked
// as failed and the zeroed struct yields 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Names in `folder` that are left-over staging files.
std::vector<std::string> staging_leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  // A folder that does not exist has no leftovers. Without this return, directory_iterator would
  // throw.
  if (!fs::is_directory(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.ends_with(".tmp")) names.push_back(name);
  }
  return names;
}

// Reads an entry the way desktop sessions do: GLib's key file and shell-style argv split.
std::vector<std::string> exec_argv(const fs::path& entry) {
  // Two layers of escaping are undone in turn: the key file reader resolves its own backslash
  // escapes, then the shell-style parser removes the quotes and splits the arguments. An entry
  // that fails at either layer gives an empty list.
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  std::vector<std::string> argv;
  gchar** parsed = nullptr;
  // parsed is filled only when the split succeeds, so it is walked and freed inside this branch.
  // The array ends with a null pointer, which stops the loop.
  if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &parsed, nullptr)) {
    for (gchar** arg = parsed; *arg != nullptr; ++arg) argv.emplace_back(*arg);
    g_strfreev(parsed);
  }
  g_free(exec);
  g_key_file_free(file);
  return argv;
}

class LaunchAtLoginTest : public test::TempHomeTest {
 protected:
  fs::path config() const { return home() / ".config"; }
  fs::path entry() const { return config() / "autostart/com.vornixlabs.workflow.desktop"; }

  // The layout is built anew on each call from the paths alone, so tests may change the disk
  // between calls without holding stale state.
  platform::LoginItemLayout layout(const fs::path& executable = kExecutable) {
    auto made = platform::xdg_autostart_layout(home(), config(), executable);
    EXPECT_TRUE(made.has_value()) << made.error();
    return *made;
  }

  // These helpers return a value, so they cannot use ASSERT, which returns without one. They
  // record the failure with EXPECT and fall back to a default status.
  LoginItemStatus status() {
    auto answer = platform::login_item_status(layout());
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(LoginItemStatus{});
  }

  LoginItemStatus set(bool enabled) {
    auto answer = platform::set_login_item(layout(), enabled);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(LoginItemStatus{});
  }

  // Every command answers `text` and the path is left as it was.
  void expect_all_refused(const std::string& text) {
    // Reading, enabling and disabling are all tried, because disabling must not delete an
    // unexpected object either. A failed ASSERT here ends this helper only, not the calling test.
    auto read = platform::login_item_status(layout());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), text);
    for (bool enabled : {true, false}) {
      auto changed = platform::set_login_item(layout(), enabled);
      ASSERT_FALSE(changed.has_value()) << enabled;
      EXPECT_EQ(changed.error(), text) << enabled;
    }
  }
};

TEST_F(LaunchAtLoginTest, AFreshAccountWithoutConfigFolderIsDisabledAndEnablingCreatesItPrivate) {
  EXPECT_EQ(status(), kDisabled);
  // Asking for the status must not create the folder.
  EXPECT_FALSE(fs::exists(config()));
  // With a mask of 0 the modes below are exactly what the code asks for: 0700 for the
  // configuration folder, and 0777 for autostart, which is thus left to the user's umask.
  const mode_t old_mask = ::umask(0);
  EXPECT_EQ(set(true), kEnabled);
  ::umask(old_mask);
  EXPECT_EQ(mode_of(config()), 0700u);
  EXPECT_EQ(mode_of(config() / "autostart"), 0777u);
  EXPECT_EQ(status(), kEnabled);
  EXPECT_EQ(test::read_file(entry()),
            "[Desktop Entry]\nType=Application\nName=Vornix Workflow\n"
            "Comment=Managed workflow client for Codex and Claude Code\n"
            "Exec=\"/opt/Vornix Workflow/bin/vornix-workflow\" --hidden\nIcon=com.vornixlabs.workflow\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(staging_leftovers(config() / "autostart").empty());
}

TEST_F(LaunchAtLoginTest, TheEntryHasMode0600WhateverTheUmask) {
  // A mask of 0777 strips all permission bits from a newly created file, so 0600 cannot come from
  // creation alone. The mask 0000 comes first: that pass makes the folders, and only the entry is
  // removed between passes, so the strict masks do not apply to folders.
  for (mode_t mask : {0000, 0022, 0077, 0777}) {
    const mode_t old_mask = ::umask(mask);
    // The answer is checked only after the old mask is back, since a failed ASSERT leaves the test
    // at once and would otherwise leave the mask changed for later tests.
    const auto answer = platform::set_login_item(layout(), true);
    ::umask(old_mask);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(mode_of(entry()), 0600u) << std::oct << mask;
    fs::remove(entry());
  }
}

TEST_F(LaunchAtLoginTest, TheExecLineStartsExactlyTheGivenProgramHidden) {
  // Each path stresses a different rule. Quotes, backticks, dollars and backslashes are special
  // inside double quotes, a percent sign begins a field code in Exec lines, and spaces, semicolons
  // and ampersands must not split the argument.
  const char* const programs[] = {
      "/usr/bin/vornix-workflow",
      "/opt/My Apps/vornix workflow",
      "/opt/q\"uote/app",
      "/opt/back`tick/app",
      "/opt/dollar$HOME/app",
      "/opt/back\\slash/app",
      "/opt/100%/app",
      "/opt/\u00e9t\u00e9/app",
      "/opt/semi;colon&amp/app'single'",
  };
  for (const char* program : programs) {
    auto made = platform::xdg_autostart_layout(home(), config(), program);
    ASSERT_TRUE(made.has_value()) << made.error();
    // Each pass writes over the entry of the previous program, so enabling must also succeed when
    // an entry for another program is present.
    ASSERT_TRUE(platform::set_login_item(*made, true).has_value()) << program;
    auto argv = exec_argv(entry());
    const std::string expected = std::string(program);
    // GLib leaves "%%" for the launcher to turn into "%"; compare after that step.
    for (std::string& arg : argv) {
      // One percent sign is erased and the search resumes after the one that was kept, so each
      // pair shrinks once: "100%%" becomes "100%", and "%%%%" becomes "%%".
      for (std::size_t at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1)) arg.erase(at, 1);
    }
    EXPECT_EQ(argv, (std::vector<std::string>{expected, "--hidden"})) << program;
  }
}

TEST_F(LaunchAtLoginTest, AProgramPathThatCannotBeWrittenIntoTheEntryIsRefused) {
  // A relative path names no fixed program, a newline would break the Exec line in two, and the
  // byte ff is not valid UTF-8. All are refused while the layout is built, before any file is
  // touched.
  for (const char* program : {"relative/app", "/opt/new\nline/app", "/opt/bad\xff/app"}) {
    auto made = platform::xdg_autostart_layout(home(), config(), program);
    ASSERT_FALSE(made.has_value()) << program;
    EXPECT_TRUE(made.error().starts_with("The application path cannot be written to the autostart entry: "));
  }
}

TEST_F(LaunchAtLoginTest, AnEntryDifferingByOneByteNeedsRepairAndEnablingRewritesIt) {
  ASSERT_EQ(set(true), kEnabled);
  std::string content = test::read_file(entry());
  // Only the final newline is dropped and the mode stays 0600, so the content alone causes the
  // repair status.
  test::write_file(entry(), content.substr(0, content.size() - 1), 0600);
  EXPECT_EQ(status(), kNeedsRepair);
  // An entry written for another program location needs repair too.
  auto moved = platform::xdg_autostart_layout(home(), config(), "/usr/local/bin/vornix-workflow");
  ASSERT_TRUE(moved.has_value());
  // The moved layout has the same home and configuration folder and so writes the same entry file,
  // with a different Exec line. status() then compares that file with the one expected for
  // kExecutable.
  ASSERT_TRUE(platform::set_login_item(*moved, true).has_value());
  EXPECT_EQ(status(), kNeedsRepair);
  EXPECT_EQ(set(true), kEnabled);
  EXPECT_EQ(test::read_file(entry()), content);
  EXPECT_EQ(status(), kEnabled);
}

TEST_F(LaunchAtLoginTest, DisablingRemovesTheEntryAndSucceedsAgain) {
  ASSERT_EQ(set(true), kEnabled);
  EXPECT_EQ(set(false), kDisabled);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(set(false), kDisabled);
  // fs::remove deletes a folder only if it is empty and throws otherwise, so this also shows that
  // disabling left nothing in it. Disabling is then repeated with one more level missing each
  // time, and must succeed without making the folders again.
  fs::remove(config() / "autostart");
  EXPECT_EQ(set(false), kDisabled);
  fs::remove(config());
  EXPECT_EQ(set(false), kDisabled);
  EXPECT_FALSE(fs::exists(config()));
}

TEST_F(LaunchAtLoginTest, AnEntryPathThatIsASymbolicLinkIsRefusedAndLeftInPlace) {
  // The parent folders are real, so only the last path component can cause the refusal.
  fs::create_directories(entry().parent_path());
  test::write_file(home() / "target.desktop", "elsewhere");
  fs::create_symlink(home() / "target.desktop", entry());
  expect_all_refused("The Vornix Workflow autostart entry path must be a non-symlink file.");
  EXPECT_TRUE(fs::is_symlink(entry()));
  EXPECT_EQ(test::read_file(home() / "target.desktop"), "elsewhere");
  EXPECT_TRUE(staging_leftovers(entry().parent_path()).empty());

  fs::remove(entry());
  // A check that follows links would see nothing here and treat the entry as absent; enabling
  // could then create the link's target.
  fs::create_symlink(home() / "missing.desktop", entry());  // dangling
  expect_all_refused("The Vornix Workflow autostart entry path must be a non-symlink file.");
  EXPECT_FALSE(fs::exists(home() / "missing.desktop"));
  fs::remove(entry());
  // A folder at the entry path gets the same answer, so the rule asks for a regular file and does
  // not merely exclude links.
  fs::create_directory(entry());
  expect_all_refused("The Vornix Workflow autostart entry path must be a non-symlink file.");
}

TEST_F(LaunchAtLoginTest, FoldersOnTheWayThatAreLinksAreRefusedEvenWhenTheyLeadToFolders) {
  const struct {
    const char* name;
    fs::path link;
    std::string text;
  } cases[] = {
      {"config", config(), "the user configuration directory must be a non-symlink directory."},
      {"autostart", config() / "autostart", "the user autostart directory must be a non-symlink directory."},
  };
  for (const auto& c : cases) {
    // In the second pass this removes what the first one left. remove_all deletes a link without
    // following it, so the "real" folder survives and can be used again.
    fs::remove_all(config());
    // Only the parent of the link is made: the home for the first case, a real .config for the
    // second. The link under test is then the only one on the way.
    fs::create_directories(c.link.parent_path());
    fs::create_directories(home() / "real");
    fs::create_directory_symlink(home() / "real", c.link);
    expect_all_refused(c.text);
    EXPECT_TRUE(fs::is_symlink(c.link)) << c.name;
    // An empty destination shows that no autostart folder, entry or staging file was made through
    // the link.
    EXPECT_TRUE(fs::is_empty(home() / "real")) << c.name;
  }
}

TEST_F(LaunchAtLoginTest, AHomeReachedThroughALinkOrNotNormalizedIsRefused) {
  fs::create_directories(home() / "real-home");
  fs::create_directory_symlink(home() / "real-home", home() / "link-home");
  // Building the layout checks only the form of the paths, so a linked home passes here. The link
  // is noticed when the status call inspects the disk.
  auto linked = platform::xdg_autostart_layout(home() / "link-home", home() / "link-home/.config", kExecutable);
  ASSERT_TRUE(linked.has_value());
  auto answer = platform::login_item_status(*linked);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the user home directory must be a non-symlink directory.");

  // These paths fail on their text alone: one contains "..", one contains "." and one is relative.
  // They need not exist on disk.
  for (const fs::path& bad : {home() / "a/../b", home() / "./x", fs::path("relative")}) {
    auto made = platform::xdg_autostart_layout(bad, config(), kExecutable);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "The user home directory is not an absolute normalized path.");
  }
  auto made = platform::xdg_autostart_layout(home(), "cfg", kExecutable);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "The user configuration directory is not an absolute normalized path.");
}

TEST_F(LaunchAtLoginTest, CommandsAnswerTheStatusRecordForTheRunningProgram) {
  auto before = call("launch_at_login_status");
  ASSERT_TRUE(before.has_value()) << before.error();
  EXPECT_EQ(*before, (Json{{"supported", true}, {"enabled", false}, {"needsRepair", false}}));
  auto enabled = call("launch_at_login_set", {{"enabled", true}});
  ASSERT_TRUE(enabled.has_value()) << enabled.error();
  EXPECT_EQ(*enabled, (Json{{"supported", true}, {"enabled", true}, {"needsRepair", false}}));
  // The command takes no program path: it must write the running executable, here the test binary
  // itself, as resolved through /proc/self/exe.
  EXPECT_EQ(exec_argv(entry()), (std::vector<std::string>{fs::canonical("/proc/self/exe").string(), "--hidden"}));
  // A missing "enabled" argument is an error and must not be read as false, which would remove the
  // entry; the check below confirms that it is still there.
  auto refused = call("launch_at_login_set", Json::object());
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(fs::exists(entry()));
}

// --- the macOS LaunchAgent layout of the same file work ---------------------------------

class LaunchAgentLayoutTest : public test::TempHomeTest {
 protected:
  fs::path agent() const { return home() / "Library/LaunchAgents/com.vornixlabs.workflow.plist"; }
  platform::LoginItemLayout layout() {
    auto made = platform::launch_agent_layout(home());
    EXPECT_TRUE(made.has_value()) << made.error();
    return *made;
  }
};

TEST_F(LaunchAgentLayoutTest, EnablingWritesTheExactPropertyListPrivately) {
  // Only Library is made in advance. The LaunchAgents folder below it may be missing: the status
  // is then disabled, and enabling creates it.
  fs::create_directories(home() / "Library");
  EXPECT_EQ(platform::login_item_status(layout()).value(), kDisabled);
  const mode_t old_mask = ::umask(0);
  auto answer = platform::set_login_item(layout(), true);
  ::umask(old_mask);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, kEnabled);
  EXPECT_EQ(mode_of(agent()), 0600u);
  EXPECT_EQ(mode_of(agent().parent_path()), 0777u);
  // The agent starts the application by its bundle identifier through the open tool, so no program
  // path appears and launch_agent_layout needs only the home. The whole text is compared,
  // including the indentation.
  EXPECT_EQ(
      test::read_file(agent()),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>com.vornixlabs.workflow</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>/usr/bin/open</string>\n"
      "    <string>-gj</string>\n"
      "    <string>-b</string>\n"
      "    <string>com.vornixlabs.workflow</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "  <key>LimitLoadToSessionType</key>\n"
      "  <string>Aqua</string>\n"
      "</dict>\n"
      "</plist>\n");
  EXPECT_EQ(platform::login_item_status(layout()).value(), kEnabled);
  EXPECT_EQ(platform::set_login_item(layout(), false).value(), kDisabled);
  EXPECT_FALSE(fs::exists(agent()));
}

TEST_F(LaunchAgentLayoutTest, RefusesAMissingLibraryAndALinkAtTheAgentPath) {
  // A missing Library is an error for reading and for enabling, and it is not created. This
  // differs from the XDG layout, where a missing .config means disabled and is made on demand.
  auto missing = platform::login_item_status(layout());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Could not inspect the user Library directory: No such file or directory (os error 2)");
  EXPECT_FALSE(platform::set_login_item(layout(), true).has_value());
  EXPECT_FALSE(fs::exists(home() / "Library"));

  fs::create_directories(agent().parent_path());
  fs::create_symlink("/etc/hostname", agent());
  for (bool enabled : {true, false}) {
    auto answer = platform::set_login_item(layout(), enabled);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "The Vornix Workflow LaunchAgent path must be a non-symlink file.");
  }
  // The loop has tried both enabling and disabling, so the link must have survived a replacement
  // as well as a removal.
  EXPECT_TRUE(fs::is_symlink(agent()));
}

}  // namespace
}  // namespace vornix
