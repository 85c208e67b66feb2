/*
 * Turns a request path into a ready response body from the embedded files. serve_asset drives the
 * work: find_asset picks an entry, content_type_for labels it by its extension, and the entry's
 * brotli stream is unpacked into memory. Nothing is cached, so each call decompresses again.
 */
#include "core/assets.hpp"

#include <array>

#include <brotli/decode.h>

namespace vornix {
namespace {

const EmbeddedAsset* exact(std::span<const EmbeddedAsset> assets, std::string_view path) {
  for (const EmbeddedAsset& asset : assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string_view strip_slashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

}  // namespace

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path) {
  std::string path(strip_slashes(request_path));
  if (path.empty()) path = "index.html";
  if (const auto* hit = exact(assets, path)) return hit;
  if (const auto* hit = exact(assets, path + ".html")) return hit;
  // For "docs/" the tries above looked up "docs/" and "docs/.html"; dropping the trailing slash
  // makes this one "docs/index.html".
  std::string dir = path;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (const auto* hit = exact(assets, dir + "/index.html")) return hit;
  // An unknown path, even "missing.js", gets the index page, so null comes back only when
  // index.html is not embedded either.
  return exact(assets, "index.html");
}

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // The match is case-sensitive: "LOGO.PNG" falls through to application/octet-stream.
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path) {
  const EmbeddedAsset* asset = find_asset(assets, request_path);
  if (asset == nullptr) return std::nullopt;
  // Path and type come from the entry found, not from the request, so "about" resolved to
  // "about.html" is sent as text/html.
  ServedAsset served{std::string(asset->path), content_type_for(asset->path), std::string(asset->size, '\0')};
  // In and out value: the buffer's capacity going in, the bytes written coming out. A stream
  // longer than the recorded size makes the decoder fail; a shorter one is caught by the
  // comparison below.
  std::size_t decoded_size = asset->size;
  const auto result =
      BrotliDecoderDecompress(asset->compressed.size(), reinterpret_cast<const std::uint8_t*>(asset->compressed.data()),
                              &decoded_size, reinterpret_cast<std::uint8_t*>(served.body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset->size) return std::nullopt;
  return served;
}

}  // namespace vornix
