// The command bridge: table lookup, argument decoding, the bridge's own commands and the
// command-line tool that runs them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/dispatcher.hpp"
#include "commands/bridge.hpp"
#include "commands/command_table.hpp"
#include "commands/status_bar.hpp"
#include "core/bounded_json.hpp"
#include "core/raw_invoke.hpp"
#include "support/bridge_process.hpp"

namespace vornix {
namespace {

struct DecodeCase {
  const char* name;
  const char* arguments;
  // Compared as the whole text, so a change of wording in the decoder must be made here too.
  const char* error;  // nullptr when decoding succeeds
};

// The order counts twice: arguments are checked in this order, and a decoded value is fetched by
// its position here, so `text(0)` is "label" and `object(4)` is "record".
constexpr ArgSpec kSpecs[] = {
    {"label", ArgType::Text},         {"enabled", ArgType::Boolean}, {"fileMode", ArgType::OptionalText},
    {"contents", ArgType::ByteArray}, {"record", ArgType::Object},
};

TEST(ArgumentDecoding, RejectsTheFirstBadArgumentByKeyAndCommand) {
  // Several inputs break more than one rule to pin down which one is reported. {"enabled":true}
  // lacks "label", "contents" and "record", yet the error names only "label", the first in the
  // table. The input with "fileMode":644 also lacks the two keys after it, and only "fileMode" is
  // named.
  const DecodeCase cases[] = {
      {"all present", R"({"label":"x","enabled":true,"fileMode":"644","contents":[0,255],"record":{}})", nullptr},
      {"optional absent", R"({"label":"x","enabled":false,"contents":[],"record":{"a":1}})", nullptr},
      {"optional null", R"({"label":"x","enabled":false,"fileMode":null,"contents":[],"record":{}})", nullptr},
      {"extra keys ignored", R"({"zzz":1,"label":"x","enabled":true,"contents":[1],"record":{}})", nullptr},
      {"missing text", R"({"enabled":true})", "Invalid argument \"label\" for command \"demo\": the key is missing."},
      {"null text", R"({"label":null})", "Invalid argument \"label\" for command \"demo\": null is not allowed."},
      {"number as text", R"({"label":5})", "Invalid argument \"label\" for command \"demo\": expected a string."},
      {"missing boolean", R"({"label":"x"})", "Invalid argument \"enabled\" for command \"demo\": the key is missing."},
      {"string as boolean", R"({"label":"x","enabled":"true"})",
       "Invalid argument \"enabled\" for command \"demo\": expected a boolean."},
      {"number as optional text", R"({"label":"x","enabled":true,"fileMode":644})",
       "Invalid argument \"fileMode\" for command \"demo\": expected a string or null."},
      {"byte out of range", R"({"label":"x","enabled":true,"contents":[256],"record":{}})",
       "Invalid argument \"contents\" for command \"demo\": expected an array of integers from 0 to 255."},
      {"negative byte", R"({"label":"x","enabled":true,"contents":[-1],"record":{}})",
       "Invalid argument \"contents\" for command \"demo\": expected an array of integers from 0 to 255."},
      {"fractional byte", R"({"label":"x","enabled":true,"contents":[1.5],"record":{}})",
       "Invalid argument \"contents\" for command \"demo\": expected an array of integers from 0 to 255."},
      {"string as bytes", R"({"label":"x","enabled":true,"contents":"AAEC","record":{}})",
       "Invalid argument \"contents\" for command \"demo\": expected an array of bytes."},
      {"array as record", R"({"label":"x","enabled":true,"contents":[],"record":[]})",
       "Invalid argument \"record\" for command \"demo\": expected an object."},
      {"arguments not an object", R"([1,2])", "Invalid arguments for command \"demo\": expected a JSON object."},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_args("demo", kSpecs, Json::parse(c.arguments));
    if (c.error == nullptr) {
      EXPECT_TRUE(decoded.has_value()) << decoded.error();
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

TEST(ArgumentDecoding, DecodesValuesAndTakesRawBytesBesideTheJson) {
  // "contents" is missing from the JSON below and comes from `raw` instead, matched by its key.
  // Without `raw` the same JSON would be refused for the missing key.
  RawBytes raw{"contents", {0, 10, 255}};
  const auto decoded =
      decode_args("demo", kSpecs, Json::parse(R"({"label":"é","enabled":true,"record":{"k":2}})"), &raw);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->text(0), "é");
  EXPECT_TRUE(decoded->boolean(1));
  // An absent optional key decodes to an empty value, not to an empty string.
  EXPECT_FALSE(decoded->optional_text(2).has_value());
  EXPECT_EQ(decoded->bytes(3), (Bytes{0, 10, 255}));
  EXPECT_EQ(decoded->object(4)["k"], 2);
}

TEST(CommandTable, NamesAreExactAndUnique) {
  std::set<std::string_view> seen;
  // `insert` reports false in `second` for a name already seen, so a duplicate fails the test and
  // is printed.
  for (const CommandSpec& entry : commands::command_table()) EXPECT_TRUE(seen.insert(entry.name).second) << entry.name;
  EXPECT_NE(find_command(commands::command_table(), "sync_entry"), nullptr);
  // Lookup neither folds case, nor trims, nor accepts a prefix; a near miss gives a null pointer.
  EXPECT_EQ(find_command(commands::command_table(), "SYNC_ENTRY"), nullptr);
  EXPECT_EQ(find_command(commands::command_table(), "sync_entry "), nullptr);
  EXPECT_EQ(find_command(commands::command_table(), "sync_entr"), nullptr);
  EXPECT_EQ(find_command(commands::command_table(), "project_fs_remove"), nullptr);
}

// Stands in for the real status bar and keeps each call in order. Returning nullopt means success,
// so an error seen in these tests comes from the checks in front of the port.
struct RecordingStatusBar final : StatusBarPort {
  std::vector<std::string> texts;
  std::vector<bool> enabled;
  std::optional<std::string> set_sync_status_text(std::string_view label) override {
    texts.emplace_back(label);
    return std::nullopt;
  }
  std::optional<std::string> set_sync_now_enabled(bool value) override {
    enabled.push_back(value);
    return std::nullopt;
  }
};

// Repeats a piece, not a byte: `repeat("é", 120)` is 120 characters but 240 bytes in UTF-8, which
// shows that the label limit counts characters.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(StatusBarLabel, ChecksRunInOrderAndNothingChangesOnFailure) {
  struct Case {
    std::string label;
    const char* error;
  };
  // Emptiness is decided on the trimmed label and before the length, so 121 spaces are "empty",
  // not too long. U+0085 counts as white space when it stands alone and as a control character
  // between words. In the last case the two leading tabs do not bring the control character error;
  // the length error is the one reported.
  const Case cases[] = {
      {"Sync: Ready", nullptr},
      {" Sync: Ready ", nullptr},
      {repeat("é", 120), nullptr},
      {repeat("é", 121), "Sync status label cannot exceed 120 characters."},
      {"   ", "Sync status label cannot be empty."},
      {"", "Sync status label cannot be empty."},
      {"\u0085", "Sync status label cannot be empty."},
      {"Sync:\nReady", "Sync status label cannot contain control characters."},
      {"Sync:\tReady", "Sync status label cannot contain control characters."},
      {"Sync: \u0085Ready", "Sync status label cannot contain control characters."},
      {"Sync: \x7fReady", "Sync status label cannot contain control characters."},
      {repeat(" ", 121), "Sync status label cannot be empty."},
      {repeat("\t", 2) + "x" + repeat("a", 120), "Sync status label cannot exceed 120 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new bar for each case, so the lists checked below hold only the calls of this label.
    RecordingStatusBar bar;
    HostContext host{&bar};
    // The hand-off runs its task on the spot, as there is no main loop here to run it later.
    Dispatcher dispatcher(commands::command_table(), host, [](std::function<void()> f) { f(); });
    const auto result =
        dispatcher.call_and_wait("status_bar_set_sync_state", {{"label", c.label}, {"syncEnabled", true}});
    if (c.error == nullptr) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, Json(nullptr));
      EXPECT_EQ(bar.texts, std::vector<std::string>{c.label});  // shown untrimmed
      EXPECT_EQ(bar.enabled, std::vector<bool>{true});
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
      EXPECT_TRUE(bar.texts.empty());
      EXPECT_TRUE(bar.enabled.empty());
    }
  }
}

TEST(StatusBarLabel, MissingSyncEnabledIsRejectedBeforeTheStatusBarChanges) {
  RecordingStatusBar bar;
  HostContext host{&bar};
  Dispatcher dispatcher(commands::command_table(), host, [](std::function<void()> f) { f(); });
  // The label is valid, so a handler that set the text before looking at "syncEnabled" would leave
  // an entry in `bar.texts`. The empty list at the end shows that all arguments are decoded before
  // the status bar is touched.
  const auto result = dispatcher.call_and_wait("status_bar_set_sync_state", {{"label", "Sync: Ready"}});
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("syncEnabled"), std::string::npos);
  EXPECT_NE(result.error().find("status_bar_set_sync_state"), std::string::npos);
  EXPECT_TRUE(bar.texts.empty());
}

TEST(Dispatcher, AsynchronousCommandsCompleteThroughTheMainLoopHandOff) {
  // A synchronous command completes before call() returns.
  HostContext host;
  std::vector<std::function<void()>> posted;
  // No sync mode is given, so the default applies: the handler runs inside call(). The hand-off
  // only collects tasks and never runs them, so an answer that went through it would not arrive.
  Dispatcher dispatcher(commands::command_table(), host,
                        [&](std::function<void()> f) { posted.push_back(std::move(f)); });
  std::optional<CommandResult> answer;
  dispatcher.call("sync_entry", Json::object(), std::nullopt, [&](CommandResult r) { answer = std::move(r); });
  ASSERT_TRUE(answer.has_value());
  // The first star opens the optional, the second the result inside it; the assertion above covers
  // only the first.
  EXPECT_EQ(**answer, commands::kSyncEntryText);
  EXPECT_TRUE(posted.empty());
}

TEST(RawInvoke, SplitsTheJsonHeaderFromTheBytes) {
  std::string body = R"({"targetPath":"/tmp/x"})";
  body += '\n';
  // The length is given because the NUL would otherwise end the literal after one byte. The bytes
  // also begin with a line break, to show that only the first one in the body separates the header
  // from the data.
  body += std::string("\n\0\xff", 3);
  const auto call = parse_raw_invoke("/__vornix/invoke/fs_atomic_write", "bytes=contents", body);
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->command, "fs_atomic_write");
  EXPECT_EQ(call->arguments["targetPath"], "/tmp/x");
  EXPECT_EQ(call->raw.key, "contents");
  EXPECT_EQ(call->raw.bytes, (Bytes{'\n', 0, 0xff}));

