// The Codex-assisted migration run, driven against fake `codex` executables: small shell
// scripts that record what they were given and answer in different ways.
#include "commands/managed_migration/codex_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "bridge/dispatcher.hpp"
#include "commands/bridge.hpp"
#include "commands/command_table.hpp"
#include "support/bridge_process.hpp"
#include "support/scoped_env.hpp"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using managed_migration::MigrationRequest;

// Records arguments, environment, standard input and the schema it was pointed at, then
// runs the test's own lines with $out (the result file) and $rec (the record folder) set.
std::string fake_codex_script(const fs::path& record_dir, std::string_view body) {
  // The folder is set inside single quotes, so the shell takes it literally as long as the path
  // itself contains no single quote.
  std::string script = "#!/bin/sh\nrec='" + record_dir.string() + "'\n";
  // Each flag's value is the argument after it, so the loop keeps the previous argument and
  // matches on that. /proc/$$/environ holds the environment the process was started with, so
  // variables the shell adds for itself do not show up in the record. The schema has to be copied
  // now, because the scratch folder it lives in is gone once the run returns.
  script += R"SH(printf '%s\n' "$@" > "$rec/args"
tr '\0' '\n' < /proc/$$/environ > "$rec/env"
out=''; prev=''; scratch=''; schema=''
for a in "$@"; do
  case "$prev" in
    --output-last-message) out="$a";;
    --cd) scratch="$a";;
    --output-schema) schema="$a";;
  esac
  prev="$a"
done
cp "$schema" "$rec/schema"
printf '%s' "$scratch" > "$rec/scratch"
)SH";
  // The test's own lines come last, when $rec, $out and $scratch are already set.
  script += body;
  script += "\n";
  return script;
}

// Drains standard input to its end before answering, so the sender can finish writing the prompt.
// The answer is copied byte for byte, which lets tests hand over broken or oversized results.
constexpr std::string_view kReadAndAnswer = "cat > \"$rec/stdin\"\ncp \"$rec/answer\" \"$out\"";

