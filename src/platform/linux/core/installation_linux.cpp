/*
 * Describes where the process runs: its installation, judged from the path of its own executable,
 * the machine architecture and the system version, each with a fallback value when its source
 * cannot be read.
 */
#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "core/os_release.hpp"

#include "platform/fs_calls.hpp"
#include "platform/installation.hpp"

namespace vornix::platform {

Installation current_installation() {
  const auto executable = canonical_path("/proc/self/exe");
  if (!executable) return {};
  return classify_installation(*executable);
}

std::string machine_architecture() {
  utsname names{};
  if (::uname(&names) != 0) return "unknown";
  return names.machine;
}

std::string os_version() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream file(path, std::ios::binary);
    // The first file that opens decides, whatever it contains; the second is tried only if the
    // first cannot be opened.
    if (!file) continue;
    std::ostringstream text;
    text << file.rdbuf();
    return os_version_from_os_release(text.str().substr(0, 64 * 1024));
  }
  return std::string(kUnknownOsVersion);
}

}  // namespace vornix::platform
