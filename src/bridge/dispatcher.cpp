/*
 * Looks a command up by name, decodes its JSON arguments and runs its handler, turning refusals
 * and exceptions into error results. Async commands get a thread each; the others queue on one
 * worker, or run on the caller's thread when there is no worker or a short command finds it idle.
 * Results from other threads return through post_to_main_, which also lowers the worker's
 * outstanding count. Tasks hold plain pointers to the dispatcher, host and command entries, so
 * these must outlive every running command.
 */
#include "bridge/dispatcher.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace vornix {
namespace {

// A command body never ends the process: anything it throws becomes its error text.
CommandResult run_body(const CommandSpec& entry, const Args& args, HostContext& host) {
  try {
    return entry.handler(args, host);
  } catch (const std::exception& error) {
    return fail(std::string("Command ") + std::string(entry.name) + " failed: " + error.what() + ".");
  } catch (...) {
    return fail(std::string("Command ") + std::string(entry.name) + " failed.");
  }
}

std::string unknown_command_error(std::string_view name) {
  return "Command \"" + std::string(name) + "\" is not in the command table.";
}

}  // namespace

// One thread that runs queued tasks in order. It is detached and never ends, so the process
// may exit while a command runs (a quit abandons running commands).
class Dispatcher::SerialWorker {
 public:
  static std::shared_ptr<SerialWorker> start() {
    auto worker = std::shared_ptr<SerialWorker>(new SerialWorker());
    // The thread's own shared_ptr keeps the mutex and queue alive even after the dispatcher lets
    // go of the worker.
    std::thread([worker] { worker->loop(); }).detach();
    return worker;
  }

  // Tasks pushed whose completion has not been delivered yet (see delivered()).
  bool idle() const { return outstanding_.load() == 0; }
  void delivered() { outstanding_.fetch_sub(1); }

  void push(std::function<void()> task) {
    // Counted before the task is queued; otherwise a fast task could be delivered first and wrap
    // the unsigned count below zero.
    outstanding_.fetch_add(1);
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  SerialWorker() = default;

  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a push that notified before this wait began.
        ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs outside the lock, so push never waits for a command to finish.
      task();
    }
  }

  std::mutex mutex_;  // guards queue_
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::atomic<std::size_t> outstanding_{0};
};

Dispatcher::Dispatcher(std::span<const CommandSpec> commands, HostContext& host, PostToMain post_to_main, SyncMode mode)
    : commands_(commands),
      host_(host),
      post_to_main_(std::move(post_to_main)),
      serial_(mode == SyncMode::SerialWorker ? SerialWorker::start() : nullptr) {}

void Dispatcher::call(std::string_view name, const Json& arguments, std::optional<RawBytes> raw, Completion done) {
  const CommandSpec* entry = find_command(commands_, name);
  std::expected<Args, std::string> args = entry == nullptr
                                              ? std::expected<Args, std::string>(fail(unknown_command_error(name)))
                                              : decode_args(entry->name, entry->args, arguments, raw ? &*raw : nullptr);
  // Only a call with valid arguments gets its own thread; a refused Async call takes the ordinary
  // route below.
  const bool on_own_thread = entry != nullptr && args && entry->kind == CommandKind::Async;
  const bool quick = entry != nullptr && (entry->kind == CommandKind::Quick || entry->kind == CommandKind::Look);
  // A quick command runs here only when no earlier queued answer is pending; otherwise it would
  // overtake that answer, so it queues too.
  if (!on_own_thread && (!serial_ || (quick && serial_->idle()))) {
    done(args ? run_body(*entry, *args, host_) : fail(std::move(args.error())));
    return;
  }
  // Refusals travel the same way as results, so answers keep the order of the calls.
  auto shared_args = std::make_shared<std::expected<Args, std::string>>(std::move(args));
  // Null for an own-thread task, which was never counted by push and so must not lower the count.
  std::shared_ptr<SerialWorker> serial = on_own_thread ? nullptr : serial_;
  auto task = [this, entry, shared_args, serial, done = std::move(done)]() mutable {
    auto result = std::make_shared<CommandResult>(*shared_args ? run_body(*entry, **shared_args, host_)
                                                               : fail(shared_args->error()));
    post_to_main_([done = std::move(done), result, serial]() mutable {
      // Lowered before done runs, so a quick call made from inside done can already find the
      // worker idle.
      if (serial) serial->delivered();
      done(std::move(*result));
    });
  };
  if (on_own_thread) {
    std::thread(std::move(task)).detach();
  } else {
    serial_->push(std::move(task));
  }
}

std::optional<CommandResult> Dispatcher::answer_now(std::string_view name, const Json& arguments) {
  const CommandSpec* entry = find_command(commands_, name);
  // No value means the caller must use call() instead, as when an earlier answer is still pending.
  if (entry == nullptr || entry->kind != CommandKind::Look || (serial_ && !serial_->idle())) return std::nullopt;
  auto args = decode_args(entry->name, entry->args, arguments, nullptr);
  // Bad arguments give no value rather than an error; call() then produces the refusal text.
  if (!args) return std::nullopt;
  return run_body(*entry, *args, host_);
}

// Runs any kind of command on the calling thread, bypassing the queue and post_to_main_, so it
// keeps no order with queued calls.
CommandResult Dispatcher::call_and_wait(std::string_view name, const Json& arguments, std::optional<RawBytes> raw) {
  const CommandSpec* entry = find_command(commands_, name);
  if (entry == nullptr) return fail(unknown_command_error(name));
  auto args = decode_args(entry->name, entry->args, arguments, raw ? &*raw : nullptr);
  if (!args) return fail(std::move(args.error()));
  return run_body(*entry, *args, host_);
}

}  // namespace vornix
