/*
 * Spawns a program, collects everything it writes through one pipe and waits for it to end. The
 * order matters: the parent closes its write end, reads to the end of the pipe and only then
 * waits, so a program with much output cannot block on a full pipe. A program that cannot be
 * started is reported in the result, while a failure to create the pipe throws.
 */
#include "support/run_program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vornix::test {

// argv needs at least one word; the first is looked up in PATH when it has no slash.
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> words = argv;
  // The pointers refer into `words`, and envp below into `environment`, so neither vector may
  // change until the spawn has returned.
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  // The added entries come before the inherited ones, so a lookup that takes the first match finds
  // the added value.
  std::vector<std::string> environment = env;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  // With O_CLOEXEC the child loses both original pipe ends at exec and keeps just the copies made
  // as descriptors 1 and 2.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  ProgramRun run;
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    // posix_spawnp() returns its error number directly. exit_code stays -1 and signal 0, which
    // sets this case apart from an ending by signal.
    run.output = std::string("could not start ") + args[0] + ": " + std::strerror(spawned);
    return run;
  }
  char buffer[4096];
  // A read of 0 means that every holder of the write end has closed it, including processes the
  // program itself started and left running.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace vornix::test
