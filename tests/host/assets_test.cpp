// Serving the embedded interface from memory.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "core/assets.hpp"

namespace vornix {
namespace {

// Compresses `text` into a Brotli stream for use as an asset body. `size` goes in as the capacity
// of `out` and comes back as the number of bytes written, so the resize must follow the call;
// without it the stream would carry a tail of zero bytes.
std::string pack(const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(EmbeddedAssets, FallbackOrderEndsAtTheIndexDocument) {
  const std::string index = pack("<!doctype html>index"), page = pack("page"), docs = pack("docs"),
                    script = pack("console.log(1)"), about = pack("about");
  // The number in each entry is the length of the text before compression: "<!doctype html>index"
  // has 20 characters and "console.log(1)" has 14.
  const EmbeddedAsset assets[] = {
      {"index.html", index, 20},     {"page.html", page, 4}, {"docs/index.html", docs, 4},
      {"assets/app.js", script, 14}, {"about", about, 5},
  };
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  // An exact name wins, so "/about" is served as it stands and, having no extension, gets the
  // generic type. "/page" is found with ".html" added and "/docs" with "/index.html". Paths that
  // match nothing, such as "/settings", get the index document.
  const Case cases[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"", "index.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "assets/app.js", "text/javascript; charset=utf-8"},
      {"/page", "page.html", "text/html; charset=utf-8"},
      {"/docs", "docs/index.html", "text/html; charset=utf-8"},
      {"/docs/", "docs/index.html", "text/html; charset=utf-8"},
      {"/about", "about", "application/octet-stream"},
      {"/settings", "index.html", "text/html; charset=utf-8"},
      {"/workflows/deep/path", "index.html", "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const auto served = serve_asset(assets, c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, c.served);
    EXPECT_EQ(served->content_type, c.type);
  }
  EXPECT_EQ(serve_asset(assets, "/assets/app.js")->body, "console.log(1)");
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_for("assets/index-abc.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("assets/font.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("login-art.png"), "image/png");
  EXPECT_EQ(content_type_for("icon.svg"), "image/svg+xml");
}

TEST(EmbeddedAssets, CorruptStreamIsNotServed) {
  // The index document is itself the last fallback, so when its stream cannot be decoded the
  // answer is empty rather than the stored bytes.
  const EmbeddedAsset assets[] = {{"index.html", "not brotli", 10}};
  EXPECT_FALSE(serve_asset(assets, "/").has_value());
}

}  // namespace
}  // namespace vornix
