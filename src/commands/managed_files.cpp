#include "commands/managed_files.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/managed_batch.hpp"
#include "engine/managed_batch.hpp"
#include "engine/managed_file.hpp"

namespace vornix::commands {
namespace {

constexpr std::string_view kFetch = "managed_files_fetch";
constexpr std::string_view kCommit = "managed_files_commit";
constexpr std::string_view kStatus = "managed_files_status";

// Downloads that run at once in one fetch.
constexpr std::size_t kParallelDownloads = 6;
// Batches whose bytes are held at once; a further fetch drops the oldest.
constexpr std::size_t kHeldBatches = 4;
// Cancelled batch ids remembered, so a cancel that overtakes its fetch still stops it.
constexpr std::size_t kRememberedCancels = 16;
// At most one progress event in this long (the last one always goes).
constexpr std::chrono::milliseconds kProgressInterval{50};

struct Batch {
  enum class State { Fetching, Verified, Committing };
  std::string id;
  State state = State::Fetching;
  std::vector<BatchFile> files;
  std::vector<Bytes> bytes;  // once verified, until the commit takes them
  std::atomic<bool> cancelled{false};
};

// The batches the host holds between their fetch and their commit.
class HeldBatches {
 public:
  // A new fetch under `id`: an earlier batch of that id is cancelled and dropped, and so is the
  // oldest batch not yet committing when too many are held. Null when `id` was cancelled
  // before its fetch began.
  std::shared_ptr<Batch> begin_fetch(const std::string& id, std::vector<BatchFile> files) {
    const std::lock_guard lock(mutex_);
    if (const auto it = std::find(cancelled_ids_.begin(), cancelled_ids_.end(), id); it != cancelled_ids_.end()) {
      cancelled_ids_.erase(it);
      return nullptr;
    }
    if (const auto it = find(id); it != batches_.end()) drop(it);
    auto batch = std::make_shared<Batch>();
    batch->id = id;
    batch->files = std::move(files);
    batches_.push_back(batch);
    for (auto it = batches_.begin(); uncommitted() > kHeldBatches && it != batches_.end();) {
      it = (*it)->state == Batch::State::Committing ? std::next(it) : drop(it);
    }
    return batch;
  }

  // The fetch's end: verified bytes are held unless the batch was cancelled or dropped meanwhile.
  void end_fetch(const std::shared_ptr<Batch>& batch, std::optional<std::vector<Bytes>> verified) {
    const std::lock_guard lock(mutex_);
    const auto it = std::find(batches_.begin(), batches_.end(), batch);
    if (it == batches_.end()) return;
    if (!verified || batch->cancelled.load()) {
      batches_.erase(it);
      return;
    }
    batch->bytes = std::move(*verified);
    batch->state = Batch::State::Verified;
  }

  enum class Taken { Ready, Cancelled, Fetching, Unknown };
  // The verified batch `id` for its commit, which now owns its bytes.
  std::pair<Taken, std::shared_ptr<Batch>> begin_commit(const std::string& id) {
    const std::lock_guard lock(mutex_);
    if (const auto c = std::find(cancelled_ids_.begin(), cancelled_ids_.end(), id); c != cancelled_ids_.end()) {
      cancelled_ids_.erase(c);
      return {Taken::Cancelled, nullptr};
    }
    const auto it = find(id);
    if (it == batches_.end() || (*it)->state == Batch::State::Committing) return {Taken::Unknown, nullptr};
    if ((*it)->state == Batch::State::Fetching) return {Taken::Fetching, nullptr};
    (*it)->state = Batch::State::Committing;
    return {Taken::Ready, *it};
  }

  void end_commit(const std::shared_ptr<Batch>& batch) {
    const std::lock_guard lock(mutex_);
    if (const auto it = std::find(batches_.begin(), batches_.end(), batch); it != batches_.end()) batches_.erase(it);
  }

  // Sets the cancel flag of `id`: a commit stops before its next rename, a fetch stops, held
  // bytes are dropped at once. The id is remembered (unless it is committing), so its commit
  // answers as cancelled, and a fetch that has not begun yet does not begin.
  void cancel(const std::string& id) {
    const std::lock_guard lock(mutex_);
    if (const auto it = find(id); it != batches_.end()) {
      (*it)->cancelled.store(true);
      if ((*it)->state == Batch::State::Committing) return;
      if ((*it)->state == Batch::State::Verified) batches_.erase(it);
    }
    if (std::find(cancelled_ids_.begin(), cancelled_ids_.end(), id) != cancelled_ids_.end()) return;
    cancelled_ids_.push_back(id);
    if (cancelled_ids_.size() > kRememberedCancels) cancelled_ids_.pop_front();
  }

 private:
  using List = std::deque<std::shared_ptr<Batch>>;

  List::iterator find(const std::string& id) {
    return std::find_if(batches_.begin(), batches_.end(), [&](const auto& batch) { return batch->id == id; });
  }
  List::iterator drop(List::iterator it) {
    (*it)->cancelled.store(true);
    return batches_.erase(it);
  }
  std::size_t uncommitted() const {
    return static_cast<std::size_t>(std::count_if(
        batches_.begin(), batches_.end(), [](const auto& batch) { return batch->state != Batch::State::Committing; }));
  }