  // The refusals in turn: a body without the line break that ends the header, a query that does
  // not name the key for the bytes, and a header that is JSON but not an object.
  EXPECT_FALSE(parse_raw_invoke("/__vornix/invoke/x", "bytes=contents", "no header").has_value());
  EXPECT_FALSE(parse_raw_invoke("/__vornix/invoke/x", "", "{}\n").has_value());
  EXPECT_FALSE(parse_raw_invoke("/__vornix/invoke/x", "bytes=contents", "[1]\n").has_value());
  // 1e999 is well-formed but too large for a double. The parser raises a different exception for
  // this than for bad syntax, and both must end in this error instead of escaping.
  EXPECT_EQ(parse_raw_invoke("/__vornix/invoke/x", "bytes=contents", "{\"a\":1e999}\n").error(),
            "The arguments of a raw bridge call are not valid JSON.");
  // Success and failure differ by the key, "ok" or "error", so a command that returns null can
  // still be told from one that failed.
  EXPECT_EQ(raw_invoke_answer(CommandResult(Json(nullptr))), R"({"ok":null})");
  EXPECT_EQ(raw_invoke_answer(fail("Nope.")), R"({"error":"Nope."})");
}

TEST(BridgeTool, RunsCommandsThroughTheDispatcher) {
  struct Case {
    const char* command;
    const char* input;
    int exit_code;
    const char* out;
    // Null when the text includes the JSON parser's own message; then only the fixed words "not
    // valid JSON" are looked for.
    const char* err;
  };
  // Each case runs the tool in a new process, so no state passes from one to the next. Empty input
  // counts as {}. The tool's host context has no status bar, so even a valid label ends in an
  // error. Cancelling an unknown batch succeeds, while committing one fails.
  const Case cases[] = {
      {"sync_entry", "{}", 0, "\"sync orchestration runs in the TypeScript engine via fs/version_store commands\"\n",
       ""},
      {"sync_entry", R"({"anything":[1,2,3]})", 0,
       "\"sync orchestration runs in the TypeScript engine via fs/version_store commands\"\n", ""},
      {"sync_entry", "", 0, "\"sync orchestration runs in the TypeScript engine via fs/version_store commands\"\n", ""},
      {"project_fs_remove", "{}", 1, "", "Command \"project_fs_remove\" is not in the command table.\n"},
      {"no_such_command", "{}", 1, "", "Command \"no_such_command\" is not in the command table.\n"},
      {"status_bar_set_sync_state", R"({"label":"Sync: Ready"})", 1, "",
       "Invalid argument \"syncEnabled\" for command \"status_bar_set_sync_state\": the key is missing.\n"},
      {"status_bar_set_sync_state", R"({"label":"Sync: Ready","syncEnabled":true})", 1, "",
       "The status bar is not available in this process.\n"},
      // The batch commands; a batch is held by the process that fetched it.
      {"managed_files_status", R"({"paths":["/nonexistent/x"],"hash":true})", 0,
       "[{\"exists\":false,\"sha256\":null,\"error\":null}]\n", ""},
      {"managed_files_cancel", R"({"batchId":"x"})", 0, "null\n", ""},
      {"managed_files_fetch", R"({"batchId":"x","files":[]})", 0, "{\"status\":\"verified\",\"files\":0}\n", ""},
      {"managed_files_commit", R"({"batchId":"y","fileModes":[]})", 1, "",
       "No fetched batch \"y\" is held; fetch it first.\n"},
      {"sync_entry", "{not json", 1, "", nullptr},
      {"sync_entry", R"({"number":-5e612})", 1, "", nullptr},  // beyond a double: once ended the process
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.input);
    const auto run = test::run_bridge(c.command, c.input);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    if (c.err != nullptr)
      EXPECT_EQ(run.err, c.err);
    else
      EXPECT_NE(run.err.find("not valid JSON"), std::string::npos);
  }
}

