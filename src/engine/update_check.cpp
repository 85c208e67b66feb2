/*
 * Asks the hub for a newer release and turns its answer into an UpdateOffer or an error text.
 * check_for_update builds the request and hands status and body to read_update_answer, which
 * settles the status first and leaves a 200 body to read_offer. There the fields are checked one
 * after another and the first bad one ends the reading, so a caller never gets a half-filled
 * offer. on_hub_origin stands apart from that path and compares two addresses by their normalised
 * origins.
 */
#include "engine/update_check.hpp"

#include <cctype>
#include <regex>

#include "core/install_layout.hpp"
#include "core/minisign.hpp"

namespace vornix::engine {
namespace {

// 262144 bytes, a cap for the JSON answer alone; the archive has its own limit, kMaxUpdateBytes.
constexpr std::uint64_t kMaxAnswerBytes = 256 * 1024;

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

std::expected<std::string, std::string> required_text(const Json& answer, std::string_view key) {
  const auto it = answer.find(key);
  if (it == answer.end() || !it->is_string()) return refuse("The update answer has no " + quoted(key) + " text.");
  return it->get<std::string>();
}

// Absent and null both mean "not given".
std::expected<std::optional<std::string>, std::string> optional_text(const Json& answer, std::string_view key) {
  const auto it = answer.find(key);
  // This is a success holding an empty optional, so callers test the outer expected for an error
  // and the inner optional for a value.
  if (it == answer.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return refuse("The update answer's " + quoted(key) + " must be text or null.");
  return it->get<std::string>();
}

// The whole text must match: "2025-01-31T12:00:00Z" passes, the same text without its zone does
// not. Only the shape is compared, and the text is passed on as written.
bool is_rfc3339_time(const std::string& text) {
  static const std::regex pattern(R"(\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2}))");
  return std::regex_match(text, pattern);
}

// The last path segment of an address, without query or fragment.
std::string_view file_name_of_url(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  // "a/b.tar.gz?x=1" is first cut to "a/b.tar.gz" and then gives "b.tar.gz".
  return url.substr(url.rfind('/') + 1);
}

// The version is read before the url because the expected archive name is built from it.
std::expected<UpdateOffer, std::string> read_offer(const Json& answer, const UpdateCheck& check) {
  if (!answer.is_object()) return refuse("The update answer is not a JSON object.");
  UpdateOffer offer;

  const auto version_text = required_text(answer, "version");
  if (!version_text) return refuse(version_text.error());
  const auto version = ReleaseVersion::parse(*version_text);
  if (!version) return refuse("The update answer's version \"" + *version_text + "\" is not a release version.");
  const auto running = ReleaseVersion::parse(check.running_version);
  if (!running) return refuse("The running version \"" + check.running_version + "\" is not a release version.");
  // An equal version is refused too; a hub with nothing newer says so with status 204 instead.
  if (*version <= *running) {
    return refuse("The offered update " + *version_text + " is not newer than the running version " +
                  check.running_version + ".");
  }
  offer.version = *version;

  auto notes = optional_text(answer, "notes");
  if (!notes) return refuse(notes.error());
  offer.notes = std::move(*notes);
  auto pub_date = optional_text(answer, "pub_date");
  if (!pub_date) return refuse(pub_date.error());
  // The first test asks whether a date was given at all, so an absent or null date skips the
  // format check.
  if (*pub_date && !is_rfc3339_time(**pub_date)) {
    return refuse("The update answer's \"pub_date\" is not an RFC 3339 date and time.");
  }
  offer.pub_date = std::move(*pub_date);

  auto url = required_text(answer, "url");
  if (!url) return refuse(url.error());
  if (!url->starts_with("https://") && !url->starts_with("http://")) {
    return refuse("The update answer's \"url\" is not an HTTPS address.");
  }
  // Ties the address to the version just accepted and to this machine's architecture, so an
  // archive for another release or machine is refused before any download.
  const std::string expected_name = release_archive_name(offer.version, check.arch);
  if (file_name_of_url(*url) != expected_name) {
    return refuse("The update answer's \"url\" does not name the file " + expected_name + ".");
  }
  offer.url = std::move(*url);

  auto signature = required_text(answer, "signature");
  if (!signature) return refuse(signature.error());
  // Only the form of the signature is checked here. The text itself is kept, and the installer
  // parses it again to verify the archive.
  if (auto parsed = minisign::parse_signature(*signature); !parsed) return refuse(parsed.error());
  offer.signature = std::move(*signature);

  const auto size = answer.find("size");
  // The type test comes first so that get() runs only on an unsigned number: -1, 1.5 and "12" are
  // refused by it, 0 and anything above 536870912 by the range.
  if (size == answer.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0 ||
      size->get<std::uint64_t>() > kMaxUpdateBytes) {
    return refuse("The update answer's \"size\" must be a whole number of bytes from 1 to " +
                  std::to_string(kMaxUpdateBytes) + ".");
  }
  offer.size = size->get<std::uint64_t>();
  return offer;
}

}  // namespace

std::string update_check_url(const UpdateCheck& check) {
  std::string_view base = check.hub_base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  // With base "B//", arch "x86_64" and running version "0.1.0" this gives
  // "B/app/update/linux/x86_64/0.1.0".
  return std::string(base) + "/app/update/linux/" + check.arch + "/" + check.running_version;
}

std::expected<std::optional<UpdateOffer>, std::string> read_update_answer(long status, std::string_view body,
                                                                          const UpdateCheck& check) {
  // Decided before parsing, since a 204 has no body and would otherwise fail as invalid JSON.
  if (status == 204) return std::nullopt;
  if (status != 200) return refuse("The update server answered with status " + std::to_string(status) + ".");
  // The false turns parse exceptions off; bad input comes back as a discarded value, tested next.
  const Json answer = Json::parse(body, nullptr, false);
  if (answer.is_discarded()) return refuse("The update answer is not valid JSON.");
  auto offer = read_offer(answer, check);
  if (!offer) return refuse(offer.error());
  return std::move(*offer);
}

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const HttpGet& get, const UpdateCheck& check) {
  HttpRequest request;
  request.url = update_check_url(check);
  request.bearer_token = check.bearer_token;
  request.total_timeout = std::chrono::seconds(30);
  request.max_body_bytes = kMaxAnswerBytes;
  // No sink callbacks are given; the answer is read from response->body afterwards. An error here
  // means the exchange failed, while an unwelcome status still arrives as a response.
  auto response = get(request, {});
  if (!response) return refuse(response.error());
  return read_update_answer(response->status, response->body, check);
}

namespace {

// "scheme://host:port" of an absolute http(s) URL, lower-cased, with the scheme's default
// port filled in; empty for anything else (user info included, which no hub URL carries).
std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string scheme(url.substr(0, scheme_end));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https" && scheme != "http") return {};
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Text before an "@" is user info, not the host, so such an address gets no origin at all.
  if (rest.empty() || rest.find('@') != std::string_view::npos) return {};
  std::string authority(rest);
  for (auto& c : authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // Colons inside the brackets of an IPv6 host are not port separators. "[::1]" has its last colon
  // at 2 and the bracket at 4, so no port; "[::1]:8443" has the colon at 5, so it has one.
  const bool has_port = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  // Makes an implied port equal to a written one: "HTTPS" with host "Hub" and "https" with
  // "hub:443" give the same origin.
  if (!has_port) authority += scheme == "https" ? ":443" : ":80";
  return scheme + "://" + authority;
}

}  // namespace

bool on_hub_origin(std::string_view url, std::string_view hub_base_url) {
  const auto origin = origin_of(url);
  // Without the empty test, two unusable addresses would compare equal and count as the same
  // origin.
  return !origin.empty() && origin == origin_of(hub_base_url);
}

Json update_offer_json(const UpdateOffer& offer) {
  Json out = Json::object();
  out["version"] = offer.version.text();
  // A missing value is written as null rather than left out, so the object has the same keys for
  // every offer.
  out["notes"] = offer.notes ? Json(*offer.notes) : Json(nullptr);
  out["pub_date"] = offer.pub_date ? Json(*offer.pub_date) : Json(nullptr);
  out["url"] = offer.url;
  out["signature"] = offer.signature;
  out["size"] = offer.size;
  return out;
}

}  // namespace vornix::engine
