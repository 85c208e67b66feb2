// Relaunching after an update: which program starts, that it starts only after the old
// process has ended, and that it is no child of the process that asked.
#include "platform/relaunch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/scoped_env.hpp"

namespace vornix::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// A program that reports, into a pipe, its name, its arguments, its parent and whether the
// process `watched` was still alive when it started.
void write_reporting_program(const fs::path& path, const std::string& name, const fs::path& report, pid_t watched) {
  write_file(path,
             "#!/bin/sh\n"
             "if kill -0 " +
                 std::to_string(watched) +
                 " 2>/dev/null; then alive=yes; else alive=no; fi\n"
                 "echo \"" +
                 name + " $* parent=$PPID old-alive=$alive\" > '" + report.string() + "'\n",
             0755);
}

// A child that waits until it is killed; reaped by the test so that it is really gone.
pid_t start_old_process() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  return pid;
}

std::string read_report(const fs::path& fifo) {
  // Opening the pipe waits until the program opens it to write.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

TEST(Relaunch, StartsTheLauncherWhenPresentElseTheCurrentVersion) {
  TempDir dir;
  const fs::path root = dir.path() / "lib/vornix-workflow";
  fs::create_directories(root);
  EXPECT_EQ(relaunch_program(root), root / "current/bin/vornix-workflow");
  write_file(dir.path() / "bin/vornix-workflow", "#!/bin/sh\n", 0644);
  EXPECT_EQ(relaunch_program(root), root / "current/bin/vornix-workflow") << "a launcher that cannot run";
  fs::permissions(dir.path() / "bin/vornix-workflow", fs::perms(0755));
  EXPECT_EQ(relaunch_program(root), dir.path() / "bin/vornix-workflow");
}

TEST(Relaunch, TheNewProcessStartsDetachedAndOnlyOnceTheOldOneHasEnded) {
  struct Case {
    const char* what;
    bool with_launcher;
    std::string expected_program;
  };
  const Case cases[] = {{"launcher", true, "launcher"}, {"current version", false, "current"}};
  for (const Case& c : cases) {
    TempDir dir;
    // A space and a quote in the path: it reaches the shell as a parameter, never as script.
    const fs::path prefix = dir.path() / "it's here";
    const fs::path root = prefix / "lib/vornix-workflow";
    const fs::path fifo = dir.path() / "report";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t old_process = start_old_process();
    write_reporting_program(root / "0.3.0/bin/vornix-workflow", "current", fifo, old_process);
    fs::create_symlink("0.3.0", root / "current");
    if (c.with_launcher) write_reporting_program(prefix / "bin/vornix-workflow", "launcher", fifo, old_process);

    const auto started = relaunch_installed(root, old_process, {"--from-update", "a b"});
    ASSERT_TRUE(started.has_value()) << started.error();
    ::kill(old_process, SIGKILL);
    ::waitpid(old_process, nullptr, 0);

    const std::string report = read_report(fifo);
    EXPECT_TRUE(report.starts_with(c.expected_program + " --from-update a b ")) << c.what << ": " << report;
    EXPECT_NE(report.find("old-alive=no"), std::string::npos) << c.what << ": " << report;
    EXPECT_EQ(report.find("parent=" + std::to_string(::getpid()) + " "), std::string::npos)
        << c.what << ": the program must not be this process's child: " << report;
  }
}

}  // namespace
}  // namespace vornix::platform