// Wraps `inner` in `depth` arrays: `nested(2)` is [[1]].
std::string nested(int depth, std::string_view inner = "1") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(BoundedJson, RefusesNestingBeyondTheBoundWhileReading) {
  const auto at_bound = parse_bounded_json(nested(kMaxJsonNesting));
  EXPECT_FALSE(at_bound.too_deep);
  // The object around the arrays adds one level, so this is exactly one beyond the bound that the
  // line above still accepts.
  const auto beyond = parse_bounded_json(R"({"command":"x","args":)" + nested(kMaxJsonNesting) + "}");
  EXPECT_TRUE(beyond.too_deep);
  EXPECT_EQ(beyond.value["command"], "x");  // the outer levels stay readable
  // Brackets inside strings are text, not nesting.
  EXPECT_FALSE(parse_bounded_json("[\"" + std::string(1000, '[') + "\"]").too_deep);
  // Dropping the first bracket leaves 199 opening and 200 closing ones. That is past the bound and
  // malformed as well, and the syntax error must still be thrown: reading goes on to the end after
  // the bound is passed.
  EXPECT_THROW(parse_bounded_json(nested(200).substr(1)), Json::parse_error);
  EXPECT_EQ(read_stored_json(nested(300)).error(),
            "Stored record is invalid: the JSON is nested more than 128 levels deep.");

  // The command in the error comes from the URL path, as the header that was refused holds only
  // arguments.
  const auto raw = parse_raw_invoke("/__vornix/invoke/fs_atomic_write", "bytes=contents",
                                    R"({"targetPath":)" + nested(60000) + "}\n");
  EXPECT_EQ(raw.error(),
            "Invalid arguments for command \"fs_atomic_write\": the JSON is nested more than 128 levels deep.");
}

