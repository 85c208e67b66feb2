/*
 * Hands an argument to xdg-open, either returning at once while a detached thread collects the
 * child, or waiting to learn whether it succeeded; an error number comes back when it could not be
 * started.
 */
#include "platform/open.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/linux/core/spawn_handles.hpp"

extern char** environ;

namespace vornix::platform {
namespace {

constexpr const char* kOpener = "xdg-open";

std::expected<pid_t, int> spawn_opener(const std::string& argument, posix_spawn_file_actions_t* actions) {
  std::string program = kOpener;
  std::string arg = argument;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH and reports a failed exec as its own error number.
  const int error = posix_spawnp(&pid, program.c_str(), actions, nullptr, argv, environ);
  if (error != 0) return std::unexpected(error);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

std::expected<void, int> start_opener(const std::string& argument) {
  const auto pid = spawn_opener(argument, nullptr);
  if (!pid) return std::unexpected(pid.error());
  // Without a wait the finished child would stay a zombie for as long as this process runs.
  std::thread([child = *pid] { wait_for(child); }).detach();
  return {};
}

std::expected<bool, int> run_opener_and_wait(const std::string& argument) {
  SpawnFileActions actions;
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  const auto pid = spawn_opener(argument, actions.get());
  if (!pid) return std::unexpected(pid.error());
  const int status = wait_for(*pid);
  // wait_for gives -1 when waiting failed, which must not be decoded as a status. An exit code of
  // 3 or an end by a signal gives false, not an error.
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vornix::platform
