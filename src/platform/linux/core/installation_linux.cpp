#include <sys/utsname.h>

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

}  // namespace vornix::platform