// A record nested tens of thousands deep once overflowed the stack when the arguments were
// copied; now the bridge refuses it while reading, and the process answers.
TEST(BridgeTool, RefusesDeeplyNestedArgumentsWithoutEndingTheProcess) {
  const std::string deep = R"({"record":{"k":)" + nested(60000) + "}}";
  for (const char* command : {"version_store_put", "project_instance_store_put", "managed_migration_run"}) {
    SCOPED_TRACE(command);
    // The migration command takes its input under "request", the two store commands under
    // "record". The tool refuses the depth before it builds a dispatcher, so the error names the
    // command but no key.
    const auto run = test::run_bridge(
        command, command == std::string("managed_migration_run") ? R"({"request":{"k":)" + nested(60000) + "}}" : deep);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Invalid arguments for command \"" + std::string(command) +
                           "\": the JSON is nested more than 128 levels deep.\n");
  }
}

}  // namespace
}  // namespace vornix

namespace vornix {
namespace {

TEST(Dispatcher, SerialWorkerAnswersInArrivalOrderWithoutBlockingTheCaller) {
  HostContext host;
  // Guards `posted`, which the worker fills while the test reads it. Both are declared before the
  // dispatcher and so are destroyed after it, when its hand-off can no longer use them.
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  Dispatcher dispatcher(
      commands::command_table(), host,
      [&](std::function<void()> f) {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(f));
      },
      Dispatcher::SyncMode::SerialWorker);
  std::vector<std::string> answers;
  // The first call is not Quick, so the Quick ones after it wait their turn too.
  const char* calls[] = {"no_such_command", "sync_entry", "sync_entry", "status_bar_set_sync_state"};
  for (const char* name : calls) {
    // `name` is captured by value because the callback runs long after this turn of the loop.
    // `answers` needs no lock: callbacks run only in the loop at the end, on the test's own
    // thread.
    dispatcher.call(name, Json::object(), std::nullopt, [&answers, name](CommandResult result) {
      answers.push_back(std::string(name) + (result ? ":ok" : ":error"));
    });
  }
  EXPECT_TRUE(answers.empty());  // nothing ran on the calling thread
  // Waits at most 500 times 2 ms, about a second. If tasks are still missing then, the comparison
  // at the end fails instead of the test hanging.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (posted.size() == std::size(calls)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::lock_guard lock(mutex);
  // The mutex is held while the tasks run, so none of them may post again: the hand-off would lock
  // the same mutex a second time.
  for (auto& run_on_main : posted) run_on_main();
  EXPECT_EQ(answers, (std::vector<std::string>{"no_such_command:error", "sync_entry:ok", "sync_entry:ok",
                                               "status_bar_set_sync_state:error"}));
}

// A slow synchronous command that runs until the test opens the gate, and a quick one.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
};
// Handlers receive only their arguments and the host context, so they reach the gate through this
// one static object. It outlives each test and keeps its state, which is why a test that uses it
// closes it first.
Gate& slow_gate() {
  static Gate gate;
  return gate;
}
void set_slow_gate(bool open) {
  {
    // The flag changes under the mutex, so a handler cannot check it, miss the change and then
    // sleep through the notification.
    const std::lock_guard lock(slow_gate().mutex);
    slow_gate().open = open;
  }
  slow_gate().changed.notify_all();
}
CommandResult held_until_opened(const Args&, HostContext&) {
  std::unique_lock lock(slow_gate().mutex);
  // Returns at once if the gate is already open, and the condition guards against spurious
  // wake-ups. While the gate is closed the calling thread stays blocked, so a test must open it
  // before it waits for this command's completion.
  slow_gate().changed.wait(lock, [] { return slow_gate().open; });
  return Json("slow");
}
CommandResult answered_at_once(const Args&, HostContext&) { return Json("quick"); }
CommandResult looked_at(const Args& args, HostContext&) { return Json("looked at " + args.text(0)); }