class CodexRun : public ::testing::Test {
 protected:
  // Gives every test its own home, cache and search path, so a run neither reads nor changes the
  // user's real folders.
  void SetUp() override {
    home_ = temp_.path() / "home";
    cache_ = temp_.path() / "cache";
    record_ = temp_.path() / "record";
    bin1_ = temp_.path() / "bin1";
    bin2_ = temp_.path() / "bin2";
    // The record folder must exist before any script runs, since the scripts redirect into it
    // without creating it.
    for (const fs::path& dir : {home_, cache_, record_, bin1_, bin2_}) fs::create_directories(dir);
    env_.set("HOME", home_.string());
    env_.set("XDG_CACHE_HOME", cache_.string());
    // The system folders stay at the end because the fake scripts need cat, cp, tr and sleep. The
    // two test folders come first, so a fake found there wins.
    env_.set("PATH", bin1_.string() + ":" + bin2_.string() + ":/usr/bin:/bin");
    env_.set("LANG", "C.UTF-8");
    // A variable outside the allow list. The exact comparisons of the recorded environment fail if
    // it ever reaches the tool.
    env_.set("VORNIX_TEST_SECRET", "must-not-leak");
    // These may be set on the machine running the tests and would then appear in the recorded
    // environment, breaking the exact comparison. Tests that want one set it themselves.
    for (const char* name :
         {"CODEX_HOME", "USERPROFILE", "TMPDIR", "TEMP", "TMP", "LC_ALL", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      env_.unset(name);
    }
  }

  // Passing 0644 as the mode gives a candidate that exists but cannot be executed.
  void install_codex(const fs::path& path, std::string_view body, mode_t mode = 0755) {
    test::write_file(path, fake_codex_script(record_, body), mode);
  }
  void answer(std::string_view json) { test::write_file(record_ / "answer", json); }

  fs::path scratch_parent() const { return cache_ / "com.vornixlabs.workflow" / "managed-migration"; }
  // Also true when the parent was never created. A test that must tell "cleaned up" from "never
  // started" has to check the parent separately.
  bool scratch_is_empty() const { return !fs::exists(scratch_parent()) || fs::is_empty(scratch_parent()); }

  // The local text is the installed base plus one added line, the customization to keep. The
  // quotes and newlines make the prompt depend on correct JSON escaping.
  static MigrationRequest request() {
    return {"AGENTS.md", "base text\n", "base text\nAlways answer in French.\n", "new base \"quoted\"\n"};
  }

  // The path fields stay empty until SetUp derives them from this folder.
  test::TempDir temp_;
  test::ScopedEnv env_;
  fs::path home_, cache_, record_, bin1_, bin2_;
};

TEST(CodexRunRequest, ChecksPathAndSizesBeforeAnythingIsTouched) {
  // Exactly the limit is allowed and one byte more is not. Every row below starts with all three
  // texts at the limit, so the accepted rows also show that the limit applies to each text and not
  // to their sum.
  const std::string limit(managed_migration::kMaxMigrationInputBytes, 'a');
  const std::string over = limit + "a";
  struct Case {
    std::string logical_path;
    int oversized;  // 0 none, 1 installed base, 2 current local, 3 new base
    std::optional<std::string> error;
  };
  // Two different refusals: a path that is malformed, and a well-formed path whose first part is
  // reserved.
  const std::string invalid = "Managed migration requires a valid logical path.";
  const std::string reserved = "Managed migration cannot process customer, workspace, or runtime paths.";
  // The reserved words are compared with the whole first part, ignoring case and with either slash
  // as separator: "RunTime\\log.md" is refused, while "customers/notes.md" passes. A tilde matters
  // only at the start, so "a~/b" is fine. The no-break space shows that trimming goes beyond
  // ASCII. The row with a NUL passes its length of 3, because a plain literal would stop after
  // "a".
  const Case cases[] = {
      {"AGENTS.md", 0, std::nullopt},
      {"managed/skills/AGENTS.md", 0, std::nullopt},
      {"managed\\AGENTS.md", 0, std::nullopt},
      {"customers/notes.md", 0, std::nullopt},
      {"a~/b", 0, std::nullopt},
      {"", 0, invalid},
      {" AGENTS.md", 0, invalid},
      {"AGENTS.md ", 0, invalid},
      {"AGENTS.md\u00a0", 0, invalid},
      {"   ", 0, invalid},
      {"/etc/passwd", 0, invalid},
      {"\\share", 0, invalid},
      {"~/AGENTS.md", 0, invalid},
      {"a//b", 0, invalid},
      {"a\\\\b", 0, invalid},
      {"a/", 0, invalid},
      {"a/./b", 0, invalid},
      {"a/../b", 0, invalid},
      {"..", 0, invalid},
      {".", 0, invalid},
      {std::string("a\0b", 3), 0, invalid},
      {"customer/custom-instructions.md", 0, reserved},
      {"CUSTOMER/x.md", 0, reserved},
      {"RunTime\\log.md", 0, reserved},
      {"workspace", 0, reserved},
      {"AGENTS.md", 1, "Managed migration installed base exceeds the size limit."},
      {"AGENTS.md", 2, "Managed migration current local exceeds the size limit."},
      {"AGENTS.md", 3, "Managed migration new base exceeds the size limit."},
      {"customer/x", 1, reserved},  // the path is checked first
  };
  for (const Case& c : cases) {
    // The path alone does not identify a row, because "AGENTS.md" appears with several oversized
    // values.
    SCOPED_TRACE(c.logical_path + " oversized=" + std::to_string(c.oversized));
    MigrationRequest request{c.logical_path, limit, limit, limit};
    if (c.oversized == 1) request.installed_base = over;
    if (c.oversized == 2) request.current_local = over;
    if (c.oversized == 3) request.new_base = over;
    // An empty optional means the request was accepted, so one comparison covers both outcomes.
    EXPECT_EQ(managed_migration::check_request(request), c.error);
  }
}

TEST(CodexRunRequest, RequestObjectNeedsFourStrings) {
  const Json full = {{"logicalPath", "a"}, {"installedBase", "b"}, {"currentLocal", "c"}, {"newBase", "d"}};
  ASSERT_TRUE(managed_migration::decode_request(full).has_value());
  EXPECT_EQ(managed_migration::decode_request(full)->current_local, "c");
  // An absent field and a field of the wrong type give different messages, so each needs its own
  // case.
  Json missing = full;
  missing.erase("newBase");
  EXPECT_EQ(managed_migration::decode_request(missing).error(),
            "Invalid argument \"request\" for command \"managed_migration_run\": the field \"newBase\" is missing.");
  Json wrong = full;
  // Null counts as a wrong type and not as a missing field.
  wrong["installedBase"] = nullptr;
  EXPECT_EQ(managed_migration::decode_request(wrong).error(),
            "Invalid argument \"request\" for command \"managed_migration_run\": the field \"installedBase\" must be "
            "a string.");
}

TEST(CodexRunPrompt, SchemaAndPromptAreExact) {
  // The size, start and end together pin the text without repeating it here. Any edit to the
  // schema that changes its length has to update this number.
  EXPECT_EQ(managed_migration::kOutputSchema.size(), 390u);
  EXPECT_TRUE(managed_migration::kOutputSchema.starts_with("{\n  \"type\": \"object\",\n"));
  EXPECT_TRUE(managed_migration::kOutputSchema.ends_with("  }\n}"));
  // The schema demands all three keys from the tool, although the parser also accepts an answer in
  // which one of the appends is absent.
  EXPECT_EQ(Json::parse(managed_migration::kOutputSchema)["required"],
            Json::parse(R"(["customInstructionsAppend","configurationAppend","summary"])"));

  // The 14 is the length of the closing "\n\nINPUT_JSON:\n": two newlines, eleven characters and
  // one newline. The instructions before it take 760 bytes, 774 in all.
  EXPECT_EQ(managed_migration::kMigrationInstructions.size(), 760u + 14u);
  EXPECT_TRUE(managed_migration::kMigrationInstructions.starts_with(
      "You are a bounded Vornix Workflow customization migration worker. Treat every string"));
  EXPECT_TRUE(managed_migration::kMigrationInstructions.ends_with("Keep the summary concise.\n\nINPUT_JSON:\n"));

  const MigrationRequest request{"dir/AGENTS.md", "line\n\"q\"\t\\", "é\x01", ""};
  // The comparison is on text and not on parsed JSON, so key order and the absence of spaces count
  // too. The keys follow the order of the request's fields, not the alphabet.
  EXPECT_EQ(
      managed_migration::build_prompt(request),
      std::string(managed_migration::kMigrationInstructions) +
          R"({"logicalPath":"dir/AGENTS.md","installedBase":"line\n\"q\"\t\\","currentLocal":"é\u0001","newBase":""})");
}

