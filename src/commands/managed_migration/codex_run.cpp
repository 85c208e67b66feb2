/*
 * Runs the user's local Codex CLI as a child process on a migration request and turns the file it
 * leaves behind into a MigrationOutput. The command decodes and checks the request first; the run
 * then makes a scratch folder, writes the output schema into it, finds the program, feeds it the
 * prompt and reads the result back under a size cap. Each step needs the one before it, and a
 * failure ends the run with a text for the caller. The scratch folder lasts as long as the run, so
 * the result has to be parsed before the function returns.
 */
#include "commands/managed_migration/codex_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <system_error>

#include "core/unicode.hpp"
#include "platform/app_dirs.hpp"
#include "platform/fs_calls.hpp"
#include "platform/process.hpp"

namespace vornix::managed_migration {

namespace fs = std::filesystem;

namespace {

// The seconds are written out here and not taken from the timeout argument, so this text has to
// change together with kCodexRunTimeout.
constexpr std::string_view kTimedOut = "Local Codex migration timed out after 120 seconds.";
constexpr std::string_view kNotFound =
    "The local Codex CLI was not found. Install Codex CLI in PATH before migrating managed customizations.";

// The scratch folder and everything in it go away on every exit; removal errors are ignored.
class ScratchFolder {
 public:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
  // Copying is off because the first of two owners to end would remove the folder while the other
  // still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    // The error_code overload reports file system errors here instead of throwing them out of a
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The clock may tick more coarsely than a nanosecond, so two quick calls can give the same text;
// the caller has to cope with a repeat.
std::string nanoseconds_since_epoch() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// Creates "<cache>/managed-migration/<pid>-<nanoseconds>". The last folder is created
// exclusively so that two runs never share one; a name taken already gets a fresh time.
std::expected<fs::path, std::string> create_scratch_folder(const fs::path& cache_dir) {
  const fs::path parent = cache_dir / "managed-migration";
  std::error_code error;
  // A parent folder that already exists is no error here.
  fs::create_directories(parent, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  for (int attempt = 0;; ++attempt) {
    fs::path folder = parent / (std::to_string(::getpid()) + "-" + nanoseconds_since_epoch());
    const auto made = platform::make_directory(folder);
    if (made) return folder;
    // Only a taken name is worth another try. Attempts run from 0 to 100, so after 101 taken names
    // the EEXIST text is returned.
    if (made.error() != EEXIST || attempt == 100) return std::unexpected(os_error_text(made.error()));
  }
}

bool is_executable_file(const fs::path& candidate) {
  const auto info = platform::status_follow(candidate);
  // A failed status counts as "not executable", so the search moves on to the next candidate. One
  // execute bit of the three is enough, which does not prove that this user may run the file.
  return info && S_ISREG(info->st_mode) && (info->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// The child's failure in the run's own words.
std::string child_failure_text(const platform::ChildFailure& failure) {
  switch (failure.step) {
    case platform::ChildFailure::Step::OpenInput:
      return "Could not open the local Codex migration input.";
    case platform::ChildFailure::Step::Start:
      return os_error_text("Could not start the local Codex CLI", failure.error_number);
    case platform::ChildFailure::Step::SendInput:
      return os_error_text("Could not send the migration request to Codex", failure.error_number);
    // Wait has no wording of its own and leaves the switch for the plain system error text.
    case platform::ChildFailure::Step::Wait:
      break;
  }
  return os_error_text(failure.error_number);
}

}  // namespace

std::vector<fs::path> codex_candidates() {
  std::vector<fs::path> candidates;
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest(path);
    while (true) {
      const std::size_t colon = rest.find(':');
      // With "/usr/bin::bin:/opt/x" this yields /usr/bin/codex and /opt/x/codex; the empty entry
      // and "bin" are dropped. At the last entry colon is npos, so substr takes all that is left.
      const std::string_view folder = rest.substr(0, colon);
      // Empty and relative entries would name a file below whatever the working folder
      // happens to be; only absolute folders are searched.
      if (!folder.empty() && folder.front() == '/') candidates.push_back(fs::path(folder) / "codex");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Without a home folder these three are skipped and the fixed places below are still tried.
  if (const auto home = platform::home_dir()) {
    for (const char* below : {".local/bin", ".bun/bin", ".npm-global/bin"})
      candidates.push_back(*home / below / "codex");
  }
  candidates.emplace_back("/opt/homebrew/bin/codex");
  candidates.emplace_back("/usr/local/bin/codex");
  return candidates;
}

std::optional<fs::path> locate_codex() {
  for (const fs::path& candidate : codex_candidates()) {
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::expected<MigrationOutput, std::string> run_codex_migration(const MigrationRequest& request,
                                                                std::chrono::milliseconds timeout) {
  const auto cache_dir = platform::app_cache_dir();
  if (!cache_dir) return std::unexpected("Could not find the application cache folder.");
  auto scratch_path = create_scratch_folder(*cache_dir);
  if (!scratch_path) return std::unexpected(scratch_path.error());
  // From here on each return removes the folder, so what is returned must not depend on a file
  // inside it.
  const ScratchFolder scratch(std::move(*scratch_path));
  const fs::path schema_path = scratch.path() / "output.schema.json";
  const fs::path result_path = scratch.path() / "result.json";
  const std::span<const std::uint8_t> schema(reinterpret_cast<const std::uint8_t*>(kOutputSchema.data()),
                                             kOutputSchema.size());
  // The schema has to be on disk before the child starts, because its path is among the arguments.
  if (auto written = platform::write_file_no_follow(schema_path, schema); !written) {
    return std::unexpected(os_error_text(written.error()));
  }

  const std::string prompt = build_prompt(request);
  const auto program = locate_codex();
  if (!program) return std::unexpected(std::string(kNotFound));

  // The customer texts travel in the prompt as the child's input; codex_arguments is given just
  // the three paths.
  const auto end = platform::run_child({.program = *program,
                                        .arguments = codex_arguments(scratch.path(), schema_path, result_path),
                                        .environment = kCodexEnvironment,
                                        .input = prompt,
                                        .time_limit = timeout,
                                        .poll_interval = kCodexPollInterval});
  // No value means the child could not be started, fed or waited for. With a value the child did
  // run, and kind tells how it ended.
  if (!end) return std::unexpected(child_failure_text(end.error()));
  switch (end->kind) {
    case platform::ChildEnd::Kind::TimedOut:
      return std::unexpected(std::string(kTimedOut));
    case platform::ChildEnd::Kind::Signalled:
      return std::unexpected("Local Codex migration exited unsuccessfully (signal).");
    case platform::ChildEnd::Kind::Exited:
      // A non-zero exit code ends the run even if a result file was written.
      if (end->exit_code != 0) {
        return std::unexpected("Local Codex migration exited unsuccessfully (" + std::to_string(end->exit_code) + ").");
      }
      break;
  }

  // Exit code 0 does not prove that a result was written, so the file is looked up first.
  const auto info = platform::status_follow(result_path);
  if (!info) return std::unexpected(os_error_text("Local Codex did not produce a migration result", info.error()));
  // An oversized file is refused before it is read; one of exactly the limit passes.
  if (static_cast<std::uintmax_t>(info->st_size) > kMaxMigrationResultBytes) {
    return std::unexpected("Local Codex migration result exceeds the size limit.");
  }
  auto bytes = platform::read_capped(result_path, kMaxMigrationResultBytes);
  if (!bytes) return std::unexpected(os_error_text("Could not read the local Codex migration result", bytes.error()));
  // The file can grow between the status and the read, so the size actually read is checked again.
  if (bytes->size() > kMaxMigrationResultBytes)
    return std::unexpected("Local Codex migration result exceeds the size limit.");
  if (!unicode::is_valid_utf8(*bytes)) {
    return std::unexpected("Could not read the local Codex migration result: " +
                           std::string(unicode::kInvalidUtf8Text));
  }
  return parse_migration_output(*bytes);
}

}  // namespace vornix::managed_migration

namespace vornix::commands {

CommandResult managed_migration_run(const Args& args, HostContext&) {
  using namespace managed_migration;
  auto request = decode_request(args.object(0));
  if (!request) return fail(std::move(request.error()));
  // check_request answers with a problem text, and an empty optional lets the run go on.
  if (auto problem = check_request(*request)) return fail(std::move(*problem));
  // An exception from the run becomes an ordinary failed result; unwinding still removes the
  // scratch folder.
  try {
    auto output = run_codex_migration(*request, kCodexRunTimeout);
    if (!output) return fail(std::move(output.error()));
    return output_to_json(*output);
  } catch (const std::exception& error) {
    return fail(std::string("Managed migration worker failed: ") + error.what());
  }
}

}  // namespace vornix::commands
