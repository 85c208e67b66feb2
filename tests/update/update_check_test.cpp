// The update check against a loopback hub: the address asked, the answers that mean "no
// update", "this update" or an error, and the strict reading of the offer.
#include "engine/update_check.hpp"

#include <gtest/gtest.h>

#include "platform/http_download.hpp"
#include "support/loopback_server.hpp"
#include "support/signing_key.hpp"

namespace vornix::engine {
namespace {

using test::LoopbackServer;
using test::Route;

// This path must agree with check(): the base path, the architecture and the running version all
// appear in it. If they differ, the server answers 404.
constexpr const char* kCheckPath = "/api/v1/app/update/linux/x86_64/0.1.10";

// Each test gets its own server and a genuine signature text. The key that made it is dropped at
// once, since check() hands over no public key and these tests need only a well-formed signature.
class UpdateCheckTest : public ::testing::Test {
 protected:
  UpdateCheckTest() {
    test::write_file(dir_.path() / "f", "release");
    signature_ = test::SigningKey().sign(dir_.path() / "f");
  }

  UpdateCheck check() const {
    return {.hub_base_url = server_.url("/api/v1"),
            .arch = "x86_64",
            .running_version = "0.1.10",
            .bearer_token = "member-token"};
  }

  // The "version" field keeps a leading v while the file name in the address does not, because the
  // reader expects the name built from the parsed version. offer("v0.2.0") thus still points to
  // vornix-workflow-0.2.0-linux-x86_64.tar.gz. The address is only read in these tests; nothing is
  // downloaded from it.
  Json offer(const std::string& version = "0.2.0") const {
    const std::string file_version = version.starts_with('v') ? version.substr(1) : version;
    return {{"version", version},
            {"notes", "Faster sync."},
            {"pub_date", "2025-01-31T12:00:00Z"},
            {"url", "https://downloads.example/vornix-workflow-" + file_version + "-linux-x86_64.tar.gz"},
            {"signature", signature_},
            {"size", 1234}};
  }

