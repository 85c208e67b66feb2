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

// The offer of the last check, which a download installs. A new check replaces it.
struct PendingUpdate {
  std::mutex mutex;
  std::optional<engine::UpdateOffer> offer;
};

PendingUpdate& pending() {
  static PendingUpdate state;
  return state;
}

const HttpGet& network() {
  static const HttpGet get = [](const HttpRequest& request, const HttpBodySink& sink) {
    return platform::http_get(request, sink);
  };
  return get;
}

// Progress for the page: the start, then about every percent, then the end.
class ProgressEvents {
 public:
  explicit ProgressEvents(AppPort* app) : app_(app) {}
  void report(std::uint64_t received, std::uint64_t total) {
    if (app_ == nullptr) return;
    const std::uint64_t step = total / 100;
    if (sent_ && received < total && received - last_ < step) return;
    sent_ = true;
    last_ = received;
    app_->emit_event(kUpdateProgressEvent, Json{{"received", received}, {"total", total}});
  }

 private:
  AppPort* app_;
  bool sent_ = false;
  std::uint64_t last_ = 0;
};

Json nullable(std::optional<std::string_view> text) { return text ? Json(std::string(*text)) : Json(nullptr); }

}  // namespace

CommandResult app_host_info(const Args&, HostContext&) {
  const auto installation = platform::current_installation();
  return Json{{"platform", "linux"},
              {"osVersion", platform::os_version()},
              {"arch", platform::machine_architecture()},
              {"version", build::kVersion},
              {"installation", installation_kind_name(installation.kind)},
              {"cannotUpdate", nullable(cannot_update_reason(installation.kind))}};
}

CommandResult app_update_check(const Args& args, HostContext&) {
  const engine::UpdateCheck check{.hub_base_url = build::kHubBaseUrl,
                                  .arch = platform::machine_architecture(),
                                  .running_version = build::kVersion,
                                  .bearer_token = args.optional_text(0)};
  auto offer = engine::check_for_update(network(), check);
  if (!offer) return fail(std::move(offer.error()));
  auto& state = pending();
  const std::lock_guard lock(state.mutex);
  state.offer = *offer;
  return *offer ? engine::update_offer_json(**offer) : Json(nullptr);
}

CommandResult app_update_download_and_install(const Args& args, HostContext& host) {
  const auto installation = platform::current_installation();
  if (auto reason = cannot_update_reason(installation.kind)) return fail(std::string(*reason));
  std::optional<engine::UpdateOffer> offer;
  {
    auto& state = pending();
    const std::lock_guard lock(state.mutex);
    offer = state.offer;
  }
  if (!offer) return fail(std::string(kNoPendingUpdate));
  auto key = minisign::parse_public_key_setting(build::kUpdatePublicKey);
  if (!key) return fail(std::move(key.error()));

  engine::InstallRequest request{.root = installation.root,
                                 .offer = *offer,
                                 .public_key = *key,
                                 .bearer_token = std::nullopt,
                                 .running_version = installation.version,
                                 .limits = {}};
  // The token belongs to the hub: a download served from elsewhere never sees it.
  if (engine::on_hub_origin(offer->url, build::kHubBaseUrl)) request.bearer_token = args.optional_text(0);
  ProgressEvents progress(host.app);
  engine::InstallHooks hooks;
  hooks.on_progress = [&progress](std::uint64_t received, std::uint64_t total) { progress.report(received, total); };
  auto result = engine::install_update(network(), request, hooks);
  if (!result) return fail(std::move(result.error()));
  progress.report(offer->size, offer->size);
  {
    auto& state = pending();
    const std::lock_guard lock(state.mutex);
    if (state.offer && state.offer->version.text() == offer->version.text()) state.offer.reset();
  }
  return engine::install_result_json(*result);
}

CommandResult app_update_relaunch(const Args&, HostContext& host) {
  const auto installation = platform::current_installation();
  if (auto reason = cannot_update_reason(installation.kind)) return fail(std::string(*reason));
  // The new copy waits until this process has ended, so it can take the single-instance name.
  auto started = platform::relaunch_installed(installation.root, ::getpid());
  if (!started) return fail("Could not restart Vornix Workflow: " + started.error());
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
