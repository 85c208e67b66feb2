/*
 * Searches the caller's table from the front; the pointer returned refers into that table and is
 * valid only as long as its entries are.
 */
#include "core/command.hpp"

namespace vornix {

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  for (const CommandSpec& entry : table) {
    if (entry.name.size() == name.size() && entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace vornix
