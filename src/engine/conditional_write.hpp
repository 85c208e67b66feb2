// The conditional project write: replaces a file only while it still has an expected
// digest, or creates it only while it is still absent. The new contents are staged and
// flushed beside the target, swapped in with one atomic exchange, and the displaced file is
// checked once more; a target that changed at commit time is left as it was found.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/atomic_write.hpp"

namespace vornix {

// Takes the next number of the process-wide staging sequence (starts at 0), shared with the
// plain write.
std::uint64_t next_conditional_staging_number();

// Observation points inside the replace branch, for tests that change the target at the
// moments the write must defend against. Empty in normal use.
struct ConditionalWriteProbes {
  std::function<void()> before_commit;    // the staging file is written and flushed, nothing else done
  std::function<void()> before_exchange;  // after the digest check, before the exchange
  std::function<void()> after_exchange;   // right after the exchange
};

// Replaces the target only while it still has `expected_sha256`, or creates it only while it
// is absent (no expected digest). The file mode text is parsed after the digest form is
// checked.
std::expected<WriteResult, std::string> write_if_sha256(std::string_view projects_root, std::string_view target,
                                                        std::span<const std::uint8_t> contents,
                                                        const std::optional<std::string>& file_mode,
                                                        const std::optional<std::string>& expected_sha256,
                                                        const ConditionalWriteProbes& probes = {});

}  // namespace vornix
