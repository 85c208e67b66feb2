// Opening paths and Codex through a stand-in xdg-open that records its argument, the Codex
// link encoding, and the toolbox PATH status with its shell export line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "commands/system.hpp"
#include "support/project_files.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class SystemCommandsTest : public test::ProjectFilesTest {
 protected:
  SystemCommandsTest() {
    fs::create_directories(bin());
    // The script appends its first argument as one line to the file named by OPENER_RECORD and
    // exits with OPENER_EXIT, or 0 if that is unset. Mode 0755 is needed for it to be started as a
    // program.
    write_file(bin() / "xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$OPENER_RECORD\"\nexit \"${OPENER_EXIT:-0}\"\n", 0755);
    env_.set("OPENER_RECORD", record().string());
    // The fake folder comes first so that its xdg-open is found before an installed one; the
    // system folders stay for the tools a command or script may need.
    env_.set("PATH", bin().string() + ":/usr/bin:/bin");
  }
  fs::path bin() const { return home() / "fake-bin"; }
  fs::path record() const { return home() / "opened.txt"; }

  // The stand-in runs on its own for the path commands; wait until it has written.
  std::string wait_for_record(std::size_t lines) const {
    // Polls for up to 1000 rounds of 10 ms, about ten seconds. Counting newlines means a
    // half-written line is not taken as done, and a record that does not exist yet reads as empty.
    // After the last round the current text is returned, so the caller's comparison fails and
    // shows it.
    for (int i = 0; i < 1000; ++i) {
      const std::string text = read_file(record());
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(record());
  }
};

TEST(CodexLink, EncodesEveryByteButUnreservedCharactersWithUpperCaseHex) {
  struct Case {
    const char* path;
    const char* prompt;
    const char* link;
  };
  // Encoding works on UTF-8 bytes: 你 is E4 BD A0 and becomes %E4%BD%A0. A space becomes %20 and a
  // plus sign %2B, so the two stay distinct. An empty prompt still leaves "prompt=" in the link.
  const Case cases[] = {
      {"/Users/me/VornixProjects/p", "Fix it", "codex://new?path=%2FUsers%2Fme%2FVornixProjects%2Fp&prompt=Fix%20it"},
      {"/a-b.c_d~e", "a&b?c#d\ne", "codex://new?path=%2Fa-b.c_d~e&prompt=a%26b%3Fc%23d%0Ae"},
      {"/p", "你好", "codex://new?path=%2Fp&prompt=%E4%BD%A0%E5%A5%BD"},
      {"/p", "100% +=/", "codex://new?path=%2Fp&prompt=100%25%20%2B%3D%2F"},
      {"/p", "", "codex://new?path=%2Fp&prompt="},
  };
  for (const Case& c : cases) EXPECT_EQ(commands::codex_link(c.path, c.prompt), c.link) << c.prompt;
}

TEST_F(SystemCommandsTest, OpenPathStartsTheOpenerForExistingPathsOnly) {
  EXPECT_EQ(*call("system_open_path", {{"path", "~"}}), nullptr);
  // Waiting here fixes the order of the lines, as the next opener could otherwise write first.
  EXPECT_EQ(wait_for_record(1), home().string() + "\n");
  EXPECT_EQ(call("system_open_path", {{"path", "~/missing-folder"}}).error(),
            "Path does not exist: " + home().string() + "/missing-folder");
  fs::create_directories(root() / "p");
  // /etc exists, so this refusal comes from the projects root and not from a missing path.
  EXPECT_EQ(call("project_system_open_path", {{"projectsRoot", kRootText}, {"path", "/etc"}}).error(),
            "Project path is outside the configured projects root " + root().string() + ": /etc");
  EXPECT_EQ(*call("project_system_open_path", {{"projectsRoot", kRootText}, {"path", "~/VornixProjects/p/."}}),
            nullptr);
  // The exact text shows that "/." was dropped from the path; a line from either refused call
  // would break the match.
  EXPECT_EQ(wait_for_record(2), home().string() + "\n" + root().string() + "/p\n");
}

