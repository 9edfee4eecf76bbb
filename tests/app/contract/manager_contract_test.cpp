// The application's client and strict decoders against the real manager: a
// seeded database, every endpoint the application reads, and filter
// combinations taken from what the manager itself offers. Any body the
// decoders reject fails the test. The dashboard page is checked against the
// same manager: what it shows is what the manager sent; so is the MCP page,
// whose configuration snippet must start a working MCP server.

#include "components/charts/chart_utils.h"
#include "components/cursor_panel.h"
#include "components/live_kpi_card.h"
#include "models/app_config.h"
#include "providers/app_providers.h"
#include "screens/dashboard/dashboard_content.h"
#include "screens/dashboard/model_table.h"
#include "screens/dashboard/source_tool_rows.h"
#include "screens/dashboard_screen.h"
#include "screens/mcp_screen.h"
#include "services/api_exception.h"
#include "services/api_health_probe.h"
#include "services/api_service.h"
#include "state/container.h"
#include "support/await.h"
#include "support/processes.h"
#include "support/wait.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using models::DashboardFilters;
using models::DashboardRange;
using services::ApiService;
using test_support::await;
using namespace std::chrono_literals;

// One manager process serves the whole suite. Its state lives in statics, created in
// SetUpTestSuite and freed in TearDownTestSuite, so every test, and every change a test saves,
// sees the same database.
class ManagerContractTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUILLMARK_DATA_DIR", dir_->path() + "/data");
    port_ = test_support::freePort();
    environment.insert("QUILLMARK_PORT", QString::number(port_));

    // A fixed seed, task count and day span make the seeded data repeat from run to run; the tests
    // below rely on exactly 400 tasks. The command must finish within 120 seconds and exit with
    // code 0.
    QProcess seed;
    seed.setProcessEnvironment(environment);
    seed.start(QStringLiteral(QUILLMARK_MANAGER_BINARY),
               {"seed", "--tasks", "400", "--days", "30", "--seed", "11"});
    ASSERT_TRUE(seed.waitForFinished(120'000));
    ASSERT_EQ(seed.exitCode(), 0) << seed.readAllStandardError().toStdString();

    server_ = new QProcess;
    server_->setProcessEnvironment(environment);
    server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server is started only after seeding has finished, on the same data directory and port.
    server_->start(QStringLiteral(QUILLMARK_MANAGER_BINARY), {"--headless"});
    ASSERT_TRUE(server_->waitForStarted());
    const models::AppConfig open = models::AppConfig().copyWith({.port = port_});
    ASSERT_TRUE(
        test_support::waitUntil([&] { return await(services::apiHealthProbe(open)); }, 20s));

    // The manager writes its admin token into the data directory; it is trimmed because the file
    // may end with a newline.
    QFile token(dir_->path() + "/data/admin-token");
    ASSERT_TRUE(token.open(QIODevice::ReadOnly));
    // config_ is set only once every ASSERT above has passed. A failed ASSERT returns early and
    // leaves it null, and SetUp then fails each test with a clear message instead of dereferencing
    // it.
    config_ = new models::AppConfig(
        open.copyWith({.adminToken = QString::fromLatin1(token.readAll()).trimmed()}));
  }

  // A suite that failed to start leaves server_ null, so only a started process is terminated; it
  // gets five seconds to exit before the objects are deleted.
  static void TearDownTestSuite() {
    if (server_ != nullptr) {
      server_->terminate();
      server_->waitForFinished(5000);
    }
    delete server_;
    delete config_;
    delete dir_;
  }

  void SetUp() override { ASSERT_NE(config_, nullptr) << "the manager did not start"; }

  // Each call builds a new client from the shared configuration, so no test keeps client state
  // between requests.
  [[nodiscard]] ApiService api() const { return ApiService(*config_); }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline QProcess* server_ = nullptr;
  static inline models::AppConfig* config_ = nullptr;
  static inline int port_ = 0;
};

