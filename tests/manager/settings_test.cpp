/*
 * Checks how Settings::fromEnvironment turns environment variables into settings, always through a
 * Lookup built by env from a std::map, so no real process environment is read. The cases cover the
 * data directory and database file fallbacks, the default host and port, the watch-path lists,
 * when the store is a PostgreSQL URL rather than the file, and the team-hub and TLS rules.
 * Unusable values must throw ConfigError, while serving plain HTTP beyond loopback is instead
 * reported through servingRefusal.
 */
#include "manager/config/settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using manager::config::ConfigError;
using manager::config::Settings;

// Builds a Lookup closure that owns the map by move and answers nullopt for absent names. A name
// mapped to "" comes back as a present empty string, so the rule that empty means unset must come
// from Settings itself, as the empty-value case shows.
Settings::Lookup env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) {
      return std::nullopt;
    }
    return it->second;
  };
}

// The table pins down precedence: QUILLMARK_DATA_DIR wins over XDG_DATA_HOME, which wins over HOME
// plus .local/share. The database file sits inside the data directory unless QUILLMARK_DB_PATH
// names another one. The fifth case has no HOME at all and still succeeds because the data
// directory is given.
TEST(SettingsTest, DefaultsAndTheInstalledDataDirectory) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string dataDir;
    std::string dbPath;
  };
  const std::vector<Case> cases{
      {{{"HOME", "/home/u"}},
       "/home/u/.local/share/QuillmarkLite/data",
       "/home/u/.local/share/QuillmarkLite/data/quillmark-lite.db"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/xdg"}},
       "/xdg/QuillmarkLite/data",
       "/xdg/QuillmarkLite/data/quillmark-lite.db"},
      // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}},
       "/home/u/.local/share/QuillmarkLite/data",
       "/home/u/.local/share/QuillmarkLite/data/quillmark-lite.db"},
      {{{"HOME", "/home/u"}, {"QUILLMARK_DATA_DIR", "/d"}}, "/d", "/d/quillmark-lite.db"},
      {{{"QUILLMARK_DATA_DIR", "/d"}, {"QUILLMARK_DB_PATH", "/elsewhere/x.db"}},
       "/d",
       "/elsewhere/x.db"},
      // Empty values count as not set.
      {{{"HOME", "/h"}, {"QUILLMARK_DATA_DIR", ""}, {"QUILLMARK_DB_PATH", ""}},
       "/h/.local/share/QuillmarkLite/data",
       "/h/.local/share/QuillmarkLite/data/quillmark-lite.db"},
  };
  // No case sets host or port, so each one also checks their defaults.
  for (const Case& c : cases) {
    const Settings s = Settings::fromEnvironment(env(c.env));
    EXPECT_EQ(s.dataDir, c.dataDir);
    EXPECT_EQ(s.dbPath, c.dbPath);
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 18081);
  }
}

