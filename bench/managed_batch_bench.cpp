// A batch commit of 200 files of 16 KiB (staging files, one file-system flush, renames, one
// flush per folder) beside the same files written one by one with fs_atomic_write's write.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/atomic_write.hpp"
#include "engine/managed_batch.hpp"

namespace {

namespace fs = std::filesystem;

// One round writes 200 * 16 KiB, or 3.125 MiB, in both benchmarks.
constexpr std::size_t kFiles = 200;
constexpr std::size_t kFileBytes = 16 * 1024;

struct BenchDir {
  BenchDir() {
    std::string pattern = (fs::temp_directory_path() / "vornix-batch-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~BenchDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Commits the same list every round, so only the first round meets an empty folder. The subfolders
// are not created beforehand, unlike in the single-write benchmark.
void BM_CommitBatchOf200Files(benchmark::State& state) {
  BenchDir dir;
  const std::vector<std::uint8_t> bytes(kFileBytes, 'x');
  std::vector<vornix::CommitFile> files;
  // The remainder spreads the files over s0 to s9, 20 in each; file 57 becomes s7/f57.
  for (std::size_t i = 0; i < kFiles; ++i) {
    files.push_back(
        {(dir.path / ("s" + std::to_string(i % 10)) / ("f" + std::to_string(i))).string(), std::nullopt, bytes});
  }
  // Stays false, so no round is cancelled.
  const std::atomic<bool> cancelled{false};
  for (auto _ : state) {
    const auto written = vornix::commit_files(files, cancelled);
    if (!written) state.SkipWithError(written.error().message.c_str());
  }
  // Counts files rather than rounds, so the rates of the two benchmarks compare directly.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFiles));
}
BENCHMARK(BM_CommitBatchOf200Files)->Unit(benchmark::kMillisecond);

void BM_SingleWritesOf200Files(benchmark::State& state) {
  BenchDir dir;
  const std::vector<std::uint8_t> bytes(kFileBytes, 'x');
  // Creates the ten parent folders before timing starts, so the loop measures no folder creation.
  for (std::size_t i = 0; i < 10; ++i) fs::create_directories(dir.path / ("s" + std::to_string(i)));
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFiles; ++i) {
      // Same layout as the batch, but the path is built inside the timed loop.
      const fs::path target = dir.path / ("s" + std::to_string(i % 10)) / ("f" + std::to_string(i));
      if (auto written = vornix::write_via_staging_rename(target, bytes, std::nullopt); !written) {
        state.SkipWithError(written.error().c_str());
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFiles));
}
BENCHMARK(BM_SingleWritesOf200Files)->Unit(benchmark::kMillisecond);

}  // namespace
