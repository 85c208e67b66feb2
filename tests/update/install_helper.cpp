// Installs one update into a root, for the interruption tests:
//   vornix-update-install-helper ROOT URL VERSION SIZE SIGNATURE_FILE PUBLIC_KEY_SETTING
// With VORNIX_TEST_STOP_AT=<step> the process kills itself with SIGKILL when the install
// reaches that step, as a power cut or a killed session would stop it.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include "engine/update_install.hpp"
#include "platform/http_download.hpp"

int main(int argc, char** argv) {
  using namespace vornix;
  if (argc != 7) {
    std::cerr << "usage: vornix-update-install-helper ROOT URL VERSION SIZE SIGNATURE_FILE PUBLIC_KEY_SETTING\n";
    return 2;
  }
  std::ifstream signature_file(argv[5], std::ios::binary);
  const std::string signature{std::istreambuf_iterator<char>(signature_file), std::istreambuf_iterator<char>()};
  const auto key = minisign::parse_public_key_setting(argv[6]);
  const auto version = ReleaseVersion::parse(argv[3]);
  if (!key || !version) {
    std::cerr << "bad key or version\n";
    return 2;
  }
  engine::InstallRequest request{
      .root = argv[1],
      .offer = {.version = *version, .url = argv[2], .signature = signature, .size = std::stoull(argv[4])},
      .public_key = *key,
  };
  const char* stop_at = std::getenv("VORNIX_TEST_STOP_AT");
  engine::InstallHooks hooks;
  hooks.at_step = [stop_at](std::string_view step) {
    if (stop_at != nullptr && step == stop_at) std::raise(SIGKILL);
  };
  const auto result = engine::install_update(platform::http_get, request, hooks);
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  std::cout << engine::install_result_json(*result).dump() << "\n";
  return 0;
}