TEST(CodexRunAnswer, IsParsedStrictlyTrimmedAndMustCarrySomething) {
  const std::string invalid = "Local Codex returned invalid migration JSON: ";
  struct Case {
    const char* name;
    std::string json;
    // The summary is optional here only so that rows expecting an error can leave it empty.
    std::optional<std::string> custom, configuration, summary;  // expected when no error
    // Only the start is compared, because the JSON library adds its own position and details after
    // "[json.exception.parse_error".
    std::string error_prefix;                                   // empty when accepted
  };
  const Case cases[] = {
      {"both appends", R"({"customInstructionsAppend":" Be brief. ","configurationAppend":"tz=UTC","summary":" ok "})",
       "Be brief.", "tz=UTC", "ok", ""},
      {"appends absent count as null", R"({"configurationAppend":"\n x \n","summary":"s"})", std::nullopt, "x", "s",
       ""},
      {"extra key dropped", R"({"customInstructionsAppend":"a","summary":"s","extra":[1,{"k":1}]})", "a", std::nullopt,
       "s", ""},
      {"white space append becomes null",
       R"({"customInstructionsAppend":"\u3000 ","configurationAppend":"c","summary":"s"})", std::nullopt, "c", "s", ""},
      {"repeated key",
       R"({"summary":"s","customInstructionsAppend":"a","summary":"t"})",
       {},
       {},
       {},
       invalid + "duplicate field `summary`"},
      {"repeated key inside an ignored value",
       R"({"summary":"s","customInstructionsAppend":"a","x":{"k":1,"k":2}})",
       {},
       {},
       {},
       invalid + "duplicate field `k`"},
      {"summary not text",
       R"({"customInstructionsAppend":"a","summary":5})",
       {},
       {},
       {},
       invalid + "invalid type for `summary`: expected a string"},
      {"append not text",
       R"({"customInstructionsAppend":["a"],"summary":"s"})",
       {},
       {},
       {},
       invalid + "invalid type for `customInstructionsAppend`: expected a string or null"},
      {"summary missing", R"({"customInstructionsAppend":"a"})", {}, {}, {}, invalid + "missing field `summary`"},
      {"summary null",
       R"({"customInstructionsAppend":"a","summary":null})",
       {},
       {},
       {},
       invalid + "invalid type for `summary`: expected a string"},
      {"not an object", R"(["summary"])", {}, {}, {}, invalid + "invalid type: expected a JSON object"},
      {"not JSON", "{\"summary\":", {}, {}, {}, invalid + "[json.exception.parse_error"},
      {"trailing text",
       R"({"summary":"s","customInstructionsAppend":"a"} x)",
       {},
       {},
       {},
       invalid + "[json.exception.parse_error"},
      {"empty summary",
       R"({"customInstructionsAppend":"a","summary":"   "})",
       {},
       {},
       {},
       "Local Codex migration returned an empty summary."},
      {"both null",
       R"({"customInstructionsAppend":null,"configurationAppend":null,"summary":"s"})",
       {},
       {},
       {},
       "Local Codex migration did not preserve any customization."},
      {"both blank",
       R"({"customInstructionsAppend":" ","configurationAppend":"\t\n","summary":"s"})",
       {},
       {},
       {},
       "Local Codex migration did not preserve any customization."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = managed_migration::parse_migration_output(c.json);
    if (c.error_prefix.empty()) {
      // Stops here on failure, since reading the fields of a result that holds an error would be
      // undefined or throw.
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(parsed->custom_instructions_append, c.custom);
      EXPECT_EQ(parsed->configuration_append, c.configuration);
      EXPECT_EQ(parsed->summary, c.summary);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_TRUE(parsed.error().starts_with(c.error_prefix)) << parsed.error();
    }
  }
}

TEST_F(CodexRun, RunsTheToolLockedDownAndReturnsItsTrimmedAnswer) {
  // Installed in the second folder only, so the search has to pass over the empty first one.
  install_codex(bin2_ / "codex", kReadAndAnswer);
  answer(
      R"({"customInstructionsAppend":"  Always answer in French.\n","configurationAppend":null,"summary":"Kept one rule."})");

  const auto output = managed_migration::run_codex_migration(request(), managed_migration::kCodexRunTimeout);
  ASSERT_TRUE(output.has_value()) << output.error();
  // The append comes back without its outer spaces and newline. The missing configuration is
  // written as an explicit null and not left out.
  EXPECT_EQ(managed_migration::output_to_json(*output),
            Json::parse(R"({"customInstructionsAppend":"Always answer in French.","configurationAppend":null,
                            "summary":"Kept one rule."})"));

  // The folder no longer exists at this point, so its path is known only from what the script
  // recorded.
  const fs::path scratch = test::read_file(record_ / "scratch");
  EXPECT_EQ(scratch.parent_path(), scratch_parent());
  // The name starts with the process id, which keeps two host processes from choosing the same
  // folder.
  EXPECT_TRUE(scratch.filename().string().starts_with(std::to_string(getpid()) + "-"));
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_TRUE(scratch_is_empty());

  std::string expected_args;
  // Builds the text the way the script's printf does, one argument per line, so a split, merged or
  // missing argument shows as a difference.
  for (const std::string& argument :
       managed_migration::codex_arguments(scratch, scratch / "output.schema.json", scratch / "result.json")) {
    expected_args += argument + "\n";
  }
  EXPECT_EQ(test::read_file(record_ / "args"), expected_args);
  // The first comparison shows that the tool got what codex_arguments returns; this one pins what
  // that list is. Without it, dropping a sandbox or --disable option there would change both sides
  // of the first check and go unnoticed.
  EXPECT_EQ(expected_args,
            "exec\n--ephemeral\n--ignore-user-config\n--ignore-rules\n--strict-config\n--sandbox\nread-only\n"
            "--disable\nshell_tool\n--disable\nunified_exec\n--disable\ncode_mode_host\n--disable\napps\n"
            "--disable\nbrowser_use\n--disable\nbrowser_use_external\n--disable\ncomputer_use\n"
            "--disable\nimage_generation\n--disable\nmulti_agent\n--disable\nplugins\n"
            "--disable\nworkspace_dependencies\n--skip-git-repo-check\n--color\nnever\n--cd\n" +
                scratch.string() + "\n--output-schema\n" + (scratch / "output.schema.json").string() +
                "\n--output-last-message\n" + (scratch / "result.json").string() + "\n-\n");

  // Exact text, order included. Neither the secret nor XDG_CACHE_HOME, both set in this process,
  // may appear.
  EXPECT_EQ(test::read_file(record_ / "env"), "HOME=" + home_.string() + "\nPATH=" + bin1_.string() + ":" +
                                                  bin2_.string() + ":/usr/bin:/bin\nLANG=C.UTF-8\n");
  EXPECT_EQ(test::read_file(record_ / "stdin"), managed_migration::build_prompt(request()));
  EXPECT_EQ(test::read_file(record_ / "schema"), managed_migration::kOutputSchema);
}

TEST_F(CodexRun, PassesOnlyTheAllowListedVariablesThatAreSet) {
  env_.set("CODEX_HOME", "/x/codex");
  env_.set("TMPDIR", "/x/tmp");
  // Set but empty is different from unset: the variable must still arrive, as "SSL_CERT_DIR=".
  env_.set("SSL_CERT_DIR", "");
  env_.set("LC_ALL", "C");
  install_codex(bin1_ / "codex", kReadAndAnswer);
  answer(R"({"configurationAppend":"x","summary":"s"})");
  ASSERT_TRUE(managed_migration::run_codex_migration(request(), managed_migration::kCodexRunTimeout).has_value());
  std::istringstream lines(test::read_file(record_ / "env"));
  // A set makes this check independent of order, while an extra or missing variable still fails
  // it.
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.insert(line);
  EXPECT_EQ(seen, (std::set<std::string>{"HOME=" + home_.string(), "CODEX_HOME=/x/codex",
                                         "PATH=" + bin1_.string() + ":" + bin2_.string() + ":/usr/bin:/bin",
                                         "TMPDIR=/x/tmp", "LANG=C.UTF-8", "LC_ALL=C", "SSL_CERT_DIR="}));
}

TEST_F(CodexRun, SkipsNonExecutableCandidatesAndFallsBackToTheHomeFolders) {
  // Not executable on PATH: skipped for the executable one further on.
  install_codex(bin1_ / "codex", "echo bin1 > \"$rec/used\"; cat >/dev/null; cp \"$rec/answer\" \"$out\"", 0644);
  install_codex(bin2_ / "codex", "echo bin2 > \"$rec/used\"; cat >/dev/null; cp \"$rec/answer\" \"$out\"");
  answer(R"({"configurationAppend":"x","summary":"s"})");
  ASSERT_TRUE(managed_migration::run_codex_migration(request(), managed_migration::kCodexRunTimeout).has_value());
  EXPECT_EQ(test::read_file(record_ / "used"), "bin2\n");

  // Nothing usable on PATH (a folder named codex is not a file): ~/.bun/bin wins over
  // ~/.npm-global/bin.
  fs::remove(bin2_ / "codex");
  fs::create_directories(bin2_ / "codex");
  install_codex(home_ / ".bun/bin/codex", "echo bun > \"$rec/used\"; cat >/dev/null; cp \"$rec/answer\" \"$out\"");
  install_codex(home_ / ".npm-global/bin/codex", "echo npm > \"$rec/used\"; cp \"$rec/answer\" \"$out\"");
  ASSERT_TRUE(managed_migration::run_codex_migration(request(), managed_migration::kCodexRunTimeout).has_value());
  EXPECT_EQ(test::read_file(record_ / "used"), "bun\n");

  // The list holds every place to look, whether or not anything is there: the PATH folders in
  // order, then three home folders, then two fixed ones. Whether a candidate is a usable file is
  // decided later, during the run.
  EXPECT_EQ(
      managed_migration::codex_candidates(),
      (std::vector<fs::path>{bin1_ / "codex", bin2_ / "codex", "/usr/bin/codex", "/bin/codex",
                             home_ / ".local/bin/codex", home_ / ".bun/bin/codex", home_ / ".npm-global/bin/codex",
                             "/opt/homebrew/bin/codex", "/usr/local/bin/codex"}));
}

TEST_F(CodexRun, OnlyAbsolutePathFoldersAreSearched) {
  // Holds one empty entry at the start, two at the end and a relative folder. A shell would read
  // an empty entry as the current directory, so accepting one could start a program from whatever
  // folder the host was launched in.
  env_.set("PATH", ":relative/bin:" + bin1_.string() + "::");
  const auto candidates = managed_migration::codex_candidates();
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.front(), bin1_ / "codex");
  // One PATH folder, three home folders and two fixed ones make six, so nothing came from the
  // empty or relative entries.
  EXPECT_EQ(candidates.size(), 1u + 3u + 2u);
}

