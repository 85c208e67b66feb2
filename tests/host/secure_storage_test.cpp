// Secure storage against a real Secret Service. Run inside a D-Bus session with an unlocked
// keyring: dbus-run-session, then gnome-keyring-daemon --unlock --components=secrets with a
// non-empty password on its standard input, then the tests.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "bridge/dispatcher.hpp"
#include "build_config.hpp"
#include "commands/command_table.hpp"
#include "support/bridge_process.hpp"
#include "support/scoped_env.hpp"

namespace vornix {
namespace {

// The items the service holds for (service, account), with their attributes.
std::vector<std::map<std::string, std::string>> items_for(const std::string& account) {
  // SECRET_SCHEMA_DONT_MATCH_NAME makes libsecret search by the attributes alone, so an item is
  // found whatever schema name it was stored under, and "unused" plays no part in the match. The
  // entry with a null name ends the attribute list.
  static const SecretSchema any = {"unused",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
  GError* error = nullptr;
  // SECRET_SEARCH_ALL is needed to see duplicates: without it libsecret returns a single match,
  // and a second item for the same account would go unnoticed. The last nullptr ends the attribute
  // pairs.
  GList* found = secret_password_search_sync(&any, SECRET_SEARCH_ALL, nullptr, &error, "service", build::kAppId,
                                             "account", account.c_str(), nullptr);
  // A failed search yields an empty result, which a caller expecting no items would accept; this
  // check is what makes the test fail then.
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  std::vector<std::map<std::string, std::string>> items;
  for (GList* entry = found; entry != nullptr; entry = entry->next) {
    // The caller owns the returned table. Its strings are copied into `item` before the unref
    // below, so nothing in the result points into freed memory.
    GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(entry->data));
    auto& item = items.emplace_back();
    GHashTableIter iter;
    gpointer key = nullptr, value = nullptr;
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
      item[static_cast<const char*>(key)] = static_cast<const char*>(value);
    }
    g_hash_table_unref(attributes);
  }
  // Drops the reference on each found item as well as freeing the list itself.
  g_list_free_full(found, g_object_unref);
  return items;
}

class SecureStorageTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, but TearDown still runs; it then has no keys to
  // delete. Only the presence of the variable is checked, so a bus without an unlocked keyring
  // makes tests fail instead of skip.
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "Needs a D-Bus session with an unlocked Secret Service (run under dbus-run-session with "
                      "gnome-keyring-daemon --unlock); DBUS_SESSION_BUS_ADDRESS is not set.";
    }
  }
  // Deletes every key that key() handed out, including ones never stored or already deleted.
  // Results are dropped so that cleanup adds no failure of its own.
  void TearDown() override {
    for (const std::string& key : keys_) (void)call("secure_storage_delete", {{"key", key}});
  }

  // A key private to this test run.
  std::string key(const std::string& name) {
    // The process id keeps simultaneous runs on one keyring apart. Keys are recorded in call
    // order, which lets a test find them again by index.
    keys_.push_back("vornix.test." + std::to_string(::getpid()) + "." + name);
    return keys_.back();
  }

  CommandResult call(std::string_view name, const Json& arguments) {
    return dispatcher_.call_and_wait(name, arguments);
  }

  HostContext host_;
  // The callable runs a task at once on the thread that hands it over, so no event loop is needed.
  // `host_` is declared first because the dispatcher is constructed with it.
  Dispatcher dispatcher_{commands::command_table(), host_, [](std::function<void()> task) { task(); }};
  std::vector<std::string> keys_;
};

TEST_F(SecureStorageTest, GetAndDeleteOfAKeyNeverSetAnswerNull) {
  const std::string never = key("never");
  auto got = call("secure_storage_get", {{"key", never}});
  // The result must be known to hold a value before it is dereferenced; an absent key counts as
  // success with null, not as an error.
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_TRUE(got->is_null());
  auto deleted = call("secure_storage_delete", {{"key", never}});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_TRUE(deleted->is_null());
}

TEST_F(SecureStorageTest, SettingTwiceLeavesOneItemWithServiceAndAccountHoldingTheSecondValue) {
  const std::string token = key("token");
  ASSERT_TRUE(call("secure_storage_set", {{"key", token}, {"value", "first"}}).has_value());
  auto second = call("secure_storage_set", {{"key", token}, {"value", "second"}});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(second->is_null());
  EXPECT_EQ(*call("secure_storage_get", {{"key", token}}), "second");
  // Asks the service directly, since a get through the command would answer "second" even if the
  // first item were still stored beside it.
  const auto items = items_for(token);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("service"), build::kAppId);
  EXPECT_EQ(items[0].at("account"), token);
}

TEST_F(SecureStorageTest, ValuesReadBackUnchangedAndKeysAreIndependent) {
  // The order matters: key() is called once for each case, so `keys_[i]` belongs to `cases[i]`.
  // The embedded nul case passes the length 3 because the string would otherwise end after "a".
  const struct {
    const char* name;
    std::string value;
  } cases[] = {
      {"non-ascii", "p\u00e4ssw\u00f6rd \u5bc6\u7801 \U0001F511"},
      {"empty", ""},
      {"embedded nul", std::string("a\0b", 3)},
      {"long", std::string(8192, 'x')},
      {"json-like", R"({"refresh":"x\ny"})"},
  };
  // All values are stored before the first is read back, so a key that overwrote another one would
  // show up as a wrong value.
  for (const auto& c : cases) {
    const std::string k = key(c.name);
    auto set = call("secure_storage_set", {{"key", k}, {"value", c.value}});
    ASSERT_TRUE(set.has_value()) << c.name << ": " << set.error();
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto got = call("secure_storage_get", {{"key", keys_[i]}});
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, cases[i].value) << cases[i].name;
  }
  // Removes the non-ascii entry at index 0 and then reads the empty one at index 1: a deleted key
  // answers null, while a stored empty string answers "".
  ASSERT_TRUE(call("secure_storage_delete", {{"key", keys_[0]}}).has_value());
  EXPECT_TRUE(call("secure_storage_get", {{"key", keys_[0]}})->is_null());
  EXPECT_EQ(*call("secure_storage_get", {{"key", keys_[1]}}), "");
  EXPECT_TRUE(items_for(keys_[0]).empty());
}

TEST_F(SecureStorageTest, WithoutAReachableServiceEveryCommandFailsAndNothingIsWrittenElsewhere) {
  test::TempDir home;
  // The bus address names a socket that does not exist in the fresh folder, so connecting fails.
  // Home, data and config folders all point there too, so a fallback file written to one of them
  // would be found by the final check.
  const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-bus").string(),
                                        "HOME=" + home.path().string(), "XDG_DATA_HOME=" + home.path().string(),
                                        "XDG_CONFIG_HOME=" + home.path().string()};
  const std::pair<const char*, const char*> calls[] = {
      {"secure_storage_set", R"({"key":"k","value":"v"})"},
      {"secure_storage_get", R"({"key":"k"})"},
      {"secure_storage_delete", R"({"key":"k"})"},
  };
  for (const auto& [command, input] : calls) {
    // A child process is used because GLib shares one session bus connection per process, and a
    // connection already open here would hide the changed address.
    auto run = test::run_bridge(command, input, env);
    EXPECT_EQ(run.exit_code, 1) << command;
    EXPECT_TRUE(run.err.starts_with("Couldn't access platform secure storage: ")) << command << ": " << run.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace vornix
