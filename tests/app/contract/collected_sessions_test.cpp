// The whole way from an agent's logs to the dashboard: the real manager
// collects a folder of Claude Code transcripts (named by
// QUILLMARK_CLAUDE_PATHS), and the application's dashboard page shows the
// sessions with token totals that match a count of the same files made here,
// independently of the collector. The collector's stored file pattern decides
// what is read.

#include "components/live_kpi_card.h"
#include "models/app_config.h"
#include "models/collector_config.h"
#include "providers/app_providers.h"
#include "screens/dashboard/dashboard_content.h"
#include "screens/dashboard_screen.h"
#include "services/api_health_probe.h"
#include "services/api_service.h"
#include "state/container.h"
#include "support/await.h"
#include "support/processes.h"
#include "support/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

using models::DashboardFilters;
using models::DashboardRange;
using services::ApiService;
using test_support::await;
using test_support::waitUntil;
using namespace std::chrono_literals;
namespace p = providers;

struct Tokens {
  long long input = 0; // fresh input, cache writes and cache reads
  long long output = 0;
  std::set<std::string> sessions;
};

// Counts the transcripts' tokens the way an API bill does: each response once,
// however many lines repeat its usage (the largest figure of each kind wins),
// and nothing for the placeholder model.
Tokens countTokens(const QString& folder) {
  struct Usage {
    long long fresh = 0, cacheWrite = 0, cacheRead = 0, output = 0;
  };
  std::map<std::string, Usage> responses;
  Tokens tokens;
  QDirIterator files(folder, {"*.jsonl"}, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (!file.open(QIODevice::ReadOnly)) {
      continue;
    }
    while (!file.atEnd()) {
      const auto line = nlohmann::json::parse(file.readLine().toStdString(), nullptr, false);
      if (!line.is_object()) {
        continue;
      }
      if (line.contains("sessionId") && !line.value("isSidechain", false) &&
          !QFileInfo(file.fileName()).fileName().startsWith("agent-")) {
        tokens.sessions.insert(line["sessionId"].get<std::string>());
      }
      if (line.value("type", "") != "assistant" || !line.contains("message")) {
        continue;
      }
      const auto& message = line["message"];
      if (!message.contains("usage") || message.value("model", "") == "<synthetic>") {
        continue;
      }
      const auto& usage = message["usage"];
      Usage& seen = responses[message.value("id", "") + "|" + line.value("requestId", "")];
      seen.fresh = std::max(seen.fresh, usage.value("input_tokens", 0LL));
      seen.cacheWrite = std::max(seen.cacheWrite, usage.value("cache_creation_input_tokens", 0LL));
      seen.cacheRead = std::max(seen.cacheRead, usage.value("cache_read_input_tokens", 0LL));
      seen.output = std::max(seen.output, usage.value("output_tokens", 0LL));
    }
  }
  for (const auto& [key, usage] : responses) {
    tokens.input += usage.fresh + usage.cacheWrite + usage.cacheRead;
    tokens.output += usage.output;
  }
  return tokens;
}

void copyFolder(const QString& from, const QString& to) {
  QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString source = files.next();
    const QString target = to + source.mid(from.size());
    QDir().mkpath(QFileInfo(target).path());
    QFile::copy(source, target);
  }
}

QCoro::Task<bool> managerIsUp(state::Ref& /*ref*/) {
  co_return true;
}