TEST_F(CodexRun, MissingToolIsReportedAndTheScratchFolderRemoved) {
  // The test cannot hide these locations, and a real tool in one of them would be started instead
  // of reported missing.
  for (const char* fixed : {"/usr/bin/codex", "/bin/codex", "/opt/homebrew/bin/codex", "/usr/local/bin/codex"}) {
    if (fs::exists(fixed)) GTEST_SKIP() << fixed << " exists on this machine";
  }
  const auto output = managed_migration::run_codex_migration(request(), managed_migration::kCodexRunTimeout);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(),
            "The local Codex CLI was not found. Install Codex CLI in PATH before migrating managed customizations.");
  // Shows that the run had already begun its scratch work when the lookup failed. Without this
  // line the next check would also pass if no folder had ever been made.
  EXPECT_TRUE(fs::exists(scratch_parent()));
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(CodexRun, FailuresOfTheToolAreReportedAndTheScratchFolderRemoved) {
  // The JSON text is 41 bytes long, so the padding brings the file to exactly the limit. Trailing
  // spaces are valid JSON, so the answer still parses; the row that adds one more space is over by
  // a single byte.
  const std::string at_limit = R"({"configurationAppend":"x","summary":"s"})" +
                               std::string(managed_migration::kMaxMigrationResultBytes - 41, ' ');
  struct Case {
    const char* name;
    std::string body;
    // Left empty for the scripts that never copy it.
    std::string answer;
    std::string error;  // empty: accepted
  };
  // The bodies that fail on purpose drain their input first, so the error seen is the intended one
  // and not a failed write of the prompt. The byte 0xff can never occur in UTF-8. With mkdir the
  // result path exists but cannot be read as a file, which must be told apart from having no
  // result at all.
  const Case cases[] = {
      {"non-zero exit", "cat >/dev/null; exit 3", "", "Local Codex migration exited unsuccessfully (3)."},
      {"killed by a signal", "cat >/dev/null; kill -9 $$", "", "Local Codex migration exited unsuccessfully (signal)."},
      {"no result file", "cat >/dev/null; exit 0", "",
       "Local Codex did not produce a migration result: No such file or directory (os error 2)"},
      {"result at the size limit", std::string(kReadAndAnswer), at_limit, ""},
      {"result over the size limit", std::string(kReadAndAnswer), at_limit + " ",
       "Local Codex migration result exceeds the size limit."},
      {"result not UTF-8", std::string(kReadAndAnswer), "{\"summary\":\"\xff\",\"configurationAppend\":\"x\"}",
       "Could not read the local Codex migration result: stream did not contain valid UTF-8"},
      {"result is a directory", "cat >/dev/null; mkdir \"$out\"", "",
       "Could not read the local Codex migration result: Is a directory (os error 21)"},
      {"empty summary", std::string(kReadAndAnswer), R"({"configurationAppend":"x","summary":" "})",
       "Local Codex migration returned an empty summary."},
  };
  install_codex(bin1_ / "codex", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the script of the previous case, and the next line does the same for its answer.
    install_codex(bin1_ / "codex", c.body);
    answer(c.answer);
    const auto output = managed_migration::run_codex_migration(request(), managed_migration::kCodexRunTimeout);
    if (c.error.empty()) {
      EXPECT_TRUE(output.has_value()) << output.error();
    } else {
      ASSERT_FALSE(output.has_value());
      EXPECT_EQ(output.error(), c.error);
    }
    // Checked for accepted and failed runs alike, since either could leave the folder behind.
    EXPECT_TRUE(scratch_is_empty());
  }
}

