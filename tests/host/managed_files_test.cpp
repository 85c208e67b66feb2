// Managed files in batches: many files fetched from a loopback server and checked before any
// is written, then written together exactly as single writes would be; cancels; the state of
// many paths at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "commands/managed_files.hpp"
#include "core/digest.hpp"
#include "engine/managed_batch.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;

// Runs the managed-file commands through the bridge: a fetch downloads a list from a loopback
// server and checks it, a commit writes the held batch, a cancel ends either step, and a status
// call reports many paths. The fixture derives each served entry's digest and size from the body
// it serves, so a mismatch exists only where a case builds one by hand. The batch id ties the
// calls together: a commit needs an earlier fetch under the same id and one mode entry per file.
// The cases compare the JSON answers and then look at the disk, where a partial write or a
// leftover staging file would show.
test::Route answer_of(int status, std::string body) {
  test::Route route;
  route.status = status;
  route.body = std::move(body);
  return route;
}

// Binary mode leaves the bytes as they are. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parents are made first because an ofstream creates the file but not its folders. An existing
// file is truncated.
void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every name below `dir`, so leftovers of a write show up.
std::vector<std::string> names_below(const fs::path& dir) {
  std::vector<std::string> names;
  // The recursive iterator throws on a missing folder, so a missing one is answered as empty.
  if (!fs::exists(dir)) return names;
  // Folders are listed as well as files, so counts taken from this list include both.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(entry.path(), dir));
  // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Receives the host's events; the test may act on each.
struct RecordingApp final : AppPort {
  // Guards `progress` while events are recorded. The tests read the list without it, and only once
  // the fetch has returned.
  std::mutex mutex;
  std::vector<Json> progress;
  // May stay empty, in which case events are only recorded.
  std::function<void()> on_progress;
  void emit_event(std::string_view event, const Json& payload) override {
    if (event != commands::kManagedFilesProgressEvent) return;
    {
      const std::lock_guard lock(mutex);
      progress.push_back(payload);
    }
    // Called after the inner scope has released the lock. The callback may issue another command,
    // and an event raised from there would otherwise block on this non-recursive mutex.
    if (on_progress) on_progress();
  }
  void quit() override {}
};

// A port that accepts connections (the system does) but never answers.
class SilentServer {
 public:
  // Listening is enough for a client to connect, since the kernel completes handshakes into the
  // backlog without an accept. The client can then send its request and waits for a reply that
  // never comes.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing leaves the port at 0, which asks the system to pick a free one; getsockname below
    // reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters and the || keeps it: the socket must be bound before it listens, and the
    // port is read once both have succeeded.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the silent server could not listen");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Fixture that connects the host to a recording app and a loopback server. Its helpers build the
// command arguments, so a test names just the batch, the files and the modes.
class ManagedFilesTest : public test::TempHomeTest {
 protected:
  // The host gets a plain pointer to the fixture's own app, so progress events land in
  // `app_.progress`.
  ManagedFilesTest() { host_.app = &app_; }

  // A file served at /<name> and its entry in a fetch.
  Json serve(const std::string& name, const std::string& body, std::string_view target) {
    server_.route("/" + name, answer_of(200, body));
    // Digest and size are taken from the served body, so this entry passes the check as it stands.
    return file_entry(server_.url("/" + name), sha256_hex(std::string_view(body)), body.size(), target);
  }
  // Puts the values in as given, without checking them, so that tests can build entries with a
  // wrong digest, a wrong size or a bad address.
  static Json file_entry(const std::string& url, const std::string& sha256, std::uint64_t size,
                         std::string_view target) {
    return Json{{"url", url}, {"sha256", sha256}, {"sizeBytes", size}, {"targetPath", std::string(target)}};
  }
  CommandResult fetch(const std::string& batch, const Json& files) {
    return call("managed_files_fetch", {{"batchId", batch}, {"files", files}});
  }
  CommandResult commit(const std::string& batch, const Json& modes) {
    return call("managed_files_commit", {{"batchId", batch}, {"fileModes", modes}});
  }
  // A mode list that sets no mode for any of `count` files. A commit refuses a list whose length
  // differs from the fetched batch.
  static Json nulls(std::size_t count) { return Json(std::vector<Json>(count, nullptr)); }

  LoopbackServer server_;
  RecordingApp app_;
};

// Follows a batch of 40 through its whole life: fetch, progress, commit, and a second commit that
// finds nothing.
TEST_F(ManagedFilesTest, ManyFilesAreFetchedCheckedAndThenWrittenWithTheirModes) {
  Json files = Json::array();
  Json modes = Json::array();
  std::uint64_t total = 0;
  for (int i = 0; i < 40; ++i) {
    // Sizes from empty to a few hundred kilobytes, some over many chunks.
    const std::string body(static_cast<std::size_t>(i * i * 211), static_cast<char>('a' + i % 26));
    total += body.size();
    files.push_back(
        serve("f" + std::to_string(i), body, "~/skills/s" + std::to_string(i % 3) + "/f" + std::to_string(i)));
    // Files 0, 5, 10 and so on up to 35 ask for a mode; the others pass null and have no
    // permissions checked below.
    modes.push_back(i % 5 == 0 ? Json("0755") : Json(nullptr));
  }
  files[7]["sha256"] = [&] {  // any case is accepted
    std::string upper = files[7]["sha256"].get<std::string>();
    // The cast to unsigned char keeps toupper's argument in the range it accepts. Digits come back
    // unchanged.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }();

  const auto fetched = fetch("b1", files);
  ASSERT_TRUE(fetched.has_value()) << fetched.error();
  EXPECT_EQ(*fetched, (Json{{"status", "verified"}, {"files", 40}}));
  EXPECT_FALSE(fs::exists(home() / "skills")) << "nothing is written by a fetch";
  ASSERT_FALSE(app_.progress.empty());
  // The last event must carry the byte count of the whole batch, not of one file.
  EXPECT_EQ(app_.progress.back(), (Json{{"batchId", "b1"}, {"bytesReceived", total}}));
  // Compares neighbouring events, so it starts at 1. Equal counts are allowed, but the count may
  // not go back.
  for (std::size_t i = 1; i < app_.progress.size(); ++i) {
    EXPECT_LE(app_.progress[i - 1]["bytesReceived"].get<std::uint64_t>(),
              app_.progress[i]["bytesReceived"].get<std::uint64_t>());
  }

  const auto written = commit("b1", modes);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, (Json{{"status", "written"}, {"written", 40}}));
  for (int i = 0; i < 40; ++i) {
    // File 7, for example, is expected at skills/s1/f7, matching the target given to the fetch.
    const fs::path target = home() / ("skills/s" + std::to_string(i % 3)) / ("f" + std::to_string(i));
    EXPECT_EQ(contents_of(target), std::string(static_cast<std::size_t>(i * i * 211), static_cast<char>('a' + i % 26)));
    if (i % 5 == 0) {
      EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0755)) << i;
    }
  }
  EXPECT_EQ(names_below(home() / "skills").size(), 43u) << "three folders and the files, no staging files";
  // The bytes are gone with the commit.
  EXPECT_EQ(commit("b1", modes).error(), "No fetched batch \"b1\" is held; fetch it first.");
}

