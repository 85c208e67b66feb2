/*
 * Checks a label for the sync line and, once it passes, hands the text and then the enabled flag
 * to the host's status bar.
 */
#include "commands/status_bar.hpp"

#include <algorithm>

#include "core/unicode.hpp"

namespace vornix::commands {

std::optional<std::string> check_sync_label(std::string_view label) {
  const std::vector<char32_t> chars = unicode::decode_utf8(label);
  // `all_of` is true for an empty range, so this catches the empty label as well as one of white
  // space.
  if (std::all_of(chars.begin(), chars.end(), unicode::is_white_space)) {
    return "Sync status label cannot be empty.";
  }
  // The limit counts decoded characters, not bytes: 120 times "é" passes although it takes 240
  // bytes.
  if (chars.size() > kMaxSyncLabelChars) return "Sync status label cannot exceed 120 characters.";
  if (std::any_of(chars.begin(), chars.end(), unicode::is_control)) {
    return "Sync status label cannot contain control characters.";
  }
  return std::nullopt;
}

CommandResult status_bar_set_sync_state(const Args& args, HostContext& host) {
  const std::string& label = args.text(0);
  const bool sync_enabled = args.boolean(1);
  if (auto problem = check_sync_label(label)) return fail(*problem);
  if (host.status_bar == nullptr) return fail("The status bar is not available in this process.");
  if (auto error = host.status_bar->set_sync_status_text(label)) return fail(*error);
  if (auto error = host.status_bar->set_sync_now_enabled(sync_enabled)) return fail(*error);
  return Json(nullptr);
}

}  // namespace vornix::commands
