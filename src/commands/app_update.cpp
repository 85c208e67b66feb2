/*
 * Answers the commands about the running app and carries an update through check, install and
 * relaunch. A check stores the hub's offer in one updater that lives as long as the process; the
 * install works on a copy of that offer, refuses to start without one, and clears it after
 * success. The relaunch starts the installed copy and then asks this one to quit. Installing and
 * relaunching first ask whether this kind of installation can update itself, while a check does
 * not.
 */
#include "commands/app_update.hpp"

#include <unistd.h>

#include <mutex>
#include <optional>

#include "build_config.hpp"
#include "core/install_layout.hpp"
#include "core/minisign.hpp"
#include "engine/update_check.hpp"
#include "engine/update_install.hpp"
#include "platform/http_download.hpp"
#include "platform/installation.hpp"
#include "platform/relaunch.hpp"

namespace vornix::commands {
namespace {

constexpr std::string_view kNoPendingUpdate = "No pending update to download; check for updates first.";

// Progress for the page: the start, then about every percent, then the end.
class ProgressEvents {
 public:
  explicit ProgressEvents(const std::function<void(const Json&)>& send) : send_(send) {}
  // With a total of 1000 the step is 10: after 200 was sent, 209 is held back and 210 goes out. A
  // total below 100 makes the step 0, so every report is sent. A count that has reached the total
  // always passes, so the end is never swallowed, though it may be sent twice.
  void report(std::uint64_t received, std::uint64_t total) {
    if (!send_) return;
    const std::uint64_t step = total / 100;
    if (sent_ && received < total && received - last_ < step) return;
    sent_ = true;
    last_ = received;
    send_(Json{{"received", received}, {"total", total}});
  }

 private:
  // Only a reference: the function given to the constructor must outlive this object.
  const std::function<void(const Json&)>& send_;
  bool sent_ = false;
  std::uint64_t last_ = 0;
};

Json nullable(std::optional<std::string_view> text) { return text ? Json(std::string(*text)) : Json(nullptr); }

// The updater of this build: its hub, its key, its version, the network.
Updater& build_updater() {
  // Built on the first call and kept until the process ends, so the offer stored by a check is
  // still there when the install command arrives on another thread.
  static Updater updater(
      {.hub_base_url = build::kHubBaseUrl,
       .public_key_setting = build::kUpdatePublicKey,
       .running_version = build::kVersion,
       .arch = platform::machine_architecture(),
       .get = [](const HttpRequest& request, const HttpBodySink& sink) { return platform::http_get(request, sink); }});
  return updater;
}

}  // namespace

CommandResult Updater::check(const std::optional<std::string>& token) {
  const engine::UpdateCheck check{.hub_base_url = settings_.hub_base_url,
                                  .arch = settings_.arch,
                                  .running_version = settings_.running_version,
                                  .bearer_token = token};
  // The request runs before the lock is taken, so a slow hub never holds up an install that needs
  // the mutex. A failed check returns early and leaves the earlier offer in place.
  auto offer = engine::check_for_update(settings_.get, check);
  if (!offer) return fail(std::move(offer.error()));
  const std::lock_guard lock(mutex_);
  pending_ = *offer;
  return *offer ? engine::update_offer_json(**offer) : Json(nullptr);
}

CommandResult Updater::download_and_install(const Installation& installation, const std::optional<std::string>& token,
                                            const std::function<void(const Json&)>& progress) {
  if (auto reason = cannot_update_reason(installation.kind)) return fail(std::string(*reason));
  std::optional<engine::UpdateOffer> offer;
  {
    // The copy lets the long download run without the lock, and a check that replaces the pending
    // offer meanwhile cannot change what is being installed.
    const std::lock_guard lock(mutex_);
    offer = pending_;
  }
  if (!offer) return fail(std::string(kNoPendingUpdate));
  auto key = minisign::parse_public_key_setting(settings_.public_key_setting);
  if (!key) return fail(std::move(key.error()));

  engine::InstallRequest request{.root = installation.root,
                                 .offer = *offer,
                                 .public_key = *key,
                                 .bearer_token = std::nullopt,
                                 .running_version = installation.version,
                                 .limits = {}};
  // The token belongs to the hub: a download served from elsewhere never sees it.
  if (engine::on_hub_origin(offer->url, settings_.hub_base_url)) request.bearer_token = token;
  ProgressEvents events(progress);
  engine::InstallHooks hooks;
  // The hook refers to the local `events`, so it must not be called after this function returns.
  hooks.on_progress = [&events](std::uint64_t received, std::uint64_t total) { events.report(received, total); };
  auto result = engine::install_update(settings_.get, request, hooks);
  if (!result) return fail(std::move(result.error()));
  // Received equals total here, so this report passes the throttle and the page sees the full size
  // once the install has succeeded.
  events.report(offer->size, offer->size);
  {
    const std::lock_guard lock(mutex_);
    // A check may have stored another offer during the install: if 1.2.0 was installed and 1.3.0
    // is now pending, 1.3.0 stays. A failed install returns above and keeps its offer, so it can
    // be tried again without a new check.
    if (pending_ && pending_->version.text() == offer->version.text()) pending_.reset();
  }
  return engine::install_result_json(*result);
}

CommandResult app_host_info(const Args&, HostContext&) {
  const auto installation = platform::current_installation();
  return Json{{"platform", "linux"},
              {"osVersion", platform::os_version()},
              {"arch", platform::machine_architecture()},
              {"version", build::kVersion},
              {"installation", installation_kind_name(installation.kind)},
              {"cannotUpdate", nullable(cannot_update_reason(installation.kind))}};
}

CommandResult app_update_check(const Args& args, HostContext&) { return build_updater().check(args.optional_text(0)); }

CommandResult app_update_download_and_install(const Args& args, HostContext& host) {
  // Captures the app pointer by value; without an app the install still runs and its progress is
  // dropped.
  const std::function<void(const Json&)> progress = [app = host.app](const Json& payload) {
    if (app != nullptr) app->emit_event(kUpdateProgressEvent, payload);
  };
  return build_updater().download_and_install(platform::current_installation(), args.optional_text(0), progress);
}

CommandResult app_update_relaunch(const Args&, HostContext& host) {
  const auto installation = platform::current_installation();
  if (auto reason = cannot_update_reason(installation.kind)) return fail(std::string(*reason));
  // The new copy waits until this process has ended, so it can take the single-instance name.
  auto started = platform::relaunch_installed(installation.root, ::getpid());
  if (!started) return fail("Could not restart Vornix Workflow: " + started.error());
  // Quits only after the new copy was started, so a failed start leaves this one running.
  if (host.app != nullptr) host.app->quit();
  return Json(nullptr);
}

std::span<const CommandSpec> app_command_table() {
  static const std::vector<CommandSpec> entries = {
      {"app_host_info", {}, CommandKind::Sync, app_host_info},
      {"app_update_check", {{"accessToken", ArgType::OptionalText}}, CommandKind::Async, app_update_check},
      {"app_update_download_and_install",
       {{"accessToken", ArgType::OptionalText}},
       CommandKind::Async,
       app_update_download_and_install},
      {"app_update_relaunch", {}, CommandKind::Sync, app_update_relaunch},
  };
  return entries;
}

}  // namespace vornix::commands