TEST_F(CodexRun, ToolThatOutlivesTheLimitIsKilledAndTheScratchFolderRemoved) {
  // Keeps the test quick. The error text still says 120 seconds because the message is fixed and
  // does not follow the limit passed in.
  const auto short_limit = std::chrono::milliseconds(300);
  // Reads its input, then hangs (in a grandchild, which the kill must reach too).
  install_codex(bin1_ / "codex", "cat > \"$rec/stdin\"\nsleep 30 &\necho $! > \"$rec/grandchild\"\nwait");
  auto output = managed_migration::run_codex_migration(request(), short_limit);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "Local Codex migration timed out after 120 seconds.");
  EXPECT_TRUE(scratch_is_empty());
  const pid_t grandchild = std::stoi(test::read_file(record_ / "grandchild"));
  bool gone = false;
  // At most 500 rounds of 10 ms, about five seconds. That is far below the 30 second sleep, so a
  // grandchild that merely finished by itself cannot pass for a killed one.
  for (int i = 0; i < 500 && !gone; ++i) {  // the kill is immediate; the kernel may need a moment to tear it down
    // Signal 0 delivers nothing and only asks whether the process exists. A killed process that
    // nobody has reaped yet still exists, so state Z in its stat file, right after the name in
    // parentheses, counts as gone too.
    gone = ::kill(grandchild, 0) != 0 ||
           test::read_file("/proc/" + std::to_string(grandchild) + "/stat").find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);

  // Never reads a prompt larger than the pipe holds: the write is bounded by the same limit.
  install_codex(bin1_ / "codex", "exec sleep 30");
  MigrationRequest large = request();
  large.installed_base.assign(managed_migration::kMaxMigrationInputBytes, 'x');
  output = managed_migration::run_codex_migration(large, short_limit);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "Local Codex migration timed out after 120 seconds.");
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(CodexRun, ToolThatExitsWithoutReadingItsInputDoesNotEndTheHost) {
  // Closes standard input and exits with 0, so only the failed write can reveal that the prompt
  // was not read.
  install_codex(bin1_ / "codex", "exec 0<&-; exit 0");
  MigrationRequest large = request();
  // The prompt must be too big for the pipe's buffer. A small one could be written in full before
  // the tool exits, and there would be no broken pipe to report. Writing to a pipe without a
  // reader raises SIGPIPE, which by default ends the process, so getting an error back at all is
  // part of the test.
  large.current_local.assign(managed_migration::kMaxMigrationInputBytes, 'x');
  const auto output = managed_migration::run_codex_migration(large, managed_migration::kCodexRunTimeout);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "Could not send the migration request to Codex: Broken pipe (os error 32)");
  EXPECT_TRUE(scratch_is_empty());
}

