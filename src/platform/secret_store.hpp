// The platform's secure storage: one item per key, found by the attributes service (the
// application identifier) and account (the key). Errors are the storage layer's text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vornix::platform {

// Creates the item for `key`, or replaces its secret.
std::expected<void, std::string> store_secret(std::string_view key, std::string_view value);

// The secret of `key`; nullopt when there is no item.
std::expected<std::optional<std::string>, std::string> read_secret(std::string_view key);

// Removes the item of `key`; a missing item is success.
std::expected<void, std::string> delete_secret(std::string_view key);

}  // namespace vornix::platform
