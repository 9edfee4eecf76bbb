/*
 * Checks the application config's decoding from JSON, its encoding back, and its value helpers.
 * Decoding falls back to the defaults for missing or null keys and reads the port leniently. Wrong
 * types elsewhere are rejected with an error naming the key, and the admin token is never taken
 * from the input. Encoding writes fourteen keys in a fixed order without the token, and copyWith
 * and baseUrl are checked case by case.
 */
#include "models/app_config.h"
#include "models/errors.h"
#include "models/json_read.h"

#include <gtest/gtest.h>

namespace {

using models::AppConfig;
using models::json::Json;

// Parses with the JSON library directly, so a malformed literal would throw the library's parse
// error rather than DecodeError.
Json parse(const char* text) {
  return Json::parse(text);
}

TEST(AppConfigTest, EmptyObjectGivesTheDefaults) {
  const AppConfig config = AppConfig::fromJson(parse("{}"));
  EXPECT_EQ(config, AppConfig());
  EXPECT_EQ(config.host(), "127.0.0.1");
  EXPECT_EQ(config.port(), 18081);
  EXPECT_TRUE(config.autoStartBackend());
  EXPECT_FALSE(config.useTls());
  EXPECT_EQ(config.baseUrl(), "http://127.0.0.1:18081");
}

TEST(AppConfigTest, NullsGiveTheDefaultsToo) {
  const AppConfig config = AppConfig::fromJson(
      parse(R"({"host":null,"port":null,"useTls":null,"autoStartBackend":null,"dataDir":null})"));
  EXPECT_EQ(config, AppConfig());
}

TEST(AppConfigTest, PortAcceptsNumbersAndDigitTexts) {
  const std::vector<std::pair<const char*, std::int64_t>> cases{
      {R"({"port": 9000})", 9000},
      {R"({"port": "9000"})", 9000},
      {R"({"port": 90.7})", 90},
      {R"({"port": -90.7})", -90},
      {R"({"port": "+8080"})", 8080},
      {R"({"port": "-1"})", -1},
      {R"({"port": 70000})", 70000},
      {R"({"port": "90a0"})", 18081},
      {R"({"port": " 9000"})", 18081},
      {R"({"port": ""})", 18081},
      {R"({"port": "+"})", 18081},
      {R"({"port": true})", 18081},
      {R"({"port": [9000]})", 18081},
      {R"({"port": {"n": 1}})", 18081},
      {R"({"port": 1e300})", 18081},
      {R"({"port": "99999999999999999999"})", 18081},
      {R"({"port": 18446744073709551615})", 18081},
  };
  for (const auto& [text, port] : cases) {
    EXPECT_EQ(AppConfig::fromJson(parse(text)).port(), port) << text;
  }
}

// Outside the port every key is strict, so text for a boolean, a number for a text, or a
// non-object body throws.
TEST(AppConfigTest, WrongTypesFailTheDecode) {
  for (const char* text :
       {R"({"host": 1})", R"({"host": ["a"]})", R"({"useTls": "true"})", R"({"useTls": 1})",
        R"({"autoStartBackend": "false"})", R"({"managerPath": false})", R"({"dataDir": {}})",
        R"({"cursorWatchPaths": 3})", R"({"claudeWatchPaths": []})", R"({"warpWatchPaths": 1.5})",
        R"({"windsurfWatchPaths": true})", R"({"clineWatchPaths": 0})", R"({"aiderWatchPaths": 0})",
        R"({"continueWatchPaths": 0})", R"({"copilotWatchPaths": 0})", "[]", "\"text\""}) {
    EXPECT_THROW((void)AppConfig::fromJson(parse(text)), models::DecodeError) << text;
  }
}

TEST(AppConfigTest, TypeErrorNamesTheKey) {
  try {
    (void)AppConfig::fromJson(parse(R"({"useTls": "true"})"));
    FAIL() << "expected a type error";
  } catch (const models::DecodeError& error) {
    // The message must contain the offending key's name.
    EXPECT_NE(std::string(error.what()).find("useTls"), std::string::npos) << error.what();
  }
}

TEST(AppConfigTest, UnknownKeysAreIgnoredAndTheTokenIsNeverRead) {
  const AppConfig config =
      AppConfig::fromJson(parse(R"({"adminToken":"secret","extra":[1,2],"host":"box"})"));
  // The token is ignored even when present, while known keys beside unknown ones still decode.
  EXPECT_EQ(config.adminToken(), "");
  EXPECT_EQ(config.host(), "box");
}

TEST(AppConfigTest, JsonHasTheFourteenKeysInOrderAndRoundTripsWithoutTheToken) {
  const AppConfig config = AppConfig().copyWith({
      .host = QStringLiteral("10.0.0.2"),
      .port = 9443,
      .adminToken = QStringLiteral("tok"),
      .useTls = true,
      .managerPath = QStringLiteral("/opt/m"),
      .autoStartBackend = false,
      .dataDir = QStringLiteral("/var/q/data"),
      .cursorWatchPaths = QStringLiteral("/a;/b"),
      .claudeWatchPaths = QStringLiteral("/c"),
      .warpWatchPaths = QStringLiteral("/d"),
      .windsurfWatchPaths = QStringLiteral("/e"),
      .clineWatchPaths = QStringLiteral("/f"),
      .aiderWatchPaths = QStringLiteral("/g"),
      .continueWatchPaths = QStringLiteral("/h"),
      .copilotWatchPaths = QStringLiteral("/ü"),
  });
  const Json json = config.toJson();
  std::vector<std::string> keys;
  for (const auto& item : json.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "host", "port", "managerPath", "autoStartBackend", "dataDir", "useTls",
                "cursorWatchPaths", "claudeWatchPaths", "warpWatchPaths", "windsurfWatchPaths",
                "clineWatchPaths", "aiderWatchPaths", "continueWatchPaths", "copilotWatchPaths"}));
  // port stays an integer and useTls a boolean in the output, not text.
  EXPECT_TRUE(json["port"].is_number_integer());
  EXPECT_TRUE(json["useTls"].is_boolean());
  EXPECT_EQ(json.dump().find("tok"), std::string::npos) << "the token is never written";

  const AppConfig back = AppConfig::fromJson(Json::parse(json.dump()));
  // Only the token is lost on the way back, so the decoded config equals the original with its
  // token cleared.
  EXPECT_EQ(back, config.copyWith({.adminToken = QString()}));
}