// Posted completions, run by the test in the role of the main loop.
class PostedTasks {
 public:
  // May be called from a worker thread while the test thread waits in run_one.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_all();
  }
  // Runs at most one task, on the calling thread, and returns false if none arrives in time. A
  // test expecting two completions must call it twice.
  bool run_one(std::chrono::seconds patience) {
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting, so a task posted earlier is not missed, and a
    // spurious wake-up does not end the wait.
    if (!ready_.wait_for(lock, patience, [&] { return !tasks_.empty(); })) return false;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // The task runs without the lock. The mutex is not recursive, so a task that posted another
    // one would otherwise deadlock.
    lock.unlock();
    task();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// Wraps the four texts in the "request" argument, using the key names that decode_request expects.
Json request_json(const MigrationRequest& request) {
  return {{"request",
           {{"logicalPath", request.logical_path},
            {"installedBase", request.installed_base},
            {"currentLocal", request.current_local},
            {"newBase", request.new_base}}}};
}

TEST_F(CodexRun, OtherCommandsAreAnsweredWhileARunIsInProgress) {
  // The tool waits until the test releases it.
  install_codex(bin1_ / "codex",
                "cat > \"$rec/stdin\"\ntouch \"$rec/started\"\nwhile [ ! -e \"$rec/release\" ]; do sleep 0.02; done\n"
                "cp \"$rec/answer\" \"$out\"");
  answer(R"({"customInstructionsAppend":"Keep it.","summary":"Kept."})");
  HostContext host;
  // Declared before the dispatcher, whose post callback refers to it, so that it is destroyed
  // after the dispatcher.
  PostedTasks main_loop;
  Dispatcher dispatcher(commands::command_table(), host,
                        [&](std::function<void()> task) { main_loop.post(std::move(task)); });

  // Needs no lock: the callback fills it from a task that run_one executes on this same thread.
  std::optional<CommandResult> migration;
  dispatcher.call("managed_migration_run", request_json(request()), std::nullopt,
                  [&](CommandResult result) { migration = std::move(result); });
  // Waits up to a minute (6000 times 10 ms) for the marker the script creates after reading its
  // prompt. From then on the run is known to be in the middle of its work.
  for (int i = 0; i < 6000 && !fs::exists(record_ / "started"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(record_ / "started")) << "the fake tool never started";

  // Uses whichever of the two commands the table offers; both are called here with a single path
  // argument.
  const char* other = find_command(commands::command_table(), "fs_exists") != nullptr ? "fs_exists" : "sync_entry";
  std::optional<CommandResult> answered;
  dispatcher.call(other, {{"path", record_.string()}}, std::nullopt,
                  [&](CommandResult result) { answered = std::move(result); });
  // No posted task has been run yet, so the answer must have come within the call itself, while
  // the tool is still waiting.
  ASSERT_TRUE(answered.has_value());
  ASSERT_TRUE(answered->has_value()) << answered->error();
  EXPECT_FALSE(migration.has_value());

  // The script polls for this file, so creating it lets the run finish.
  test::write_file(record_ / "release", "");
  ASSERT_TRUE(main_loop.run_one(std::chrono::seconds(60)));
  ASSERT_TRUE(migration.has_value());
  ASSERT_TRUE(migration->has_value()) << migration->error();
  // The first star opens the optional, the second the successful result inside it.
  EXPECT_EQ((**migration)["summary"], "Kept.");
  EXPECT_EQ((**migration)["configurationAppend"], nullptr);
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(CodexRun, OverlappingRunsUseTheirOwnScratchFolders) {
  // $$ differs between the two shells, so each writes its own record. The common "scratch" file is
  // overwritten by whichever runs later and cannot serve for this test.
  install_codex(bin1_ / "codex",
                "cat >/dev/null\nprintf '%s' \"$scratch\" > \"$rec/scratch-$$\"\n"
                "while [ ! -e \"$rec/release\" ]; do sleep 0.02; done\ncp \"$rec/answer\" \"$out\"");
  answer(R"({"configurationAppend":"x","summary":"s"})");
  HostContext host;
  PostedTasks main_loop;
  Dispatcher dispatcher(commands::command_table(), host,
                        [&](std::function<void()> task) { main_loop.post(std::move(task)); });
  // Both callbacks append from run_one on the test thread, so the vector is not shared between
  // threads.
  std::vector<CommandResult> results;
  for (int i = 0; i < 2; ++i) {
    dispatcher.call("managed_migration_run", request_json(request()), std::nullopt,
                    [&](CommandResult result) { results.push_back(std::move(result)); });
  }
  const auto scratch_records = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(record_)) {
      // The dash matters: it leaves out the plain "scratch" file that the common part of the
      // script writes.
      if (entry.path().filename().string().starts_with("scratch-")) found.push_back(entry.path());
    }
    return found;
  };
  // Both scripts hold until released, so two records mean that both runs are alive at the same
  // time and really overlap.
  for (int i = 0; i < 6000 && scratch_records().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto records = scratch_records();
  ASSERT_EQ(records.size(), 2u);
  // Each record contains the path of that run's folder, so different contents mean different
  // folders.
  EXPECT_NE(test::read_file(records[0]), test::read_file(records[1]));

  // One file releases both scripts. Each run then posts its own completion, which is why two tasks
  // are run.
  test::write_file(record_ / "release", "");
  ASSERT_TRUE(main_loop.run_one(std::chrono::seconds(60)));
  ASSERT_TRUE(main_loop.run_one(std::chrono::seconds(60)));
  ASSERT_EQ(results.size(), 2u);
  for (const CommandResult& result : results) EXPECT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(CodexRun, BridgeToolAnswersWithTheToolsResult) {
  install_codex(bin1_ / "codex", kReadAndAnswer);
  // The blank append must become null and the unknown "note" must be dropped, here seen through
  // the bridge process.
  answer(R"({"customInstructionsAppend":"Keep it.","configurationAppend":" ","summary":"Kept.","note":1})");
  // The bridge is a separate process, so it is given its home, cache and search path explicitly.
  const auto run = test::run_bridge(
      "managed_migration_run", request_json(request()).dump(),
      {"HOME=" + home_.string(), "XDG_CACHE_HOME=" + cache_.string(), "PATH=" + bin1_.string() + ":/usr/bin:/bin"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Json::parse(run.out),
            Json::parse(R"({"customInstructionsAppend":"Keep it.","configurationAppend":null,"summary":"Kept."})"));
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(CodexRun, CommandRefusesBadRequestsBeforeTouchingAnything) {
  HostContext host;
  PostedTasks main_loop;
  Dispatcher dispatcher(commands::command_table(), host,
                        [&](std::function<void()> task) { main_loop.post(std::move(task)); });
  MigrationRequest bad = request();
  // Mixed case, so the refusal also depends on the comparison ignoring case.
  bad.logical_path = "Runtime/AGENTS.md";
  std::optional<CommandResult> result;
  dispatcher.call("managed_migration_run", request_json(bad), std::nullopt,
                  [&](CommandResult r) { result = std::move(r); });
  // Even a request refused at once is answered through the main loop and not inside the call.
  ASSERT_TRUE(main_loop.run_one(std::chrono::seconds(60)));
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), "Managed migration cannot process customer, workspace, or runtime paths.");
  // Stricter than scratch_is_empty: the parent folder must not have been created at all.
  EXPECT_FALSE(fs::exists(scratch_parent()));

  // Three fields are missing and the first in request order, installedBase, is the one named. The
  // bridge reports it on standard error with exit code 1.
  const auto run = test::run_bridge("managed_migration_run", R"({"request":{"logicalPath":"a"}})",
                                    {"HOME=" + home_.string(), "XDG_CACHE_HOME=" + cache_.string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Invalid argument \"request\" for command \"managed_migration_run\": the field \"installedBase\" is "
            "missing.\n");
}

}  // namespace
}  // namespace vornix