// The all-time body supplies the tools, models and agents the manager offers. Four ranges, each
// with five filter combinations, give 20 queries; front and back are mixed so that different
// values get paired. The test only requires that each body decodes.
TEST_F(ManagerContractTest, DashboardDecodesForEveryRangeAndFilter) {
  const models::AgenticDashboard all =
      await(api().dashboard(DashboardFilters(DashboardRange::all).forQuery()));
  EXPECT_EQ(all.taskCount, 400);
  ASSERT_FALSE(all.availableTools.isEmpty());
  ASSERT_FALSE(all.availableModels.isEmpty());
  ASSERT_FALSE(all.availableAgents.empty());

  std::vector<DashboardFilters> filters;
  for (const DashboardRange range :
       {DashboardRange::all, DashboardRange::h24, DashboardRange::d7, DashboardRange::d30}) {
    const DashboardFilters base(range);
    filters.push_back(base);
    filters.push_back(base.copyWith({.sourceTool = all.availableTools.front()}));
    filters.push_back(base.copyWith({.model = all.availableModels.back()}));
    filters.push_back(base.copyWith({.agentId = all.availableAgents.front().id}));
    filters.push_back(base.copyWith(
        {.sourceTool = all.availableTools.back(), .model = all.availableModels.front()}));
  }
  for (const DashboardFilters& filter : filters) {
    const auto query = filter.forQuery();
    EXPECT_NO_THROW((void)await(api().dashboard(query)))
        << (query.from().value_or("all") + " " + query.sourceTool().value_or("-") + " " +
            query.model().value_or("-") + " " + query.agentId().value_or("-"))
               .toStdString();
  }
}

// Pages are numbered from zero. With 400 tasks and 80 per page, page 4 is the last one and holds
// 400 - 4 * 80 = 80 items, so 80 + 80 = 160 task details are fetched and decoded.
TEST_F(ManagerContractTest, TaskPagesAndEveryTaskOnThemDecode) {
  const auto filters = DashboardFilters(DashboardRange::all).forQuery();
  const models::TaskListResponse first = await(api().tasks(filters, 0));
  EXPECT_EQ(first.totalCount, 400);
  ASSERT_EQ(first.items.size(), static_cast<size_t>(ApiService::kPageSize));
  const models::TaskListResponse last = await(api().tasks(filters, 4));
  EXPECT_EQ(last.items.size(), 400u - 4 * ApiService::kPageSize);

  int checked = 0;
  for (const auto& page : {first, last}) {
    for (const models::TaskSummary& summary : page.items) {
      const models::TaskDetail detail = await(api().task(summary.id));
      EXPECT_EQ(detail.id, summary.id);
      EXPECT_FALSE(detail.timeline.empty()) << summary.id.toStdString();
      ++checked;
    }
  }
  EXPECT_EQ(checked, 160);
}

// Saving changes the stored collector settings for the rest of the suite. The entry is looked up
// again by its key after the reload, so the test does not depend on the order the manager returns.
TEST_F(ManagerContractTest, AgentsCollectorsAndTheirSettingsDecodeAndRoundTrip) {
  EXPECT_FALSE(await(api().agents()).empty());
  EXPECT_NO_THROW((void)await(api().collectors()));

  models::CollectorConfigMap configs = await(api().collectorConfigs());
  ASSERT_FALSE(configs.empty());
  configs.front().second.filePattern = QStringLiteral("*.log");
  configs.front().second.format = QStringLiteral("plaintext");
  await(api().saveCollectorConfigs(configs));
  const models::CollectorConfigMap saved = await(api().collectorConfigs());
  const auto* changed = models::findCollectorConfig(saved, configs.front().first);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->filePattern, "*.log");
  EXPECT_EQ(changed->format, "plaintext");
}

// Reports the backend as ready at once, so the page goes straight to the overridden client.
QCoro::Task<bool> managerIsUp(state::Ref& /*ref*/) {
  co_return true;
}