// The main loop's part: what the dispatcher posts waits here until the test delivers it.
struct MainLoopStandIn {
  std::mutex mutex;
  std::condition_variable posted_changed;
  std::vector<std::function<void()>> posted;

  // The returned function keeps a pointer to this object and may be called from the worker's
  // thread. The object must therefore outlive the dispatcher, which the tests ensure by declaring
  // it first.
  Dispatcher::PostToMain post() {
    return [this](std::function<void()> f) {
      const std::lock_guard lock(mutex);
      posted.push_back(std::move(f));
      posted_changed.notify_all();
    };
  }
  // Waits without running anything. It counts only what is still undelivered, since deliver()
  // empties the list.
  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    posted_changed.wait(lock, [&] { return posted.size() >= count; });
  }
  // One turn of the loop: waits for something posted and runs all that is there.
  void deliver() {
    std::vector<std::function<void()>> delivered;
    {
      std::unique_lock lock(mutex);
      posted_changed.wait(lock, [&] { return !posted.empty(); });
      // Takes the tasks out under the lock and runs them after it is released, so the worker can
      // go on posting and a task may post again without a deadlock.
      delivered.swap(posted);
    }
    for (auto& run_on_main : delivered) run_on_main();
  }
};

TEST(Dispatcher, AQuickCommandSkipsTheWorkerOnlyWhenNothingSentThereIsOutstanding) {
  static const std::vector<CommandSpec> table = {{"slow", {}, CommandKind::Sync, held_until_opened},
                                                 {"quick", {}, CommandKind::Quick, answered_at_once}};
  set_slow_gate(false);
  HostContext host;
  MainLoopStandIn main_loop;
  Dispatcher dispatcher(table, host, main_loop.post(), Dispatcher::SyncMode::SerialWorker);
  std::vector<Json> answers;
  const auto call = [&](const char* name) {
    dispatcher.call(name, Json::object(), std::nullopt,
                    [&answers](CommandResult result) { answers.push_back(result ? *result : Json(result.error())); });
  };

  call("quick");
  EXPECT_EQ(answers, (std::vector<Json>{"quick"})) << "nothing outstanding: answered at once";
  // The gate is closed, so this call occupies the worker and stays outstanding until the test
  // opens it.
  call("slow");
  call("quick");
  EXPECT_EQ(answers.size(), 1u) << "a quick command after a queued one waits its turn";
  set_slow_gate(true);
  // Returns once "slow" and the queued "quick" have both finished on the worker, but before either
  // answer is delivered.
  main_loop.wait_for(2);
  // The worker has nothing left to run, yet this call must still queue: answered now, it would
  // overtake the two answers waiting for delivery. A command thus counts as outstanding until its
  // completion has run on the main loop, not just until its handler returns.
  call("quick");  // both completions are still undelivered
  EXPECT_EQ(answers.size(), 1u);
  while (answers.size() < 4) main_loop.deliver();
  EXPECT_EQ(answers, (std::vector<Json>{"quick", "slow", "quick", "quick"}));
  call("quick");
  EXPECT_EQ(answers.size(), 5u) << "every completion delivered: answered at once again";
}

