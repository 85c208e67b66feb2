/*
 * Runs a program with given bytes on its standard input and reports how it ended: by exit code, by
 * a signal, by running out of time, or by a failure at a named step. run_child makes the pipe,
 * spawn starts the child with only the listed environment variables, send_input feeds the pipe,
 * and a polling loop collects the status. ChildProcess owns the pid once spawn succeeds, so an
 * early return does not leave the child behind. The child's output is discarded. A separate check
 * tells whether a process id is in use.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/fs_calls.hpp"
#include "platform/linux/core/spawn_handles.hpp"

namespace vornix::platform {
namespace {

using Clock = std::chrono::steady_clock;
using Failure = std::unexpected<ChildFailure>;

// The child: killed (with everything it started in its process group) and reaped on every
// exit that has not reaped it yet.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { kill_and_reap(); }

  pid_t pid() const { return pid_; }
  void mark_reaped() { reaped_ = true; }
  // The negative pid reaches the whole group, which exists because spawn makes the child a group
  // leader. Once the child is reaped its number may be given to another process, so nothing may be
  // signalled after that.
  void kill_and_reap() {
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// While alive, a write to a pipe whose reader is gone fails with EPIPE on this thread
// instead of raising SIGPIPE, which would end the host.
class SigpipeSuppressed {
 public:
  SigpipeSuppressed() {
    sigset_t only_sigpipe;
    sigemptyset(&only_sigpipe);
    sigaddset(&only_sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &only_sigpipe, &previous_);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already waiting belongs to the caller. The destructor then leaves it in
    // place instead of swallowing it.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  SigpipeSuppressed(const SigpipeSuppressed&) = delete;
  SigpipeSuppressed& operator=(const SigpipeSuppressed&) = delete;
  ~SigpipeSuppressed() {
    if (!was_pending_) {
      sigset_t only_sigpipe;
      sigemptyset(&only_sigpipe);
      sigaddset(&only_sigpipe, SIGPIPE);
      const timespec no_wait{};
      // Takes away the signal our own write caused before the old mask returns; otherwise it would
      // be delivered at that moment. The zero timeout makes this a check that does not wait.
      while (sigtimedwait(&only_sigpipe, nullptr, &no_wait) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_{};
  bool was_pending_ = false;
};

enum class SendOutcome { Sent, TimedOut };

// Writes all of `input` without ever blocking past `deadline` (a child that never reads its
// input would otherwise hold the caller forever), then closes the pipe.
std::expected<SendOutcome, int> send_input(UniqueFd& pipe, std::string_view input, Clock::time_point deadline) {
  SigpipeSuppressed no_sigpipe;
  const int flags = ::fcntl(pipe.get(), F_GETFL);
  // A blocking write to a full pipe could not be held to the deadline; now it fails with EAGAIN
  // and the loop can look at the clock.
  if (flags < 0 || ::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK) < 0) return std::unexpected(errno);
  while (!input.empty()) {
    const ssize_t written = ::write(pipe.get(), input.data(), input.size());
    if (written >= 0) {
      // A write may take only part. If the pipe accepts 65536 of 100000 bytes, 34464 remain for
      // the next rounds.
      input.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(errno);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return SendOutcome::TimedOut;
    pollfd ready{pipe.get(), POLLOUT, 0};
    // The remaining time was rounded down, so one millisecond is added to avoid waking just before
    // the deadline. With 40 left it waits up to 41; with 2500 left it waits 1000 and then checks
    // again.
    if (::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000))) < 0 && errno != EINTR) {
      return std::unexpected(errno);
    }
  }
  // Closing the write end is how the child sees the end of its input. Empty input skips the loop
  // and comes straight here.
  if (auto closed = close_now(pipe); !closed) return std::unexpected(closed.error());
  return SendOutcome::Sent;
}

// "KEY=VALUE" for each listed variable that is set here.
std::vector<std::string> environment_entries(std::span<const std::string_view> names) {
  std::vector<std::string> entries;
  for (std::string_view key : names) {
    const std::string name(key);
    // An unset variable is left out, while one set to nothing is passed on as "KEY=".
    if (const char* value = std::getenv(name.c_str()); value != nullptr) entries.push_back(name + "=" + value);
  }
  return entries;
}

std::expected<pid_t, int> spawn(const ChildRun& run, const UniqueFd& input_read_end) {
  SpawnFileActions actions;
  // The actions run in this order in the child: standard error copies the already redirected
  // standard output, and closing everything from descriptor 3 up comes last, after the pipe has
  // been copied to standard input.
  for (const int error : {posix_spawn_file_actions_adddup2(actions.get(), input_read_end.get(), STDIN_FILENO),
                          posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
                          posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO),
                          posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1)}) {
    if (error != 0) return std::unexpected(error);
  }
  // Its own process group (so a kill reaches what it started), default signal handling and
  // an empty signal mask whatever the calling thread had.
  SpawnAttributes attributes;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // A signal the host ignores would stay ignored across exec, so these are put back to their
  // defaults explicitly.
  for (const int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setpgroup(attributes.get(), 0);
  // Each setting above takes effect only if its flag is given here.
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::string program = run.program.string();
  std::vector<std::string> arguments = run.arguments;
  std::vector<char*> argv{program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The list is complete before pointers into it are taken, since a growing vector could move its
  // strings.
  std::vector<std::string> environment = environment_entries(run.environment);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (error != 0) return std::unexpected(error);
  return pid;
}

}  // namespace

std::expected<ChildEnd, ChildFailure> run_child(const ChildRun& run) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return Failure(ChildFailure{ChildFailure::Step::OpenInput, errno});
  UniqueFd input_read_end(pipe_ends[0]);
  UniqueFd input_write_end(pipe_ends[1]);
  const auto pid = spawn(run, input_read_end);
  if (!pid) return Failure(ChildFailure{ChildFailure::Step::Start, pid.error()});
  ChildProcess child(*pid);
  // Leaves the child's side as the reader. If that is closed early, our write fails with EPIPE
  // instead of filling the pipe and waiting for the deadline.
  input_read_end = UniqueFd();

  const auto sent = send_input(input_write_end, run.input, Clock::now() + run.time_limit);
  if (!sent) return Failure(ChildFailure{ChildFailure::Step::SendInput, sent.error()});
  if (*sent == SendOutcome::TimedOut) {
    child.kill_and_reap();
    return ChildEnd{ChildEnd::Kind::TimedOut};
  }

  const Clock::time_point started = Clock::now();
  int status = 0;
  while (true) {
    // Returns 0 at once while the child still runs, which lets the loop check the time limit
    // between sleeps.
    const pid_t waited = ::waitpid(child.pid(), &status, WNOHANG);
    if (waited == child.pid()) {
      child.mark_reaped();
      break;
    }
    if (waited < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // There is no such child left to wait for, so the destructor must not signal a number that
      // may now belong to another process.
      if (error == ECHILD) child.mark_reaped();
      return Failure(ChildFailure{ChildFailure::Step::Wait, error});
    }
    // Checked after waitpid, so a child found finished on this pass counts as ended even if the
    // limit has just passed.
    if (Clock::now() - started >= run.time_limit) {
      child.kill_and_reap();
      return ChildEnd{ChildEnd::Kind::TimedOut};
    }
    std::this_thread::sleep_for(run.poll_interval);
  }
  if (!WIFEXITED(status)) return ChildEnd{ChildEnd::Kind::Signalled};
  return ChildEnd{ChildEnd::Kind::Exited, WEXITSTATUS(status)};
}

// Signal 0 only tests the target. EPERM means the process exists but may not be signalled from
// here. Zero and negative numbers address groups, hence the range check.
bool process_exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace vornix::platform