  test::TempDir dir_;
  std::string signature_;
  LoopbackServer server_;
};

TEST_F(UpdateCheckTest, AsksTheHubForThisPlatformAndVersionWithTheBearerToken) {
  EXPECT_EQ(update_check_url(check()), server_.url(kCheckPath));
  UpdateCheck slash = check();
  // A base address with a closing slash must not lead to a double slash before "app".
  slash.hub_base_url += "/";
  EXPECT_EQ(update_check_url(slash), server_.url(kCheckPath));

  // Without this route the server would answer 404, which the check reports as an error, and the
  // next assertion would fail.
  server_.route(kCheckPath, {.status = 204});
  ASSERT_TRUE(check_for_update(platform::http_get, check()).has_value());
  // The leading line break ties the match to the start of a header line. No line break is sought
  // after the token, since the recorded head ends without one if this is the last header.
  EXPECT_NE(server_.last_request(kCheckPath).find("\r\nAuthorization: Bearer member-token"), std::string::npos);
}

// The answer has two layers: the outer one holds either an error text or a result, and the result
// is empty when there is no update. An offer is present only when both layers hold a value.
TEST_F(UpdateCheckTest, TheHubsAnswerMeansNoUpdateAnOfferOrAnError) {
  struct Case {
    const char* what;
    Route route;
    std::optional<std::string> offered_version;  // none with an empty outcome: no update
    std::string outcome;                         // empty: no error
  };
  // Only status 204 stands for "no update". An offer of the running version or a lower one is an
  // error with its own text, not a quiet "nothing new". The order is that of the numbers, so 0.1.9
  // is below 0.1.10 and v0.1.11 is above it.
  const Case cases[] = {
      {"204", {.status = 204}, std::nullopt, ""},
      {"200 with a newer version", {.body = offer().dump()}, "0.2.0", ""},
      {"200 with a v before the version", {.body = offer("v0.1.11").dump()}, "0.1.11", ""},
      {"200 with the running version",
       {.body = offer("0.1.10").dump()},
       std::nullopt,
       "The offered update 0.1.10 is not newer than the running version 0.1.10."},
      {"200 with a lower version",
       {.body = offer("0.1.9").dump()},
       std::nullopt,
       "The offered update 0.1.9 is not newer than the running version 0.1.10."},
      {"200 with four version numbers",
       {.body = offer("0.1.10.0").dump()},
       std::nullopt,
       "The update answer's version \"0.1.10.0\" is not a release version."},
      {"200 with broken JSON", {.body = "{\"version\": "}, std::nullopt, "The update answer is not valid JSON."},
      {"200 with a JSON list", {.body = "[]"}, std::nullopt, "The update answer is not a JSON object."},
      {"500", {.status = 500, .body = "oops"}, std::nullopt, "The update server answered with status 500."},
      {"404", {.status = 404}, std::nullopt, "The update server answered with status 404."},
  };
  for (const Case& c : cases) {
    // Every case reuses the same path, and the new route replaces the one before, so the request
    // stays the same and only the answer varies.
    server_.route(kCheckPath, c.route);
    const auto answer = check_for_update(platform::http_get, check());
    if (!c.outcome.empty()) {
      ASSERT_FALSE(answer.has_value()) << c.what;
      EXPECT_EQ(answer.error(), c.outcome) << c.what;
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << c.what << ": " << answer.error();
    // Both layers must agree with the table before the version is read; a case that expects no
    // update has no offered_version to dereference.
    ASSERT_EQ(answer->has_value(), c.offered_version.has_value()) << c.what;
    if (*answer) {
      EXPECT_EQ((*answer)->version.text(), *c.offered_version) << c.what;
    }
  }
}

// Each case starts from a complete, valid offer and alters one field, so an error can come only
// from that field. The answers go straight to read_update_answer(), without the server.
TEST_F(UpdateCheckTest, EveryFieldOfAnOfferIsCheckedBeforeItIsUsed) {
  struct Case {
    const char* what;
    const char* key;
    // A null without `remove` is sent as a JSON null, which differs from a missing key: both are
    // accepted for "notes", for example, but they reach the reader in different ways.
    Json value;  // null with `remove`: the key is left out
    bool remove;
    std::string outcome;  // empty: accepted
  };
  // The upper limit is 512 * 1024 * 1024 = 536870912 bytes and is itself allowed; one byte more is
  // refused. 12.5 and "1234" are refused as well, so sizes are neither rounded nor converted from
  // text.
  const std::string size_rule = "The update answer's \"size\" must be a whole number of bytes from 1 to 536870912.";
  // The file name in the address has to match both the offered version and the architecture from
  // check(): 0.2.0 with x86_64 passes, while 0.1.0 or aarch64 does not. A query after the name is
  // ignored in that comparison. The ftp row carries the correct file name, so the scheme is the
  // only thing wrong with it.
  const Case cases[] = {
      {"notes null", "notes", nullptr, false, ""},
      {"notes absent", "notes", nullptr, true, ""},
      {"pub_date null", "pub_date", nullptr, false, ""},
      {"pub_date with offset", "pub_date", "2025-01-31T12:00:00.5+01:00", false, ""},
      {"size at the limit", "size", 536870912, false, ""},
      {"version missing", "version", nullptr, true, "The update answer has no \"version\" text."},
      {"version a number", "version", 2, false, "The update answer has no \"version\" text."},
      {"version with a suffix", "version", "0.2.0-beta", false,
       "The update answer's version \"0.2.0-beta\" is not a release version."},
      {"notes a number", "notes", 5, false, "The update answer's \"notes\" must be text or null."},
      {"pub_date not RFC 3339", "pub_date", "31.01.2025", false,
       "The update answer's \"pub_date\" is not an RFC 3339 date and time."},
      {"url missing", "url", nullptr, true, "The update answer has no \"url\" text."},
      {"url not HTTP", "url", "ftp://x/vornix-workflow-0.2.0-linux-x86_64.tar.gz", false,
       "The update answer's \"url\" is not an HTTPS address."},
      {"url for another machine", "url", "https://x/vornix-workflow-0.2.0-linux-aarch64.tar.gz", false,
       "The update answer's \"url\" does not name the file vornix-workflow-0.2.0-linux-x86_64.tar.gz."},
      {"url for another version", "url", "https://x/vornix-workflow-0.1.0-linux-x86_64.tar.gz", false,
       "The update answer's \"url\" does not name the file vornix-workflow-0.2.0-linux-x86_64.tar.gz."},
      {"url with a query", "url", "https://x/vornix-workflow-0.2.0-linux-x86_64.tar.gz?token=1", false, ""},
      {"signature malformed", "signature", "untrusted comment: x\n", false,
       "The update signature file must have exactly four lines."},
      {"size zero", "size", 0, false, size_rule},
      {"size negative", "size", -5, false, size_rule},
      {"size fractional", "size", 12.5, false, size_rule},
      {"size text", "size", "1234", false, size_rule},
      {"size above 512 MiB", "size", 536870913, false, size_rule},
  };
  for (const Case& c : cases) {
    Json answer = offer();
    if (c.remove) {
      // Erasing the key is needed for the "missing" cases, as assigning null would leave the key
      // in the object.
      answer.erase(c.key);
    } else {
      answer[c.key] = c.value;
    }
    const auto read = read_update_answer(200, answer.dump(), check());
    if (c.outcome.empty()) {
      EXPECT_TRUE(read.has_value()) << c.what << ": " << read.error();
    } else {
      ASSERT_FALSE(read.has_value()) << c.what;
      EXPECT_EQ(read.error(), c.outcome) << c.what;
    }
  }
}

// The offer goes in with "v0.2.0" and must come out as "0.2.0", with the other fields unchanged.
// Comparing the whole text also catches a renamed, added or lost key.
TEST_F(UpdateCheckTest, TheOfferReachesTheInterfaceWithTheHubsKeys) {
  const auto read = read_update_answer(200, offer("v0.2.0").dump(), check());
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(update_offer_json(**read).dump(), offer("0.2.0").dump());
}

// The member's token goes to the hub's own origin only.
TEST(HubOrigin, TokenGoesOnlyToTheHubsOwnOrigin) {
  const std::string hub = "https://hub.vornixlabs.com/api/v1";
  struct Case {
    const char* url;
    bool on_hub;
  };
  // An origin is the scheme, host and port together, so a difference in one of them is enough for
  // false. Upper case in the host does not matter, and port 443 equals no port for https. The host
  // must match as a whole: a longer name that begins with the hub's is another host, and in an
  // address with an @ the host is what follows it. Text without a scheme has no origin to compare.
  const Case cases[] = {
      {"https://hub.vornixlabs.com/api/v1/app/download/0.2.0.tar.gz", true},
      {"https://HUB.vornixlabs.com:443/files/a.tar.gz", true},
      {"https://hub.vornixlabs.com", true},
      {"https://downloads.vornixlabs.com/a.tar.gz", false},
      {"https://hub.vornixlabs.com.evil.example/a.tar.gz", false},
      {"https://hub.vornixlabs.com:8443/a.tar.gz", false},
      {"http://hub.vornixlabs.com/a.tar.gz", false},
      {"https://hub.vornixlabs.com@evil.example/a.tar.gz", false},
      {"ftp://hub.vornixlabs.com/a.tar.gz", false},
      {"hub.vornixlabs.com/a.tar.gz", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(on_hub_origin(c.url, hub), c.on_hub) << c.url;
  // Plain http matches when the hub itself uses it. The port still counts, so 4322 is another
  // origin than 4321, and an IPv6 host in brackets is read without mistaking its colons for the
  // port.
  EXPECT_TRUE(on_hub_origin("http://127.0.0.1:4321/x", "http://127.0.0.1:4321/api/v1"));
  EXPECT_FALSE(on_hub_origin("http://127.0.0.1:4322/x", "http://127.0.0.1:4321/api/v1"));
  EXPECT_TRUE(on_hub_origin("http://[::1]:4321/x", "http://[::1]:4321/api/v1"));
}

}  // namespace
}  // namespace vornix::engine
