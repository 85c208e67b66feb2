// An install killed with SIGKILL at each of its steps: "current" still names a version that
// runs, and the next install cleans up, keeps the version it replaces and removes older ones.
#include <gtest/gtest.h>

#include <csignal>

#include "support/install_root_fixture.hpp"
#include "support/run_program.hpp"

namespace vornix::test {
namespace {

// Runs the install helper as a child process, so that SIGKILL ends the helper and not the test.
// Each case builds a fresh root, kills an install of 0.3.0 at one named step, checks which version
// `current` still runs, and then lets an install of 0.4.0 finish in the same root. The served
// release supplies the address, size and signature file for the helper's command line, and the
// environment carries the step to stop at.
class InstallInterruptionTest : public InstallRootTest {
 protected:
  ProgramRun run_helper(const Served& served, const std::vector<std::string>& env = {}) {
    return run_program(
        {VORNIX_INSTALL_HELPER_PATH, root().string(), served.offer.url, served.offer.version.text(),
         std::to_string(served.offer.size), served.signature_file.string(), signer_.public_key_setting()},
        env);
  }
};

TEST_F(InstallInterruptionTest, AKilledInstallLeavesCurrentOnARunnableVersionAndTheNextInstallRecovers) {
  struct Case {
    const char* step;
    const char* current_after_kill;
  };
  // The change happens between "link-made" and "switched": up to there the old version runs, and
  // from there on the new one.
  const Case cases[] = {
      {"downloading", "0.2.0"}, {"verified", "0.2.0"}, {"unpacked", "0.2.0"}, {"renamed", "0.2.0"},
      {"link-made", "0.2.0"},   {"switched", "0.3.0"}, {"pruned", "0.3.0"},
  };
  for (const Case& c : cases) {
    TempDir fresh;
    // Pointing the fixture at a new folder keeps leftovers of one case out of the next.
    root_ = fresh.path() / "lib/vornix-workflow";
    install_version("0.1.0");
    install_version("0.2.0");
    std::filesystem::create_symlink("0.2.0", root_ / "current");

    const Served first = serve("0.3.0", release_entries("0.3.0"));
    const ProgramRun killed = run_helper(first, {std::string("VORNIX_TEST_STOP_AT=") + c.step});
    ASSERT_EQ(killed.signal, SIGKILL) << c.step << ": " << killed.output;
    EXPECT_EQ(current(), c.current_after_kill) << c.step;
    EXPECT_EQ(run_current(), std::string(c.current_after_kill) + "\n") << c.step;

    const Served next = serve("0.4.0", release_entries("0.4.0"));
    const ProgramRun recovered = run_helper(next);
    ASSERT_EQ(recovered.exit_code, 0) << c.step << ": " << recovered.output;
    EXPECT_EQ(current(), "0.4.0") << c.step;
    EXPECT_EQ(run_current(), "0.4.0\n") << c.step;
    // Killed at "unpacked", the root must end with 0.2.0 and 0.4.0; killed at "switched", with
    // 0.3.0 and 0.4.0. In both cases 0.1.0 and whatever the dead install left behind are gone.
    EXPECT_EQ(names(), (std::set<std::string>{c.current_after_kill, "0.4.0", "current"})) << c.step;
  }
}

}  // namespace
}  // namespace vornix::test