// answer_now answers on any thread, for a Look command only, and only while nothing sent to the
// worker waits; everything else it leaves to call(), which answers in turn.
TEST(Dispatcher, AnswersALookNowOnlyWhenNothingWaitsAndLeavesTheRestToCall) {
  static const std::vector<CommandSpec> table = {{"slow", {}, CommandKind::Sync, held_until_opened},
                                                 {"quick", {}, CommandKind::Quick, answered_at_once},
                                                 {"look", {{"path", ArgType::Text}}, CommandKind::Look, looked_at}};
  set_slow_gate(false);
  HostContext host;
  MainLoopStandIn main_loop;
  Dispatcher dispatcher(table, host, main_loop.post(), Dispatcher::SyncMode::SerialWorker);
  const Json path = {{"path", "/a"}};
  std::optional<CommandResult> from_elsewhere;
  // The thread is joined within the same statement, so its result can be read afterwards without a
  // lock.
  std::thread([&] { from_elsewhere = dispatcher.answer_now("look", path); }).join();
  ASSERT_TRUE(from_elsewhere.has_value());
  EXPECT_EQ(**from_elsewhere, "looked at /a");
  // Four reasons to give no answer: "quick" and "slow" are of other kinds, "none" is not in the
  // table, and "look" lacks its "path". Even the last two come back empty rather than as an error,
  // which is left to call().
  for (const auto& [name, arguments] : std::vector<std::pair<const char*, Json>>{
           {"quick", Json::object()}, {"slow", Json::object()}, {"none", Json::object()}, {"look", Json::object()}}) {
    EXPECT_FALSE(dispatcher.answer_now(name, arguments).has_value()) << name;
  }

  std::vector<Json> answers;
  dispatcher.call("slow", Json::object(), std::nullopt,
                  [&answers](CommandResult result) { answers.push_back(result ? *result : Json(result.error())); });
  // The closed gate makes this certain rather than a matter of timing, as "slow" cannot finish
  // before the next line. The same call with the same argument was answered above, so only the
  // waiting command makes the difference.
  EXPECT_FALSE(dispatcher.answer_now("look", path).has_value()) << "a command waits on the worker";
  set_slow_gate(true);
  while (answers.empty()) main_loop.deliver();
  EXPECT_EQ(answers, (std::vector<Json>{"slow"}));
  // An answer is recorded only when its completion runs in deliver(), so the loop above ends with
  // nothing outstanding and a direct answer is possible again.
  EXPECT_TRUE(dispatcher.answer_now("look", path).has_value()) << "its completion delivered";
}

}  // namespace
}  // namespace vornix
