// Project writes against a folder inside the root that another thread keeps swapping with a
// link to a folder outside it: whatever the interleaving, nothing may land outside the root.
// VORNIX_RACE_ROUNDS sets the number of rounds (default 150; run once with 1000 by hand).
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/project_files.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;

int race_rounds() {
  const char* text = std::getenv("VORNIX_RACE_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 150;
}

// Everything below `dir`, as paths relative to it.
std::vector<std::string> everything_below(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) found.push_back(fs::relative(entry.path(), dir));
  return found;
}

class RootEscapeRace : public test::ProjectFilesTest {};

TEST_F(RootEscapeRace, AFolderSwappedWithALinkOutsideNeverRedirectsAProjectWrite) {
  const fs::path outside = home() / "outside";
  const fs::path swapped = root() / "p/d";  // the folder the writes go into
  const fs::path link = root() / "p/link";  // the link it trades places with
  fs::create_directories(outside);
  fs::create_directories(swapped);
  fs::create_directory_symlink(outside, link);

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  // A jthread, so a failed assertion that leaves the loop early still stops and joins it.
  std::jthread swapper([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      swaps += ::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0;
    }
  });
  struct StopOnExit {
    std::atomic<bool>& stop;
    ~StopOnExit() { stop = true; }
  } stop_on_exit{stop};
  const std::string base = "~/VornixProjects/p/d/";
  const Json contents = bytes_json("whole file");
  const std::string id(64, 'a');
  const int rounds = race_rounds();
  int landed = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string n = std::to_string(round);
    landed += call("project_fs_atomic_write",
                   {{"projectsRoot", kRootText}, {"targetPath", base + "f-" + n + ".txt"}, {"contents", contents}})
                  .has_value();
    landed += call("project_fs_atomic_write_if_sha256",
                   {{"projectsRoot", kRootText}, {"targetPath", base + "c-" + n + ".txt"}, {"contents", contents}})
                  .has_value();
    landed +=
        call("project_fs_ensure_dir", {{"projectsRoot", kRootText}, {"dirPath", base + "e-" + n + "/x"}}).has_value();
    landed += call("managed_migration_append_customer_block", {{"projectsRoot", kRootText},
                                                               {"projectRoot", "~/VornixProjects/p/d"},
                                                               {"destination", "customer/configuration.md"},
                                                               {"migrationId", id},
                                                               {"content", "keep this"}})
                  .has_value();
    ASSERT_EQ(everything_below(outside), std::vector<std::string>{}) << "after round " << round;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(everything_below(outside), std::vector<std::string>{});
  // The race refuses some calls; many still go through, into the root.
  EXPECT_GT(landed, 0);
  EXPECT_GT(swaps.load(), rounds) << "the folder was swapped throughout";
  RecordProperty("calls_that_landed", landed);
  RecordProperty("swaps", static_cast<int>(swaps.load()));
}

}  // namespace
}  // namespace vornix
