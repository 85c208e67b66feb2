// The update commands' steps against a loopback hub and a real installation root: check, then
// download and install with progress; the member's token only on the hub's own origin; copies
// that cannot update themselves, and a wrong key, change nothing.
#include "commands/app_update.hpp"

#include <gtest/gtest.h>

#include "platform/http_download.hpp"
#include "support/install_root_fixture.hpp"

namespace vornix::commands {
namespace {

using test::InstallRootTest;

// Drives the updater through check and then install, with a loopback server as the hub and a
// temporary installation root that starts at 0.2.0. A check stores the hub's offer inside the
// updater and the install uses it up, so the order of the two calls matters. This path is what the
// updater builds from the fixture's settings: base "/api/v1", architecture "x86_64" and running
// version "0.2.0". If one of those changes, the route must change with it.
constexpr const char* kCheckPath = "/api/v1/app/update/linux/x86_64/0.2.0";

class AppUpdaterTest : public InstallRootTest {
 protected:
  // An empty key setting selects the fixture's own signer, whose signatures match the served
  // releases; a test passes another key to make verification fail.
  UpdaterSettings settings(std::string key_setting = {}) const {
    return {
        .hub_base_url = server_.url("/api/v1"),
        .public_key_setting = key_setting.empty() ? signer_.public_key_setting() : key_setting,
        .running_version = "0.2.0",
        .arch = "x86_64",
        .get = [](const HttpRequest& request, const HttpBodySink& sink) { return platform::http_get(request, sink); }};
  }
  // The hub offers `offer` for this computer.
  void offer_on_hub(const engine::UpdateOffer& offer) {
    server_.route(kCheckPath, {.body = engine::update_offer_json(offer).dump()});
  }
  // Its root is the real folder the fixture prepared, so an install through it changes files that
  // `current()` and `names()` then read.
  Installation per_user() const { return {.kind = InstallationKind::PerUser, .root = root(), .version = "0.2.0"}; }
};

TEST_F(AppUpdaterTest, ChecksThenInstallsWithProgressAndTheTokenOnTheHubsOrigin) {
  const auto served = serve("0.3.0", test::release_entries("0.3.0"));
  offer_on_hub(served.offer);
  Updater updater(settings());
  const auto offer = updater.check("member-token");
  ASSERT_TRUE(offer.has_value()) << offer.error();
  EXPECT_EQ((*offer)["version"], "0.3.0");

  std::vector<Json> events;
  const auto installed =
      updater.download_and_install(per_user(), "member-token", [&](const Json& event) { events.push_back(event); });
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ((*installed)["version"], "0.3.0");
  EXPECT_EQ(current(), "0.3.0");
  // Runs the installed program through the link as well, which shows that the unpacked version
  // works and not only that the link was moved.
  EXPECT_EQ(run_current(), "0.3.0\n");
  const std::string download = "/dl/" + served.archive.filename().string();
  // Searching from the preceding line break makes sure that the text is a header of its own and
  // not part of another value.
  EXPECT_NE(server_.last_request(download).find("\r\nAuthorization: Bearer member-token"), std::string::npos);
  // Guards `front()` and `back()` below, which must not be called on an empty vector.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["total"], served.offer.size);
  // The last event has to report the full size as received, so that a progress bar ends at 100
  // percent.
  EXPECT_EQ(events.back(), (Json{{"received", served.offer.size}, {"total", served.offer.size}}));

  // The installed offer is no longer pending.
  const auto again = updater.download_and_install(per_user(), "member-token", {});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "No pending update to download; check for updates first.");
}

TEST_F(AppUpdaterTest, ADownloadFromAnotherOriginNeverSeesTheToken) {
  const auto served = serve("0.3.0", test::release_entries("0.3.0"));
  // Both servers run on this computer at the same time and so differ by port. That alone makes it
  // another origin, and the token must stay behind.
  test::LoopbackServer elsewhere;
  const std::string path = "/files/" + served.archive.filename().string();
  elsewhere.route(path, {.body = test::read_file(served.archive)});
  // Just the address changes; the signature and size still fit the archive, so the install is
  // expected to succeed without the token.
  auto offer = served.offer;
  offer.url = elsewhere.url(path);
  offer_on_hub(offer);
  Updater updater(settings());
  ASSERT_TRUE(updater.check("member-token").has_value());
  const auto installed = updater.download_and_install(per_user(), "member-token", {});
  ASSERT_TRUE(installed.has_value()) << installed.error();
  const std::string request = elsewhere.last_request(path);
  // Without this check, a request that never arrived would also count as one without the header.
  ASSERT_FALSE(request.empty());
  EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
  EXPECT_EQ(current(), "0.3.0");
}

TEST_F(AppUpdaterTest, CopiesThatCannotUpdateThemselvesAndAWrongKeyLeaveTheInstallationAlone) {
  offer_on_hub(serve("0.3.0", test::release_entries("0.3.0")).offer);
  Updater updater(settings());
  ASSERT_TRUE(updater.check(std::nullopt).has_value());
  // The pending offer is valid here, so the refusal can only come from the kind of installation,
  // and it carries the sentence that belongs to that kind.
  for (const auto kind : {InstallationKind::BuildFolder, InstallationKind::Package}) {
    const auto refused = updater.download_and_install({.kind = kind}, std::nullopt, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), *cannot_update_reason(kind));
  }
  Updater wrong_key(settings(test::SigningKey().public_key_setting()));
  // The check succeeds even with the wrong key, because the key first matters when the downloaded
  // archive is verified.
  ASSERT_TRUE(wrong_key.check(std::nullopt).has_value());
  EXPECT_FALSE(wrong_key.download_and_install(per_user(), std::nullopt, {}).has_value());
  // Compares the folder's entries too, since a failed install could leave the link alone and still
  // drop files beside it.
  EXPECT_EQ(names(), untouched_names());
  EXPECT_EQ(current(), "0.2.0");
}

TEST_F(AppUpdaterTest, NoUpdateLeavesNothingPending) {
  // Status 204 is the hub's way to say that no newer version exists. The updater turns it into a
  // successful null, so callers can tell it from a failed check.
  server_.route(kCheckPath, {.status = 204});
  Updater updater(settings());
  const auto none = updater.check(std::nullopt);
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_TRUE(none->is_null());
  EXPECT_FALSE(updater.download_and_install(per_user(), std::nullopt, {}).has_value());
}

}  // namespace
}  // namespace vornix::commands
