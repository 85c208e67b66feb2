// A 1 MiB managed-file write through the dispatcher (JSON number array decoded, staging file,
// rename) and a 1 MiB conditional project write (digest check, flushed staging, exchange).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bridge/dispatcher.hpp"
#include "commands/command_table.hpp"
#include "core/digest.hpp"
#include "engine/conditional_write.hpp"

namespace {

namespace fs = std::filesystem;
using vornix::Json;

constexpr std::size_t kMiB = 1024 * 1024;

// Gives a benchmark a temporary folder as HOME and deletes it at the end. HOME is process-wide, so
// each benchmark builds this first, before any "~" path is used.
struct BenchHome {
  BenchHome() {
    std::string pattern = (fs::temp_directory_path() / "vornix-bench-XXXXXX").string();
    // mkdtemp writes the real name over the XXXXXX in place, so pattern must be a writable string
    // and names the folder afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    ::setenv("HOME", path.c_str(), 1);
    fs::create_directories(path / "VornixProjects/p");
  }
  ~BenchHome() {
    // The error_code overload reports failures here instead of throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Byte i is (i * 31 + salt) mod 256, so salt 1 gives 1, 32, 63 and so on. Salts 1 and 2 differ at
// every position, which gives the two versions below different digests.
std::vector<std::uint8_t> payload(std::uint8_t salt) {
  std::vector<std::uint8_t> bytes(kMiB);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + salt) & 0xFF);
  return bytes;
}

void BM_FsAtomicWrite1MiBThroughDispatcher(benchmark::State& state) {
  BenchHome home;
  vornix::HostContext host;
  vornix::Dispatcher dispatcher(vornix::commands::command_table(), host, [](std::function<void()> task) { task(); });
  // Built outside the timed loop: decoding the array of 1,048,576 numbers is measured, creating it
  // is not.
  const Json arguments{{"targetPath", "~/skills/SKILL.md"}, {"contents", payload(1)}};
  for (auto _ : state) {
    const auto result = dispatcher.call_and_wait("fs_atomic_write", arguments);
    if (!result) state.SkipWithError(result.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_FsAtomicWrite1MiBThroughDispatcher)->Unit(benchmark::kMillisecond);

// The page's path: the bytes travel as a raw body beside the JSON arguments.
void BM_FsAtomicWrite1MiBRawBody(benchmark::State& state) {
  BenchHome home;
  vornix::HostContext host;
  vornix::Dispatcher dispatcher(vornix::commands::command_table(), host, [](std::function<void()> task) { task(); });
  const Json arguments{{"targetPath", "~/skills/SKILL.md"}};
  const std::vector<std::uint8_t> bytes = payload(1);
  for (auto _ : state) {
    // The raw body supplies "contents", which the JSON arguments leave out.
    const auto result = dispatcher.call_and_wait("fs_atomic_write", arguments, vornix::RawBytes{"contents", bytes});
    if (!result) state.SkipWithError(result.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_FsAtomicWrite1MiBRawBody)->Unit(benchmark::kMillisecond);

// Replaces one file with two payloads in turn, because each write must name the digest of what is
// on disk. The untimed first write creates version 0; round one then writes version 1 expecting
// digest 0, and round two writes version 0 expecting digest 1.
void BM_WriteIfSha256Replace1MiB(benchmark::State& state) {
  BenchHome home;
  const std::vector<std::uint8_t> versions[2] = {payload(1), payload(2)};
  const std::string digests[2] = {vornix::sha256_hex(versions[0]), vornix::sha256_hex(versions[1])};
  const std::string target = (home.path / "VornixProjects/p/AGENTS.md").string();
  if (!vornix::write_if_sha256("~/VornixProjects", target, versions[0], std::nullopt, std::nullopt)) {
    state.SkipWithError("could not create the first version");
    return;
  }
  std::size_t current = 0;
  for (auto _ : state) {
    const std::size_t next = 1 - current;
    const auto result =
        vornix::write_if_sha256("~/VornixProjects", target, versions[next], std::nullopt, digests[current]);
    if (!result) state.SkipWithError(result.error().c_str());
    // Must follow the write: current names the version on disk, whose digest the next round
    // expects.
    current = next;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_WriteIfSha256Replace1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
