// The interface build, embedded brotli-compressed and served from memory.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vornix {

struct EmbeddedAsset {
  std::string_view path;        // from the root, without a leading slash: "index.html"
  std::string_view compressed;  // brotli stream
  std::size_t size;             // decompressed size
};

struct ServedAsset {
  std::string path;
  std::string content_type;
  std::string body;
};

// Finds the file for a request path: the path itself ("" means "index.html"), then
// path + ".html", path + "/index.html", and finally "index.html".
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path);

std::string content_type_for(std::string_view path);

// Decompresses and types an asset; nullopt when no file matches at all or the stream is corrupt.
std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path);

}  // namespace vornix