TEST_F(SystemCommandsTest, OpenCodexWaitsForTheOpenerAndReportsItsFailure) {
  fs::create_directories(root() / "my project");
  // This path is both relative and missing; the expected message shows that the absolute check
  // comes before the existence check.
  EXPECT_EQ(call("system_open_codex", {{"projectRoot", "relative/missing"}, {"prompt", "x"}}).error(),
            "Codex requires an absolute local project path.");
  EXPECT_EQ(call("system_open_codex", {{"projectRoot", ""}, {"prompt", "x"}}).error(),
            "Codex requires an absolute local project path.");
  EXPECT_EQ(call("system_open_codex", {{"projectRoot", "~/absent"}, {"prompt", "x"}}).error(),
            "Project folder does not exist: " + home().string() + "/absent");
  // No record file means that all three calls were refused before the opener started.
  EXPECT_FALSE(fs::exists(record()));

  ASSERT_EQ(*call("system_open_codex", {{"projectRoot", "~/VornixProjects/my project"}, {"prompt", "Go & see"}}),
            nullptr);
  EXPECT_EQ(read_file(record()), commands::codex_link(root().string() + "/my project", "Go & see") + "\n")
      << "the call returns after the opener has finished";

  env_.set("OPENER_EXIT", "3");
  EXPECT_EQ(call("system_open_codex", {{"projectRoot", "~/VornixProjects/my project"}, {"prompt", "x"}}).error(),
            "The operating system could not open Codex.");
  // This folder is never created, so xdg-open cannot be found and the start itself fails. That
  // differs from the case above, where the opener ran and exited with 3. The path command below
  // reports a failed start too, although it does not wait for the opener to finish.
  env_.set("PATH", (home() / "empty-bin").string());
  EXPECT_EQ(call("system_open_codex", {{"projectRoot", "~/VornixProjects/my project"}, {"prompt", "x"}}).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(call("system_open_path", {{"path", "~"}}).error(), "No such file or directory (os error 2)");
}

TEST_F(SystemCommandsTest, ProjectOpenCodexUsesTheEffectiveTarget) {
  // The .git folder is created so that the refusal below cannot be due to a missing path.
  fs::create_directories(root() / "p/.git");
  EXPECT_EQ(call("project_system_open_codex",
                 {{"projectsRoot", kRootText}, {"projectRoot", "~/VornixProjects/p/.git"}, {"prompt", "x"}})
                .error(),
            "Project path enters a protected control directory.");
  ASSERT_EQ(*call("project_system_open_codex",
                  {{"projectsRoot", kRootText}, {"projectRoot", "~/VornixProjects//p/"}, {"prompt", "x"}}),
            nullptr);
  // The doubled and trailing slashes are gone from the link, so the opener receives the cleaned
  // path and not the text passed in.
  EXPECT_EQ(read_file(record()), commands::codex_link(root().string() + "/p", "x") + "\n");
}

TEST_F(SystemCommandsTest, ToolboxStatusComparesCanonicalPathEntries) {
  fs::create_directories(home() / "toolbox/bin");
  // With this link, tb-link/bin and toolbox/bin are the same folder under two spellings;
  // bare-toolbox has no bin folder at all.
  fs::create_directory_symlink(home() / "toolbox", home() / "tb-link");
  fs::create_directories(home() / "bare-toolbox");
  const std::string tb_bin = (home() / "toolbox/bin").string();
  struct Case {
    const char* toolbox;
    std::optional<std::string> path;
    const char* status;
  };
  // The ready cases differ in spelling only: a trailing slash, a link in PATH, or a link in the
  // toolbox path. The last case lists its bin folder in PATH and still expects "missing", so
  // presence on PATH does not make up for an absent folder.
  const Case cases[] = {
      {"~/toolbox", "/usr/bin:" + tb_bin, "ready"},
      {"~/toolbox", "/usr/bin:" + tb_bin + "/", "ready"},
      {"~/toolbox", (home() / "tb-link/bin").string(), "ready"},
      {"~/tb-link", tb_bin + ":/bin", "ready"},
      {"~/toolbox", "/usr/bin:/bin", "not_on_path"},
      {"~/toolbox", std::nullopt, "not_on_path"},
      {"~/bare-toolbox", (home() / "bare-toolbox/bin").string(), "missing"},
  };
  for (const Case& c : cases) {
    if (c.path) {
      env_.set("PATH", *c.path);
    } else {
      env_.unset("PATH");
    }
    const auto result = call("system_toolbox_path_status", {{"toolboxPath", c.toolbox}});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)["status"], c.status) << c.toolbox << " with PATH " << c.path.value_or("(unset)");
  }
  // The loop ends with PATH naming the bare toolbox, so it is set again here. Comparing the whole
  // object also catches added or dropped fields.
  env_.set("PATH", "/usr/bin:/bin");
  const auto result = call("system_toolbox_path_status", {{"toolboxPath", "~/toolbox"}});
  EXPECT_EQ(*result, (Json{{"status", "not_on_path"},
                           {"toolboxDir", (home() / "toolbox").string()},
                           {"binDir", tb_bin},
                           {"exportCommand", "export PATH='" + tb_bin + "':$PATH"},
                           {"message", nullptr}}));
}

TEST_F(SystemCommandsTest, ExportCommandReadsBackThroughAPosixShellToTheSamePath) {
  // The names hold quotes, spaces, a dollar sign, backticks, a backslash and a tab, which a shell
  // would otherwise interpret. None may contain a colon, because the script takes the first PATH
  // entry by cutting at the first one. The folders are not created, yet the export command is
  // still expected.
  for (const char* name : {"it's", "a'b'c", "'", "sp ace $HOME `x` \"q\" \\n", "tab\there"}) {
    const std::string toolbox = (home() / name).string();
    const auto result = call("system_toolbox_path_status", {{"toolboxPath", toolbox}});
    ASSERT_TRUE(result.has_value());
    const std::string command = (*result)["exportCommand"];
    EXPECT_EQ(command, "export PATH=" + commands::shell_single_quote(toolbox + "/bin") + ":$PATH");
    const fs::path script = home() / "read-back.sh";
    // After the export, PATH is the toolbox bin folder, a colon and the old value; `%%:*` removes
    // everything from the first colon on. printf '%s' adds no newline, so the file can be compared
    // exactly.
    write_file(script, command + "\nprintf '%s' \"${PATH%%:*}\" > \"$1\"\n");
    const fs::path out = home() / "read-back.out";
    const std::string shell = "/bin/sh '" + script.string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(shell.c_str()), 0) << command;
    EXPECT_EQ(read_file(out), toolbox + "/bin") << command;
  }
}

}  // namespace
}  // namespace vornix
