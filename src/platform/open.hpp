// Handing a path or a link to the desktop's opener (xdg-open on Linux, looked up on PATH).
#pragma once

#include <expected>
#include <string>

namespace vornix::platform {

// Starts the opener with `argument` as its only argument and does not wait for it. The
// child is reaped in the background. Failure: the error number of the start.
std::expected<void, int> start_opener(const std::string& argument);

// Runs the opener with `argument`, standard input, output and error discarded, and waits.
// Answers whether it exited with success; failure to start: the error number.
std::expected<bool, int> run_opener_and_wait(const std::string& argument);

}  // namespace vornix::platform