TEST(AppConfigTest, CopyWithChangesOnlyWhatIsGiven) {
  const AppConfig base =
      AppConfig().copyWith({.host = QStringLiteral("h"), .dataDir = QStringLiteral("/d")});
  EXPECT_EQ(base.copyWith({}), base);
  const AppConfig withToken = base.copyWith({.adminToken = QStringLiteral("t")});
  EXPECT_EQ(withToken.adminToken(), "t");
  // Passing an empty QString sets the token to empty, which gives back the base config.
  EXPECT_EQ(withToken.copyWith({.adminToken = QString()}), base);
  EXPECT_EQ(base.copyWith({.port = 1}).host(), "h");
}

// IPv6 hosts get brackets unless they already have them, and an empty host leaves nothing before
// the colon. useTls switches the scheme, and the port is always written, even 80.
TEST(AppConfigTest, BaseUrl) {
  const std::vector<std::pair<models::AppConfigChanges, const char*>> cases{
      {{}, "http://127.0.0.1:18081"},
      {{.useTls = true}, "https://127.0.0.1:18081"},
      {{.host = QString()}, "http://:18081"},
      {{.host = QStringLiteral("::1"), .port = 9000}, "http://[::1]:9000"},
      {{.host = QStringLiteral("[fe80::1]")}, "http://[fe80::1]:18081"},
      {{.host = QStringLiteral("box.local"), .port = 80}, "http://box.local:80"},
  };
  for (const auto& [changes, url] : cases) {
    EXPECT_EQ(AppConfig().copyWith(changes).baseUrl(), url);
  }
}

} // namespace
