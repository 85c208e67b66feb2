#include <glib.h>
#include <unistd.h>

#include "core/install_layout.hpp"
#include "platform/relaunch.hpp"

namespace vornix::platform {
namespace {

// Waits for the process "$1" to end, then runs the rest of the arguments.
constexpr const char* kWaitThenStart = "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; shift; exec \"$@\"";

// Runs in the started process before it executes the program: a session of its own, so the
// terminal or session of the old process ending does not end it.
void start_own_session(gpointer) { ::setsid(); }

}  // namespace

std::filesystem::path relaunch_program(const std::filesystem::path& root) {
  const std::filesystem::path launcher = root.parent_path().parent_path() / "bin" / kProgramName;
  if (::access(launcher.c_str(), X_OK) == 0) return launcher;
  return root / kCurrentLink / kProgramInVersion;
}

std::expected<void, std::string> relaunch_installed(const std::filesystem::path& root,
                                                    std::optional<pid_t> wait_for_exit_of,
                                                    const std::vector<std::string>& arguments) {
  std::vector<std::string> command;
  if (wait_for_exit_of) {
    command = {"/bin/sh", "-c", kWaitThenStart, "vornix-workflow-relaunch", std::to_string(*wait_for_exit_of)};
  }
  command.push_back(relaunch_program(root).string());
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<gchar*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice: the program's parent exits at once and
  // the program is adopted by init, never left a zombie of this process.
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, &start_own_session, nullptr, nullptr, &error)) {
    std::string text = "The new version could not be started: ";
    text += error != nullptr ? error->message : "unknown error";
    if (!text.ends_with('.')) text += '.';
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace vornix::platform