TEST(CollectedSessions, TheDashboardShowsTheTranscriptsOfTheNamedFolder) {
  QTemporaryDir dir;
  const QString transcripts = dir.path() + "/transcripts";
  copyFolder(QStringLiteral(QUILLMARK_CLAUDE_TRANSCRIPTS), transcripts);
  const Tokens expected = countTokens(transcripts);
  ASSERT_EQ(expected.sessions.size(), 2u);
  ASSERT_GT(expected.input, 0);

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", dir.path() + "/home"); // no other logs of this machine
  environment.insert("QUILLMARK_DATA_DIR", dir.path() + "/data");
  environment.insert("QUILLMARK_CLAUDE_PATHS", transcripts);
  environment.insert("QUILLMARK_COLLECTOR_INTERVAL_MS", "100");
  const int port = test_support::freePort();
  environment.insert("QUILLMARK_PORT", QString::number(port));
  QProcess manager;
  manager.setProcessEnvironment(environment);
  manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  manager.start(QStringLiteral(QUILLMARK_MANAGER_BINARY), {"--headless"});
  ASSERT_TRUE(manager.waitForStarted());
  const auto stop = qScopeGuard([&] {
    manager.terminate();
    manager.waitForFinished(5000);
  });
  const models::AppConfig open = models::AppConfig().copyWith({.port = port});
  ASSERT_TRUE(waitUntil([&] { return await(services::apiHealthProbe(open)); }, 20s));
  QFile tokenFile(dir.path() + "/data/admin-token");
  ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
  auto client = std::make_shared<const ApiService>(
      open.copyWith({.adminToken = QString::fromLatin1(tokenFile.readAll()).trimmed()}));

  state::Container scope({
      p::backendReadyProvider.overrideWith(managerIsUp),
      p::apiServiceProvider.overrideWith(
          [client](state::Ref&) -> std::shared_ptr<const ApiService> { return client; }),
  });
  scope.set(p::dashboardFiltersProvider, DashboardFilters(DashboardRange::all));
  const DashboardFilters filters = scope.read(p::dashboardFiltersProvider);
  screens::DashboardScreen page(scope);
  page.resize(1280, 900);
  page.show();
  // The page refreshes as its timer would, until the collector has read everything.
  const auto cards = [&] { return page.content()->overviewCards(); };
  const auto shows = [&](double tasks, long long input) {
    return waitUntil(
        [&] {
          const auto value = scope.read(p::dashboardProvider(filters));
          if (!value.isLoading()) {
            if (page.content() != nullptr && page.currentView() == page.scrollArea() &&
                cards()[0]->fields().value == tasks &&
                cards()[7]->fields().value == static_cast<double>(input)) {
              return true;
            }
            scope.invalidate(p::dashboardProvider(filters));
          }
          return false;
        },
        20s);
  };
  ASSERT_TRUE(shows(2, expected.input))
      << "tasks " << (page.content() ? cards()[0]->fields().value : -1) << ", tokens in "
      << (page.content() ? cards()[7]->fields().value : -1) << " of " << expected.input;
  EXPECT_DOUBLE_EQ(cards()[8]->fields().value, static_cast<double>(expected.output));
  EXPECT_GT(cards()[1]->fields().value, 0) << "the fixture's sessions retry";
  EXPECT_GT(page.content()->costCards()[0]->fields().value, 0) << "and cost something";

  // A stored pattern that no transcript matches: a new session is not read.
  models::CollectorConfigMap configs = await(client->collectorConfigs());
  const auto claude = std::find_if(configs.begin(), configs.end(),
                                   [](const auto& entry) { return entry.first == "CLAUDE_CODE"; });
  ASSERT_NE(claude, configs.end());
  claude->second.filePattern = QStringLiteral("*.transcript");
  await(client->saveCollectorConfigs(configs));
  const QString main = "/-w-app/11111111-aaaa-4bbb-8ccc-000000000001.jsonl";
  QFile original(transcripts + main);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  // Another session of the same shape, with lines and responses of its own (a
  // copy that kept the line uuids would be a fork of the first, whose copied
  // lines are not applied again).
  const QByteArray copy =
      original.readAll()
          .replace("11111111-aaaa-4bbb-8ccc-000000000001", "33333333-aaaa-4bbb-8ccc-000000000003")
          .replace("\"uuid\":\"", "\"uuid\":\"3_")
          .replace("\"msg_", "\"msg_3_")
          .replace("\"req_", "\"req_3_");
  QFile added(transcripts + "/-w-app/33333333-aaaa-4bbb-8ccc-000000000003.jsonl");
  ASSERT_TRUE(added.open(QIODevice::WriteOnly));
  added.write(copy);
  added.close();
  test_support::spinFor(1s); // ten polls
  scope.invalidate(p::dashboardProvider(filters));
  ASSERT_TRUE(shows(2, expected.input)) << "nothing new was read";

  // The pattern back: the new session is read.
  claude->second.filePattern = QStringLiteral("*.jsonl");
  await(client->saveCollectorConfigs(configs));
  const Tokens withCopy = countTokens(transcripts);
  ASSERT_EQ(withCopy.sessions.size(), 3u);
  ASSERT_TRUE(shows(3, withCopy.input))
      << "tokens in " << cards()[7]->fields().value << " of " << withCopy.input;
  EXPECT_DOUBLE_EQ(cards()[8]->fields().value, static_cast<double>(withCopy.output));
}

} // namespace