TEST_F(ManagerContractTest, TheDashboardPageShowsWhatTheManagerSends) {
  // The application's graph on this manager; all time, so that nothing
  // slides between the page's request and ours.
  auto client = std::make_shared<const ApiService>(*config_);
  state::Container scope({
      providers::backendReadyProvider.overrideWith(managerIsUp),
      providers::apiServiceProvider.overrideWith(
          [client](state::Ref&) -> std::shared_ptr<const ApiService> { return client; }),
  });
  scope.set(providers::dashboardFiltersProvider, DashboardFilters(DashboardRange::all));
  screens::DashboardScreen page(scope);
  page.resize(1280, 900);
  page.show();
  // The page has settled when the provider holds data for these filters and the page shows its
  // scroll area instead of a loading or error view.
  const auto shows = [&](const DashboardFilters& filters) {
    return test_support::waitUntil(
        [&] {
          return scope.read(providers::dashboardProvider(filters)).hasData() &&
                 page.content() != nullptr && page.currentView() == page.scrollArea();
        },
        20s);
  };
  DashboardFilters filters = scope.read(providers::dashboardFiltersProvider);
  ASSERT_TRUE(shows(filters));

  const models::AgenticDashboard body = await(api().dashboard(filters.forQuery()));
  const auto& cards = page.content()->overviewCards();
  // The order follows the page's overview cards, ten in all; each card's value must equal the
  // matching field of a body fetched separately with the same filters.
  const std::vector<double> expected{static_cast<double>(body.taskCount),
                                     static_cast<double>(body.totalRetries),
                                     body.retryRate,
                                     body.avgRetries,
                                     static_cast<double>(body.activeCount),
                                     static_cast<double>(body.completedCount),
                                     static_cast<double>(body.abandonedCount),
                                     static_cast<double>(body.inputTokens),
                                     static_cast<double>(body.outputTokens),
                                     static_cast<double>(body.agentCount)};
  ASSERT_EQ(cards.size(), expected.size());
  for (std::size_t i = 0; i < cards.size(); ++i) {
    EXPECT_DOUBLE_EQ(cards[i]->fields().value, expected[i]) << cards[i]->labelText().toStdString();
    EXPECT_FALSE(cards[i]->deltaShown()) << "all time has no previous period";
  }
  EXPECT_EQ(body.taskCount, 400);
  EXPECT_DOUBLE_EQ(page.content()->costCards()[0]->fields().value, body.estimatedCostUsd);

  const auto rows = page.content()->sourceToolRows()->rows();
  // The tool rows show at most six tools and the model table at most eight models, both in the
  // manager's order; the first cell of a model row is the model's name.
  ASSERT_EQ(rows.size(), std::min<std::size_t>(body.byTool.size(), 6));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].tool, body.byTool[i].sourceTool);
    EXPECT_EQ(rows[i].count, QString::number(body.byTool[i].count));
  }
  ASSERT_FALSE(body.byModel.empty());
  ASSERT_EQ(page.content()->modelTable()->rows().size(),
            std::min<std::size_t>(body.byModel.size(), 8));
  EXPECT_EQ(page.content()->modelTable()->rows()[0][0], body.byModel[0].model);
  const bool local = std::any_of(body.byModel.begin(), body.byModel.end(), [](const auto& m) {
    return components::charts::isLocalModel(m.model);
  });
  // The local-models panel is visible only when at least one model counts as local.
  EXPECT_EQ(page.content()->localModelsPanel()->isHidden(), !local);

  // The tool chip narrows the page to what the manager reports for that tool.
  ASSERT_FALSE(body.availableTools.isEmpty());
  // With no tool selected, the chip's forward arrow picks the first tool the manager offers; the
  // new filters are read back from the provider rather than assumed.
  QTest::mouseClick(page.content()->chipArrow(screens::dashboard::FilterChipKind::tool, +1),
                    Qt::LeftButton);
  filters = scope.read(providers::dashboardFiltersProvider);
  ASSERT_EQ(filters.sourceTool(), body.availableTools.front());
  ASSERT_TRUE(shows(filters));
  const models::AgenticDashboard narrowed = await(api().dashboard(filters.forQuery()));
  EXPECT_LT(narrowed.taskCount, body.taskCount);
  EXPECT_DOUBLE_EQ(page.content()->overviewCards()[0]->fields().value,
                   static_cast<double>(narrowed.taskCount));
  EXPECT_EQ(page.content()->chipLabel(screens::dashboard::FilterChipKind::tool),
            "Tool: " + body.availableTools.front());
}

