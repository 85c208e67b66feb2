/*
 * Holds the command table and looks names up in it. The table is a function-local static, built on
 * the first call and not changed afterwards, so the span and pointers handed out stay valid while
 * the program runs.
 */
#include "core/command_table.hpp"

#include "commands/bridge.hpp"
#include "commands/status_bar.hpp"

namespace vornix {
namespace {

constexpr ArgType kText = ArgType::Text;
constexpr ArgType kBool = ArgType::Boolean;
// Marked maybe_unused because no row below uses this alias yet; rows can come and go without a
// compiler warning.
[[maybe_unused]] constexpr ArgType kOptText = ArgType::OptionalText;
[[maybe_unused]] constexpr ArgType kBytes = ArgType::ByteArray;
[[maybe_unused]] constexpr ArgType kObject = ArgType::Object;
constexpr CommandKind kSync = CommandKind::Sync;
[[maybe_unused]] constexpr CommandKind kAsync = CommandKind::Async;

const std::vector<CommandSpec>& table() {
  // Each row's arguments are decoded in the order listed, so reordering them shifts the indexes a
  // handler passes to Args.
  static const std::vector<CommandSpec> commands = {
      // Status bar
      {"status_bar_set_sync_state", {{"label", kText}, {"syncEnabled", kBool}}, kSync, commands::status_bar_set_sync_state},
      // Bridge
      {"sync_entry", {}, kSync, commands::sync_entry},
  };
  return commands;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : table()) {
    if (spec.name.size() == name.size() && spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace vornix