// Covers the stages at which a fetch can fail, and which failure is reported when a list holds
// several. A failed fetch is still a successful command: the failure is in the answer's fields,
// not in a bridge error.
TEST_F(ManagedFilesTest, TheFirstFailingFileInListOrderIsAnsweredAndNothingIsWritten) {
  server_.route("/refused",
                answer_of(403, R"({"error":{"code":"ARTIFACT_URL_EXPIRED","details":{"retryable":true}}})"));
  // The server sends 5000 bytes for an entry that claims 1000. The claimed digest is that of the
  // first 1000, so cutting the body at its stated size would make it pass.
  server_.route("/long", answer_of(200, std::string(5000, 'x')));
  const std::string good = "good bytes";
  const Json ok = serve("ok", good, "~/out/ok");
  // The size is right and only the digest is wrong, so nothing but the digest comparison can fail
  // this entry.
  const Json mismatch =
      file_entry(server_.url("/ok"), sha256_hex(std::string_view("other bytes")), good.size(), "~/out/m");
  const Json refused = file_entry(server_.url("/refused"), std::string(64, '0'), 10, "~/out/r");
  const Json too_long = file_entry(server_.url("/long"), sha256_hex(std::string(1000, 'x')), 1000, "~/out/l");
  const std::string closed_url = [&] {
    const std::string url = server_.url("/x");
    return url.substr(0, url.rfind(':')) + ":1/x";
  }();
  const Json unreachable = file_entry(closed_url, std::string(64, 'a'), 1, "~/out/u");

  struct Case {
    const char* what;
    Json files;
    Json expected;  // members of the answer checked exactly; "message" by prefix
  };
  // In the first case entries 2 and 4 both mismatch and 2 must be reported. In the second the
  // refusal at 1 comes before the mismatch at 2. The last case leaves out the digest and message,
  // which the loop then does not compare with fixed values.
  const Case cases[] = {
      {"checksum mismatch",
       Json{ok, ok, mismatch, ok, mismatch},
       {{"index", 2},
        {"stage", "checksum"},
        {"httpStatus", nullptr},
        {"body", nullptr},
        {"actualSha256", sha256_hex(std::string_view(good))}}},
      {"refused with the server's JSON",
       Json{ok, refused, mismatch},
       {{"index", 1},
        {"stage", "download"},
        {"httpStatus", 403},
        {"body", R"({"error":{"code":"ARTIFACT_URL_EXPIRED","details":{"retryable":true}}})"},
        {"actualSha256", nullptr},
        {"message", "The server answered 403."}}},
      {"unreachable server",
       Json{unreachable, ok},
       {{"index", 0},
        {"stage", "download"},
        {"httpStatus", nullptr},
        {"body", nullptr},
        {"actualSha256", nullptr},
        {"message", "The request to 127.0.0.1 failed: "}}},
      {"body longer than its size",
       Json{ok, too_long},
       {{"index", 1}, {"stage", "checksum"}, {"httpStatus", nullptr}, {"body", nullptr}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh id per case, fail-0 to fail-3, keeps the commit check below from meeting a batch of
    // an earlier case.
    const std::string batch = "fail-" + std::to_string(n++);
    const auto answer = fetch(batch, c.files);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["status"], "failed");
    for (const auto& [key, value] : c.expected.items()) {
      // Compared by prefix because the text after it, such as the reason a connection failed,
      // comes from elsewhere.
      if (key == "message") {
        EXPECT_TRUE((*answer)["message"].get<std::string>().starts_with(value.get<std::string>()))
            << (*answer)["message"];
      } else {
        EXPECT_EQ((*answer)[key], value) << key;
      }
    }
    if ((*answer)["stage"] == "checksum") {
      const std::string actual = (*answer)["actualSha256"];
      EXPECT_TRUE(is_sha256_hex(actual));
      // The reported index picks the entry in the request, so this also ties the digest to the
      // right file.
      EXPECT_NE(actual, c.files[(*answer)["index"].get<std::size_t>()]["sha256"]);
    }
    EXPECT_FALSE(fs::exists(home() / "out"));
    // A batch that failed is not held, not even its files that passed. The mode list has the right
    // length, so the missing batch is the sole reason for the error.
    EXPECT_EQ(commit(batch, nulls(c.files.size())).error(),
              "No fetched batch \"" + batch + "\" is held; fetch it first.");
  }
}

// Malformed arguments give an error from the command itself, unlike a failed download, which gives
// an answer with a "failed" status.
TEST_F(ManagedFilesTest, BadArgumentsAreBridgeErrors) {
  const std::string hex(64, 'a');
  struct Case {
    Json files;
    const char* error;
  };
  // The braces around a single value make an array of one, which is why the errors name item 0.
  // The entries with a negative size and without a target are written out by hand, since
  // file_entry takes an unsigned size and adds a target.
  const Case cases[] = {
      {Json::object(), "Invalid argument \"files\" for command \"managed_files_fetch\": expected an array."},
      {Json{1}, "Invalid argument \"files\" for command \"managed_files_fetch\": item 0: expected an object."},
      {Json{file_entry("ftp://127.0.0.1/x", hex, 1, "~/a")},
       "Invalid argument \"files\" for command \"managed_files_fetch\": item 0: \"url\" must be an http or https "
       "address."},
      {Json{file_entry("file:///etc/passwd", hex, 1, "~/a")},
       "Invalid argument \"files\" for command \"managed_files_fetch\": item 0: \"url\" must be an http or https "
       "address."},
      {Json{file_entry("http://127.0.0.1/x", "abc", 1, "~/a")},
       "Invalid argument \"files\" for command \"managed_files_fetch\": item 0: \"sha256\" must be 64 hexadecimal "
       "digits."},
      {Json{file_entry("http://127.0.0.1/x", std::string(64, 'g'), 1, "~/a")},
       "Invalid argument \"files\" for command \"managed_files_fetch\": item 0: \"sha256\" must be 64 hexadecimal "
       "digits."},
      {Json{Json{{"url", "http://127.0.0.1/x"}, {"sha256", hex}, {"sizeBytes", -1}, {"targetPath", "~/a"}}},
       "Invalid argument \"files\" for command \"managed_files_fetch\": item 0: \"sizeBytes\" must be a whole number "
       "of bytes."},
      {Json{Json{{"url", "http://127.0.0.1/x"}, {"sha256", hex}, {"sizeBytes", 1}}},
       "Invalid argument \"files\" for command \"managed_files_fetch\": item 0: \"targetPath\" must be a string."},
  };
  for (const Case& c : cases) {
    const auto answer = fetch("bad", c.files);
    ASSERT_FALSE(answer.has_value()) << c.files;
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(call("managed_files_fetch", {{"files", Json::array()}}).error(),
            "Invalid argument \"batchId\" for command \"managed_files_fetch\": the key is missing.");
}

// Cancels from inside the fetch's own progress event, so the fetch is certain to be running at
// that moment.
TEST_F(ManagedFilesTest, ACancelStopsARunningFetchAndItsCommit) {
  SilentServer silent;
  // The digest of the second entry is never compared, as no byte of it arrives.
  const Json files{serve("first", std::string(10'000, 'q'), "~/out/first"),
                   file_entry(silent.url("/never"), std::string(64, 'a'), 5, "~/out/never")};
  // The first bytes to arrive prove the fetch is under way; the second file never answers.
  std::once_flag once;
  app_.on_progress = [&] {
    // Progress can be reported many times, and call_once limits the test to a single cancel. The
    // callback refers to locals of this test, which is sound because the fetch returns before they
    // go out of scope.
    std::call_once(once, [&] { ASSERT_TRUE(call("managed_files_cancel", {{"batchId", "c1"}}).has_value()); });
  };
  const auto answer = fetch("c1", files);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["status"], "failed");
  EXPECT_EQ((*answer)["stage"], "cancelled");
  // A cancelled batch is remembered as cancelled: its commit answers with that stage, where a
  // batch that failed by itself gives the "not held" error.
  const auto committed = commit("c1", nulls(2));
  ASSERT_TRUE(committed.has_value()) << committed.error();
  EXPECT_EQ((*committed)["stage"], "cancelled");
  // Even the first file, whose bytes did arrive, must not have reached its target.
  EXPECT_FALSE(fs::exists(home() / "out"));
}

// Here the fetch is complete and verified before the cancel, so it is the commit that has to
// notice it.
TEST_F(ManagedFilesTest, ACancelBetweenFetchAndCommitWritesNothing) {
  const Json files{serve("a", "alpha", "~/out/a"), serve("b", "beta", "~/out/b")};
  ASSERT_EQ((*fetch("c2", files))["status"], "verified");
  ASSERT_EQ(*call("managed_files_cancel", {{"batchId", "c2"}}), nullptr);
  // Cancelling an id that was never fetched is no error and gives the same null answer.
  EXPECT_EQ(*call("managed_files_cancel", {{"batchId", "never-fetched"}}), nullptr);
  const auto committed = commit("c2", nulls(2));
  ASSERT_TRUE(committed.has_value()) << committed.error();
  EXPECT_EQ(*committed, (Json{{"status", "failed"},
                              {"index", 0},
                              {"stage", "cancelled"},
                              {"message", "The batch was cancelled."},
                              {"code", nullptr}}));
  EXPECT_FALSE(fs::exists(home() / "out"));
}

// Calls the commit function directly with the flag already set, without the bridge or a fetch in
// between.
TEST(ManagedBatchCommit, NothingIsRenamedOnceTheCancelFlagIsSetAndNoStagingFileStays) {
  test::TempDir dir;
  const std::string first = (dir.path() / "one").string();
  const std::string second = (dir.path() / "two").string();
  const std::string bytes = "contents";
  // The span only refers to `bytes`, which therefore has to outlive the commit. Both files share
  // it.
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const CommitFile files[] = {{first, std::nullopt, span}, {second, std::nullopt, span}};
  const std::atomic<bool> cancelled{true};
  const auto answer = commit_files(files, cancelled);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().index, 0u);
  EXPECT_EQ(answer.error().stage, CommitFailure::Stage::Cancelled);
  // The list covers staging files as well as targets, so an empty one shows that neither was left.
  EXPECT_TRUE(names_below(dir.path()).empty());
}

// Puts a file that cannot be written between two that can. The commit stops there: what came
// before stays, what follows is not written.
TEST_F(ManagedFilesTest, AWriteFailureIsTheSingleWritesMessageAndEarlierFilesStay) {
  put(home() / "plain-file", "x");
  // Also creates `out` itself, so the targets directly in it have a parent from the start.
  fs::create_directories(home() / "out/a-folder");
  struct Case {
    const char* what;
    const char* target;
    Json mode;
  };
  const Case cases[] = {
      {"parent is a file", "~/plain-file/child", nullptr},
      {"target is a folder", "~/out/a-folder", nullptr},
      {"bad mode", "~/out/moded", "999"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string batch = "w" + std::to_string(n++);
    const std::string before = "~/out/before-" + batch;
    const std::string after = "~/out/after-" + batch;
    // The three entries share one served body and verify, which leaves the failure to the commit.
    const Json files{serve("p", "payload", before), serve("p", "payload", c.target), serve("p", "payload", after)};
    ASSERT_EQ((*fetch(batch, files))["status"], "verified");
    // The single write to the same target with the same mode is run first; its error text is the
    // message expected from the batch. Its contents do not matter because it has to fail.
    const auto single =
        call("fs_atomic_write", {{"targetPath", c.target}, {"contents", Json{1, 2}}, {"fileMode", c.mode}});
    ASSERT_FALSE(single.has_value());
    // Only the middle file carries the case's mode, so index 1 is the one entry with a reason to
    // fail.
    const auto answer = commit(batch, Json{nullptr, c.mode, nullptr});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(
        *answer,
        (Json{{"status", "failed"}, {"index", 1}, {"stage", "write"}, {"message", single.error()}, {"code", nullptr}}));
    EXPECT_EQ(contents_of(home() / ("out/before-" + batch)), "payload");
    EXPECT_FALSE(fs::exists(home() / ("out/after-" + batch)));
  }
  // Each case leaves only its "before" file. Neither the "after" files nor the refused "moded"
  // target may appear.
  EXPECT_EQ(names_below(home() / "out"), (std::vector<std::string>{"a-folder", "before-w0", "before-w1", "before-w2"}))
      << "no staging file stays behind";
}

// Four batches are held at a time: after held0 to held4 have been fetched, held0 is gone and the
// other four can still be committed. Empty file lists verify without a server and still count as
// batches.
TEST_F(ManagedFilesTest, AFifthFetchDropsTheOldestHeldBatch) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ((*fetch("held" + std::to_string(i), Json::array()))["status"], "verified");
  EXPECT_EQ(commit("held0", Json::array()).error(), "No fetched batch \"held0\" is held; fetch it first.");
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(*commit("held" + std::to_string(i), Json::array()), (Json{{"status", "written"}, {"written", 0}}));
  }
  ASSERT_EQ((*fetch("modes", Json::array()))["status"], "verified");
  // One mode for a batch of no files is refused; the number in brackets is the count the commit
  // expected.
  EXPECT_EQ(commit("modes", nulls(1)).error(),
            "Invalid argument \"fileModes\" for command \"managed_files_commit\": expected an array with one entry per "
            "fetched file (0).");
}

// Uses the single-path commands as the measure: each entry must say what they say for the same
// path, in the order the paths were given.
TEST_F(ManagedFilesTest, StatusAnswersEachPathLikeTheSingleCommands) {
  put(home() / "tools/a.md", "alpha");
  put(home() / "tools/b.md", std::string(700'000, 'b'));
  fs::create_symlink(home() / "tools/a.md", home() / "tools/link.md");
  // The mix covers a file, a missing name, a larger file, a folder, a name below a file and a link
  // to a file. The fixed checks at the end use positions 2, 3 and 4, so reordering the list means
  // changing them.
  const std::vector<std::string> paths = {"~/tools/a.md", "~/tools/missing",    "~/tools/b.md",
                                          "~/tools",      "~/tools/a.md/under", "~/tools/link.md"};
  for (const bool hash : {false, true}) {
    SCOPED_TRACE(hash ? "with digests" : "without digests");
    const auto answer = call("managed_files_status", {{"paths", paths}, {"hash", hash}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    ASSERT_EQ(answer->size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      const Json& entry = (*answer)[i];
      EXPECT_EQ(entry["exists"], *call("fs_exists", {{"path", paths[i]}}));
      // Without digests nothing is read, so even the folder and the missing path report no error.
      if (!hash) {
        EXPECT_EQ(entry["sha256"], nullptr);
        EXPECT_EQ(entry["error"], nullptr);
        continue;
      }
      const auto single = call("fs_sha256", {{"path", paths[i]}});
      if (single) {
        EXPECT_EQ(entry["sha256"], *single);
        EXPECT_EQ(entry["error"], nullptr);
      } else {
        EXPECT_EQ(entry["sha256"], nullptr);
        EXPECT_EQ(entry["error"], single.error());  // e.g. "Is a directory (os error 21)"
      }
    }
    // Fixed values as well, so that the test does not rest on two commands agreeing with each
    // other alone.
    if (hash) {
      EXPECT_EQ((*answer)[2]["sha256"], sha256_hex(std::string(700'000, 'b')));
      EXPECT_EQ((*answer)[3]["error"], "Is a directory (os error 21)");
      EXPECT_EQ((*answer)[4]["error"], "Not a directory (os error 20)");
    }
  }
}

}  // namespace
}  // namespace vornix