// A task id the manager does not know must surface as ApiException carrying status 404; if the
// call returns normally, the test fails.
TEST_F(ManagerContractTest, UnknownTaskIsAnApiError) {
  try {
    (void)await(api().task(QStringLiteral("CURSOR:no-such-task")));
    FAIL() << "expected a 404";
  } catch (const services::ApiException& error) {
    EXPECT_EQ(error.statusCode(), 404);
  }
}

// The page must reach its content view after the config arrives. Its rows must show the canonical
// manager path and the absolute data directory, the same values the snippet carries.
TEST_F(ManagerContractTest, TheMcpPageShowsTheManagersConfigAndItsSnippetStartsTheServer) {
  auto client = std::make_shared<const ApiService>(*config_);
  state::Container scope({
      providers::backendReadyProvider.overrideWith(managerIsUp),
      providers::apiServiceProvider.overrideWith(
          [client](state::Ref&) -> std::shared_ptr<const ApiService> { return client; }),
  });
  screens::McpScreen page(scope);
  page.resize(1100, 800);
  page.show();
  ASSERT_TRUE(test_support::waitUntil(
      [&] {
        return scope.read(providers::mcpConfigProvider).hasData() &&
               page.currentView() == page.contentView();
      },
      20s));
  const QString manager = QFileInfo(QStringLiteral(QUILLMARK_MANAGER_BINARY)).canonicalFilePath();
  const QString dataDir = QFileInfo(dir_->path() + "/data").absoluteFilePath();
  const std::vector<std::pair<QString, QString>> rows{
      {"Transport", "stdio"},
      {"Endpoint", QStringLiteral("http://127.0.0.1:%1/mcp").arg(port_)},
      {"Command", manager},
      {"Args", "mcp --data-dir " + dataDir}};
  EXPECT_EQ(page.infoRows(), rows);

  // The snippet as the page shows it, pasted into a client: its command and
  // arguments start an MCP server on this manager's data, which lists its tools.
  using Json = nlohmann::ordered_json;
  const Json snippet = Json::parse(page.configText().toStdString());
  const Json& server = snippet["mcpServers"]["quillmark-lite"];
  ASSERT_EQ(server["command"], manager.toStdString());
  QStringList args;
  for (const Json& arg : server["args"]) {
    args << QString::fromStdString(arg.get<std::string>());
  }
  QProcess mcp;
  // Nothing from this process but the snippet (and a PATH).
  QProcessEnvironment bare;
  bare.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  mcp.setProcessEnvironment(bare);
  mcp.start(QString::fromStdString(server["command"].get<std::string>()), args);
  ASSERT_TRUE(mcp.waitForStarted());
  // Three JSON-RPC lines are sent: initialize, the initialized notification and a tool listing.
  // The notification gets no reply, so exactly two lines come back.
  mcp.write(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n");
  // Closing stdin ends the input, which lets the server exit on its own; its exit code must then
  // be zero.
  mcp.closeWriteChannel();
  ASSERT_TRUE(mcp.waitForFinished(30'000));
  EXPECT_EQ(mcp.exitCode(), 0) << mcp.readAllStandardError().toStdString();
  const QList<QByteArray> lines = mcp.readAllStandardOutput().trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(Json::parse(lines[0].toStdString())["result"]["protocolVersion"], "2025-11-25");
  // The second reply must list five tools.
  EXPECT_EQ(Json::parse(lines[1].toStdString())["result"]["tools"].size(), 5u);
}

} // namespace
