/*
 * Decides, purely over text, what must be appended to a customer's file so that one migration's
 * block ends up in it once. check_customer_output comes first, since build_customer_block puts the
 * id and body into the block unchecked; decide_append then compares that block with the file's
 * current text.
 */
#include "core/customer_block.hpp"

#include "core/digest.hpp"
#include "core/unicode.hpp"

namespace vornix::managed_migration {
namespace {

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::string_view status_text(AppendStatus status) {
  switch (status) {
    case AppendStatus::Appended:
      return "appended";
    case AppendStatus::Resumed:
      return "resumed";
    case AppendStatus::AlreadyApplied:
      return "alreadyApplied";
  }
  return "appended";
}

std::expected<std::string_view, std::string> check_customer_output(std::string_view destination,
                                                                   std::string_view migration_id,
                                                                   std::string_view content) {
  if (destination != kCustomInstructionsDestination && destination != kConfigurationDestination) {
    return failure("Managed migration output may only append to a fixed customer destination.");
  }
  if (!is_sha256_hex(migration_id)) return failure("Managed migration id must be a lowercase SHA-256 value.");
  const std::string_view body = unicode::trim_white_space(content);
  if (body.empty()) return failure("Managed migration customer output cannot be empty.");
  if (body.size() > kMaxCustomerBodyBytes) return failure("Managed migration customer output exceeds the size limit.");
  // A marker inside the body would be found by decide_append's searches and taken for a real one.
  if (body.find(kMarkerPrefix) != std::string_view::npos) {
    return failure("Managed migration customer output cannot contain migration markers.");
  }
  // This is a view into `content`, which must outlive it.
  return body;
}

CustomerBlock build_customer_block(std::string_view migration_id, std::string_view body) {
  CustomerBlock block;
  block.start_marker = "<!-- " + std::string(kMarkerPrefix) + std::string(migration_id) + ":start -->";
  block.end_marker = "<!-- " + std::string(kMarkerPrefix) + std::string(migration_id) + ":end -->";
  block.block = block.start_marker + "\n" + std::string(body) + "\n" + block.end_marker + "\n";
  return block;
}

std::expected<AppendDecision, std::string> decide_append(std::string_view current, const CustomerBlock& block) {
  const std::size_t start = current.find(block.start_marker);
  if (start != std::string_view::npos) {
    const std::string_view rest = current.substr(start);
    // Both markers present is enough; the text between them is not compared, so a block the
    // customer has since edited still counts as applied.
    if (rest.find(block.end_marker) != std::string_view::npos) return AppendDecision{AppendStatus::AlreadyApplied, {}};
    // `rest` runs to the end of the file, so it is a prefix of the block only if writing stopped
    // midway and nothing follows. With 120 bytes of a 200-byte block present, the last 80 are
    // returned. Other text after the partial block leads to the conflict below.
    if (std::string_view(block.block).starts_with(rest)) {
      return AppendDecision{AppendStatus::Resumed, block.block.substr(rest.size())};
    }
    return failure("CUSTOMER_FILE_CHANGED: An incomplete migration marker conflicts with customer content.");
  }
  if (current.find(block.end_marker) != std::string_view::npos) {
    return failure("CUSTOMER_FILE_CHANGED: A migration end marker exists without its start marker.");
  }
  std::string bytes;
  // Keeps the start marker on a line of its own; an empty file needs no separator.
  if (!current.empty() && current.back() != '\n') bytes += '\n';
  bytes += block.block;
  return AppendDecision{AppendStatus::Appended, std::move(bytes)};
}

}  // namespace vornix::managed_migration
