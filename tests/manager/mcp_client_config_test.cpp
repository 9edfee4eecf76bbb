#include "manager/config/settings.h"
#include "manager/mcp/client_config.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Json = nlohmann::ordered_json;
using manager::config::Settings;
using manager::mcp::ClientConfig;

Settings settingsOf(std::map<std::string, std::string> env) {
  env.emplace("HOME", "/home/ada");
  return Settings::fromEnvironment([&env](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

TEST(McpClientConfigTest, NamesTheStoreOnlyWhereItIsNotTheDefault) {
  const std::string installed = "/home/ada/.local/share/QuillmarkLite/data";
  struct Case {
    std::map<std::string, std::string> env;
    Json args;
  };
  const std::vector<Case> cases{
      {{}, Json::array({"mcp"})},
      {{{"QUILLMARK_DATA_DIR", installed + "/"}}, Json::array({"mcp"})},
      {{{"QUILLMARK_DATA_DIR", "/srv/ql"}}, Json::array({"mcp", "--data-dir", "/srv/ql"})},
      {{{"QUILLMARK_DB_PATH", "/db/x.db"}}, Json::array({"mcp", "--db-path", "/db/x.db"})},
      {{{"QUILLMARK_DATA_DIR", "/srv/ql"}, {"QUILLMARK_DB_PATH", "/srv/ql/quillmark-lite.db"}},
       Json::array({"mcp", "--data-dir", "/srv/ql"})},
      // A server store is named in the environment, never on the command line.
      {{{"QUILLMARK_DATABASE_URL", "postgres://db.example/ql"}}, Json::array({"mcp"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClientConfig::arguments(settingsOf(c.env), installed), c.args)
        << testing::PrintToString(c.env);
  }
  // Without an installed data directory, always name it.
  EXPECT_EQ(ClientConfig::arguments(settingsOf({{"QUILLMARK_DATA_DIR", "/srv/ql"}}), std::nullopt),
            Json::array({"mcp", "--data-dir", "/srv/ql"}));
}

// Every local user reads a process's command line; a client's configuration
// file keeps whatever it is given in the clear. So the URL goes into the
// environment, and no form of a secret it may carry goes anywhere.
TEST(McpClientConfigTest, NamesAServerStoreInTheEnvironmentWithoutItsSecrets) {
  const std::string installed = "/home/ada/.local/share/QuillmarkLite/data";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"postgresql://team:s3cret@db.example:5433/ql?sslmode=verify-full",
       "postgresql://team@db.example:5433/ql?sslmode=verify-full"},
      {"postgresql://team@db.example/ql?password=s3cret", "postgresql://team@db.example/ql"},
      {"postgresql://db.example/ql?sslmode=require&sslpassword=s3cret&passfile=/home/ada/s3cret",
       "postgresql://db.example/ql?sslmode=require"},
      {"postgres://db.example/ql", "postgres://db.example/ql"},
  };
  for (const auto& [url, shown] : cases) {
    const Settings settings = settingsOf({{"QUILLMARK_DATABASE_URL", url}});
    const Json body = ClientConfig::body("/opt/ql/quillmark-lite", settings, installed);
    EXPECT_EQ(body["args"], Json::array({"mcp"})) << url;
    EXPECT_EQ(body["env"], Json({{"QUILLMARK_DATABASE_URL", shown}})) << url;
    const Json server =
        Json::parse(body["configJson"].get<std::string>())["mcpServers"]["quillmark-lite"];
    EXPECT_EQ(server["env"], body["env"]) << url;
    EXPECT_EQ(server["args"], Json::array({"mcp"})) << url;
    EXPECT_EQ(body.dump().find("s3cret"), std::string::npos) << url;
  }
  // A file store needs no environment, and the snippet names none.
  const Json plain = ClientConfig::body("/opt/ql/quillmark-lite", settingsOf({}), installed);
  EXPECT_EQ(plain["env"], Json::object());
  EXPECT_FALSE(
      Json::parse(plain["configJson"].get<std::string>())["mcpServers"]["quillmark-lite"].contains(
          "env"));
}

TEST(McpClientConfigTest, PointsTheEndpointAtAnAddressAClientCanReach) {
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases{
      {{}, "http://127.0.0.1:18081/mcp"},
      {{{"QUILLMARK_PORT", "9000"}}, "http://127.0.0.1:9000/mcp"},
      {{{"QUILLMARK_HOST", "0.0.0.0"}}, "http://127.0.0.1:18081/mcp"},
      {{{"QUILLMARK_HOST", "::"}}, "http://[::1]:18081/mcp"},
      {{{"QUILLMARK_HOST", "::1"}}, "http://[::1]:18081/mcp"},
      {{{"QUILLMARK_HOST", "localhost"}}, "http://localhost:18081/mcp"},
      {{{"QUILLMARK_HOST", "hub.internal"},
        {"QUILLMARK_TLS_CERT", "/etc/hub.pem"},
        {"QUILLMARK_TLS_KEY", "/etc/hub-key.pem"}},
       "https://hub.internal:18081/mcp"},
  };
  for (const auto& [env, url] : cases) {
    EXPECT_EQ(ClientConfig::endpoint(settingsOf(env)), url);
  }
}

TEST(McpClientConfigTest, SnippetIsAnMcpServersEntryForTheCommand) {
  const Json body = ClientConfig::body("/opt/ql/libexec/quillmark-lite", settingsOf({}),
                                       "/home/ada/.local/share/QuillmarkLite/data");
  EXPECT_EQ(Json::parse(body["configJson"].get<std::string>()),
            Json::parse(R"({"mcpServers": {"quillmark-lite": {
              "command": "/opt/ql/libexec/quillmark-lite", "args": ["mcp"]}}})"));
  EXPECT_EQ(body["transport"], "stdio");
  EXPECT_EQ(body["command"], "/opt/ql/libexec/quillmark-lite");
}

} // namespace