// "/a; /b ;;" splits on semicolons into "/a", " /b ", "" and "". The expectation is that entries
// are trimmed and empty ones dropped, leaving two folders. 65535, the largest TCP port, is
// accepted.
TEST(SettingsTest, PortHostAndWatchPaths) {
  const Settings s = Settings::fromEnvironment(env({{"HOME", "/h"},
                                                    {"QUILLMARK_HOST", "0.0.0.0"},
                                                    {"QUILLMARK_PORT", "65535"},
                                                    {"QUILLMARK_CLAUDE_PATHS", "/a; /b ;;"},
                                                    {"QUILLMARK_COPILOT_PATHS", "/c"},
                                                    {"QUILLMARK_COLLECTOR_INTERVAL_MS", "500"}}));
  EXPECT_EQ(s.host, "0.0.0.0");
  EXPECT_EQ(s.collectorIntervalMs, 500);
  EXPECT_EQ(s.port, 65535);
  // watchPaths holds eight entries in a fixed order whatever is set. The two-folder list lands at
  // index 1 and the one-folder list at index 7. Index 0, whose variable is not set here, has no
  // folders.
  ASSERT_EQ(s.watchPaths.size(), 8u);
  EXPECT_EQ(s.watchPaths[1].collectorId, "CLAUDE_CODE");
  EXPECT_EQ(s.watchPaths[1].folders, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(s.watchPaths[7].collectorId, "GITHUB_COPILOT");
  EXPECT_EQ(s.watchPaths[7].folders, (std::vector<std::string>{"/c"}));
  EXPECT_TRUE(s.watchPaths[0].folders.empty());
}

// storeLocation gives dbPath unless QUILLMARK_DATABASE_URL is non-empty, in which case it gives
// the URL. dbPath is still derived even then.
TEST(SettingsTest, TheStoreIsTheFileUnlessADatabaseUrlIsSet) {
  const Settings file = Settings::fromEnvironment(env({{"QUILLMARK_DATA_DIR", "/d"}}));
  EXPECT_EQ(file.storeLocation(), "/d/quillmark-lite.db");
  EXPECT_EQ(
      Settings::fromEnvironment(env({{"QUILLMARK_DATA_DIR", "/d"}, {"QUILLMARK_DATABASE_URL", ""}}))
          .storeLocation(),
      "/d/quillmark-lite.db");
  const Settings server = Settings::fromEnvironment(
      env({{"QUILLMARK_DATA_DIR", "/d"}, {"QUILLMARK_DATABASE_URL", "postgresql://db/ql"}}));
  EXPECT_EQ(server.storeLocation(), "postgresql://db/ql");
  EXPECT_EQ(server.dbPath, "/d/quillmark-lite.db"); // what migrate copies by default
}

// Each map must make fromEnvironment throw ConfigError. Ports must be whole numbers from 1 to
// 65535, so 0, 65536, -1, 80a and empty all fail. A host of only a space fails. The interval
// rejects 99 and 3600001, while 500 was accepted above. A database URL that is not postgresql, or
// is a plain path, fails. The empty map leaves neither HOME nor a data directory.
TEST(SettingsTest, RejectsUnusableValues) {
  const std::vector<std::map<std::string, std::string>> cases{
      {{"HOME", "/h"}, {"QUILLMARK_PORT", "0"}},
      {{"HOME", "/h"}, {"QUILLMARK_PORT", "65536"}},
      {{"HOME", "/h"}, {"QUILLMARK_PORT", "-1"}},
      {{"HOME", "/h"}, {"QUILLMARK_PORT", "80a"}},
      {{"HOME", "/h"}, {"QUILLMARK_PORT", ""}},
      {{"HOME", "/h"}, {"QUILLMARK_HOST", " "}},
      {{"HOME", "/h"}, {"QUILLMARK_COLLECTOR_INTERVAL_MS", "99"}},
      {{"HOME", "/h"}, {"QUILLMARK_COLLECTOR_INTERVAL_MS", "3600001"}},
      {{"HOME", "/h"}, {"QUILLMARK_COLLECTOR_INTERVAL_MS", "2s"}},
      {{"HOME", "/h"}, {"QUILLMARK_DATABASE_URL", "mysql://db/ql"}},
      {{"HOME", "/h"}, {"QUILLMARK_DATABASE_URL", "/h/store.db"}},
      {}, // no home and no data directory
  };
  for (const auto& c : cases) {
    EXPECT_THROW((void)Settings::fromEnvironment(env(c)), ConfigError);
  }
}

} // namespace

