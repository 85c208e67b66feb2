// Text helpers shared by the managed-migration commands.
#pragma once

#include <string_view>

namespace vornix::managed_migration {

// `text` without Unicode white space at either end (the same set as unicode::is_white_space).
std::string_view trim_white_space(std::string_view text);

}  // namespace vornix::managed_migration
