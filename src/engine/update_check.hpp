// Asking the hub whether a newer release of the app exists for this computer.
//
// GET <hub base>/app/update/linux/<arch>/<running version>, with the member's bearer token
// when there is one. 204: no update. 200: a JSON object
//   {"version": "0.2.0", "notes": "…" | null, "pub_date": "2025-01-31T12:00:00Z" | null,
//    "url": "https://…/vornix-workflow-0.2.0-linux-x86_64.tar.gz",
//    "signature": "<the whole .minisig file>", "size": 12345678}
// which is checked strictly before anything acts on it. Any other status is an error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_exchange.hpp"
#include "core/release_version.hpp"
#include "core/result.hpp"

namespace vornix::engine {

// Release archives above this size are refused.
inline constexpr std::uint64_t kMaxUpdateBytes = 512ull << 20;

struct UpdateOffer {
  ReleaseVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as the hub wrote it
  std::string url;
  std::string signature;  // the .minisig file text
  std::uint64_t size = 0;
};

struct UpdateCheck {
  std::string hub_base_url;
  std::string arch;  // the machine name: "x86_64", "aarch64", …
  std::string running_version;
  std::optional<std::string> bearer_token;
};

// <hub base>/app/update/linux/<arch>/<running version>; a trailing "/" of the base is dropped.
std::string update_check_url(const UpdateCheck& check);

// Judges the hub's answer: none for 204, the offer for a valid 200, an error otherwise.
std::expected<std::optional<UpdateOffer>, std::string> read_update_answer(long status, std::string_view body,
                                                                          const UpdateCheck& check);

// Sends the check and judges the answer.
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const HttpGet& get, const UpdateCheck& check);

// Whether `url` lies on the hub's own origin (scheme, host without regard to case, port):
// the member's bearer token goes only there, never to a download host elsewhere.
bool on_hub_origin(std::string_view url, std::string_view hub_base_url);

// The offer as the interface receives it, with the keys of the hub's answer.
Json update_offer_json(const UpdateOffer& offer);

}  // namespace vornix::engine
