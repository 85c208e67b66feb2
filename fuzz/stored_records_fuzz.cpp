// The readers of stored and returned records: a stored row read back (nesting bound
// included), a version record normalized, a project instance row re-serialized in its
// canonical form, and the migration output a local Codex run returns.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/project_instance_store/store_access.hpp"
#include "commands/version_store.hpp"
#include "core/bounded_json.hpp"
#include "core/codex_migration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto row = vornix::read_stored_json(text)) {
    (void)vornix::commands::normalize_version_record(*row);
    (void)vornix::commands::project_instances::belongs_to(*row, "org");
    (void)vornix::commands::project_instances::serialize(*row);
  }
  (void)vornix::managed_migration::parse_migration_output(text);
  return 0;
}
