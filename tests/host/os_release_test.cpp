// The system version the device reports, read from os-release text.
#include "core/os_release.hpp"

#include <gtest/gtest.h>

namespace vornix {
namespace {

// Feeds os-release texts to the parser and compares the version string it reports, from quoted,
// unquoted and repeated keys down to text with no usable name.
TEST(OsRelease, ReportsThePrettyNameElseNameAndVersionElseUnknown) {
  struct Case {
    const char* text;
    const char* version;
  };
  // When a key is repeated the later line wins. Control characters are dropped rather than
  // replaced, so "tab\tand" becomes "taband".
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"NAME='Arch Linux'\n", "Arch Linux"},
      {"# comment\n  PRETTY_NAME = \"Ubuntu 24.04 LTS\"  \r\n", "Ubuntu 24.04 LTS"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"\n", "Say \"hi\" $HOME"},
      {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n", "second"},
      {"PRETTY_NAME=\"\"\nVERSION_ID=12\n", "unknown"},
      {"PRETTY_NAME=\"tab\tand\x01 controls\"\n", "taband controls"},
      {"", "unknown"},
      {"not an os-release file", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_version_from_os_release(c.text), c.version) << c.text;
  // A value of 500 characters is cut to 128.
  EXPECT_EQ(os_version_from_os_release("PRETTY_NAME=" + std::string(500, 'x')).size(), 128u);
}

}  // namespace
}  // namespace vornix
