// Names of the staging files that writes create beside their targets. Every write takes a
// name of its own (process id, a process-wide sequence number and random bits), so two
// writers, in one process or in two, never share or remove each other's staging file. Long
// target names are shortened so that the staging name stays within the 255-byte name limit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornix {

// What a staging file is for: the plain write or the conditional write.
enum class StagingKind { Plain, Conditional };

// Takes the next number of the process-wide staging sequence (starts at 0).
std::uint64_t next_staging_number();

// "." + target name (shortened when long) + ".vornix-write-" or ".vornix-conditional-"; every
// staging name of that target and kind begins with it.
std::string staging_prefix(std::string_view target_name, StagingKind kind);

// prefix + pid + "-" + sequence + "-" + 8 hexadecimal random digits + ".tmp".
std::string staging_name(std::string_view target_name, StagingKind kind, std::uint64_t sequence);

// The process id in a staging name of `target_name`, of either kind; none when `name` is not
// one. Names of the earlier form without random digits count too.
std::optional<pid_t> staging_owner(std::string_view name, std::string_view target_name);

// The one name under which a leftover staging file that holds bytes found nowhere else is
// kept for the member: target name (shortened when long) + ".vornix-recovered".
std::string recovered_copy_name(std::string_view target_name);

}  // namespace vornix