namespace {

// with merges base into the given map. std::map::insert keeps keys already present, so a case can
// still override QUILLMARK_DATA_DIR.
TEST(SettingsTest, TeamModeAndTls) {
  const std::map<std::string, std::string> base{{"QUILLMARK_DATA_DIR", "/d"}};
  const auto with = [&](std::map<std::string, std::string> more) {
    more.insert(base.begin(), base.end());
    return env(std::move(more));
  };
  // A hub URL, with the token it needs; the trailing slash is dropped.
  const Settings agent = Settings::fromEnvironment(with({{"QUILLMARK_HUB_URL", "https://hub:8443/"},
                                                         {"QUILLMARK_HUB_TOKEN", " qlt_x "},
                                                         {"QUILLMARK_HUB_CA", "/ca.pem"}}));
  // The trailing slash is stripped from the hub URL, and the token is trimmed of its surrounding
  // spaces.
  EXPECT_EQ(agent.hubUrl, "https://hub:8443");
  EXPECT_EQ(agent.hubToken, "qlt_x");
  EXPECT_EQ(agent.hubCaFile, "/ca.pem");
  // Plain HTTP to a hub on this machine is fine; to another one only when allowed.
  EXPECT_NO_THROW((void)Settings::fromEnvironment(
      with({{"QUILLMARK_HUB_URL", "http://127.0.0.1:9"}, {"QUILLMARK_HUB_TOKEN", "t"}})));
  EXPECT_NO_THROW((void)Settings::fromEnvironment(
      with({{"QUILLMARK_HUB_URL", "http://[::1]:9"}, {"QUILLMARK_HUB_TOKEN", "t"}})));
  EXPECT_NO_THROW((void)Settings::fromEnvironment(with({{"QUILLMARK_HUB_URL", "http://10.0.0.5"},
                                                        {"QUILLMARK_HUB_TOKEN", "t"},
                                                        {"QUILLMARK_ALLOW_PLAIN_HTTP", "1"}})));
  // Refused, in order: a hub URL with no token, one with no scheme, one with a path, one with user
  // info, plain HTTP to a non-loopback host without the allow flag, and a TLS certificate or key
  // given without the other.
  const std::vector<std::map<std::string, std::string>> refused{
      {{"QUILLMARK_HUB_URL", "https://hub"}},
      {{"QUILLMARK_HUB_URL", "hub:8443"}, {"QUILLMARK_HUB_TOKEN", "t"}},
      {{"QUILLMARK_HUB_URL", "https://hub/api"}, {"QUILLMARK_HUB_TOKEN", "t"}},
      {{"QUILLMARK_HUB_URL", "https://user@hub"}, {"QUILLMARK_HUB_TOKEN", "t"}},
      {{"QUILLMARK_HUB_URL", "http://10.0.0.5:80"}, {"QUILLMARK_HUB_TOKEN", "t"}},
      {{"QUILLMARK_TLS_CERT", "/c.pem"}},
      {{"QUILLMARK_TLS_KEY", "/k.pem"}},
  };
  for (const auto& values : refused) {
    EXPECT_THROW((void)Settings::fromEnvironment(with(values)), ConfigError)
        << testing::PrintToString(values);
  }

  // Serving: plain HTTP only on loopback unless allowed; TLS anywhere.
  const struct {
    std::map<std::string, std::string> env;
    // True when servingRefusal returns a reason. Unlike the hub checks above, fromEnvironment
    // itself must succeed in every one of these cases.
    bool refused;
  } serving[] = {
      {{}, false},
      {{{"QUILLMARK_HOST", "localhost"}}, false},
      {{{"QUILLMARK_HOST", "0.0.0.0"}}, true},
      {{{"QUILLMARK_HOST", "192.168.1.4"}}, true},
      {{{"QUILLMARK_HOST", "0.0.0.0"}, {"QUILLMARK_ALLOW_PLAIN_HTTP", "1"}}, false},
      {{{"QUILLMARK_HOST", "0.0.0.0"},
        {"QUILLMARK_TLS_CERT", "/c.pem"},
        {"QUILLMARK_TLS_KEY", "/k.pem"}},
       false},
  };
  for (const auto& c : serving) {
    EXPECT_EQ(Settings::fromEnvironment(with(c.env)).servingRefusal().has_value(), c.refused)
        << testing::PrintToString(c.env);
  }
}

} // namespace