  std::mutex mutex_;  // guards both lists and every batch's state and bytes
  List batches_;
  std::deque<std::string> cancelled_ids_;
};

HeldBatches& held_batches() {
  static HeldBatches batches;
  return batches;
}

// Progress events for the page, at most one per interval, and the last one.
class ProgressEvents {
 public:
  ProgressEvents(HostContext& host, std::string batch_id) : app_(host.app), batch_id_(std::move(batch_id)) {}
  void report(std::uint64_t received) {
    last_ = received;
    const auto now = std::chrono::steady_clock::now();
    if (sent_ && now - sent_at_ < kProgressInterval) return;
    send(now);
  }
  void finish() {
    if (!sent_ || sent_bytes_ != last_) send(std::chrono::steady_clock::now());
  }

 private:
  void send(std::chrono::steady_clock::time_point now) {
    sent_ = true;
    sent_at_ = now;
    sent_bytes_ = last_;
    if (app_ != nullptr)
      app_->emit_event(kManagedFilesProgressEvent, Json{{"batchId", batch_id_}, {"bytesReceived", last_}});
  }

  AppPort* app_;
  std::string batch_id_;
  bool sent_ = false;
  std::chrono::steady_clock::time_point sent_at_;
  std::uint64_t sent_bytes_ = 0;
  std::uint64_t last_ = 0;
};

// Runs `work(i)` for every i below `count` on a few threads (the machine's cores).
template <typename Work>
void on_cores(std::size_t count, Work&& work) {
  const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
}

}  // namespace

CommandResult managed_files_fetch(const Args& args, HostContext& host) {
  const std::string& batch_id = args.text(0);
  auto files = parse_batch_files(kFetch, args.array(1));
  if (!files) return fail(std::move(files.error()));
  const auto batch = held_batches().begin_fetch(batch_id, std::move(*files));
  if (!batch) {
    FetchFailure cancelled;
    cancelled.stage = FetchFailure::Stage::Cancelled;
    cancelled.message = std::string(kBatchCancelledText);
    return fetch_failure_json(cancelled);
  }
  ProgressEvents events(host, batch_id);
  auto fetched = fetch_verified(batch->files, kParallelDownloads, batch->cancelled,
                                [&events](std::uint64_t received) { events.report(received); });
  events.finish();
  if (!fetched) {
    held_batches().end_fetch(batch, std::nullopt);
    return fetch_failure_json(fetched.error());
  }
  const std::size_t count = fetched->size();
  held_batches().end_fetch(batch, std::move(*fetched));
  return fetch_verified_json(count);
}

CommandResult managed_files_commit(const Args& args, HostContext&) {
  const std::string& batch_id = args.text(0);
  auto [taken, batch] = held_batches().begin_commit(batch_id);
  switch (taken) {
    case HeldBatches::Taken::Cancelled: {
      CommitFailure cancelled{0, CommitFailure::Stage::Cancelled, std::string(kBatchCancelledText)};
      return commit_failure_json(cancelled);
    }
    case HeldBatches::Taken::Fetching:
      return fail("Batch \"" + batch_id + "\" is still being fetched.");
    case HeldBatches::Taken::Unknown:
      return fail("No fetched batch \"" + batch_id + "\" is held; fetch it first.");
    case HeldBatches::Taken::Ready:
      break;
  }
  // The batch's bytes are dropped when the commit ends, either way.
  struct Release {
    const std::shared_ptr<Batch>& batch;
    ~Release() { held_batches().end_commit(batch); }
  } release{batch};
  const auto modes = parse_batch_file_modes(kCommit, args.array(1), batch->files.size());
  if (!modes) return fail(modes.error());
  std::vector<CommitFile> files;
  files.reserve(batch->files.size());
  for (std::size_t i = 0; i < batch->files.size(); ++i) {
    files.push_back({batch->files[i].target_path, (*modes)[i], batch->bytes[i]});
  }
  const auto written = commit_files(files, batch->cancelled);
  if (!written) return commit_failure_json(written.error());
  return commit_written_json(*written);
}

CommandResult managed_files_cancel(const Args& args, HostContext&) {
  held_batches().cancel(args.text(0));
  return Json(nullptr);
}

CommandResult managed_files_status(const Args& args, HostContext&) {
  const auto paths = parse_batch_paths(kStatus, args.array(0));
  if (!paths) return fail(paths.error());
  const bool hash = args.boolean(1);
  std::vector<Json> entries(paths->size());
  const auto answer = [&](std::size_t i) {
    const std::string& path = (*paths)[i];
    Json entry{{"exists", managed_path_exists(path)}, {"sha256", nullptr}, {"error", nullptr}};
    if (hash) {
      auto digest = managed_file_sha256(path);
      if (!digest) {
        entry["error"] = std::move(digest.error());
      } else if (*digest) {
        entry["sha256"] = std::move(**digest);
      }
    }
    entries[i] = std::move(entry);
  };
  if (hash) {
    on_cores(paths->size(), answer);
  } else {
    for (std::size_t i = 0; i < paths->size(); ++i) answer(i);
  }
  return Json(std::move(entries));
}

}  // namespace vornix::commands
