/*
 * Starts the bridge executable with its three standard streams tied to files in a temporary
 * folder, waits for it to end and returns its exit code with both outputs. Using files means the
 * input is complete before the start and neither side can block on a full pipe. The folder is
 * named after the calling process, so calls within one process must not overlap.
 */
#include "support/bridge_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace vornix::test {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

BridgeRun run_bridge(const std::string& command, const std::string& input, const std::vector<std::string>& env) {
  const auto dir = std::filesystem::temp_directory_path() / ("vornix-bridge-run-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto in_path = dir / "in", out_path = dir / "out", err_path = dir / "err";
  std::ofstream(in_path, std::ios::binary) << input;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const std::string& extra : env) {
    // The key keeps its '=', so "HOME=" replaces HOME but leaves HOMEPATH alone. Each entry needs
    // an '=', as an empty key would match every variable.
    const std::string key = extra.substr(0, extra.find('=') + 1);
    std::erase_if(environment, [&](const std::string& existing) { return existing.starts_with(key); });
    environment.push_back(extra);
  }
  std::vector<char*> envp;
  // These pointers refer into the strings of `environment`, which must not change until the child
  // has been started.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = VORNIX_BRIDGE_PATH;
  std::string name = command;
  char* argv[] = {program.data(), name.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    throw std::runtime_error("cannot start vornix-bridge");
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  BridgeRun run;
  // A child ended by a signal has no exit code and is reported as -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  std::filesystem::remove_all(dir);
  return run;
}

}  // namespace vornix::test
