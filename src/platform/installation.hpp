// This process's own installation: what kind of copy it runs from and the machine it runs on.
#pragma once

#include <string>

#include "core/install_layout.hpp"

namespace vornix::platform {

// Classifies the program file this process runs (links resolved); see classify_installation.
Installation current_installation();

// The machine name the kernel reports: "x86_64", "aarch64", …
std::string machine_architecture();

// The system's name and version from /etc/os-release (else /usr/lib/os-release), or "unknown".
std::string os_version();

}  // namespace vornix::platform
