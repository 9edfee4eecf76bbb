// The settings page on the real state graph, offscreen: the form filled from
// the stored configuration and the manager's collector settings, what "Save"
// stores and sends, and the maintenance actions against a fake manager or a
// stand-in server.

#include "app/providers/app_graph.h"
#include "app/services/api_test_server.h"
#include "components/confirm_dialog.h"
#include "components/dropdown_selector.h"
#include "components/progress_spinner.h"
#include "components/text_field.h"
#include "components/toast.h"
#include "components/toggle_switch.h"
#include "providers/app_providers.h"
#include "screens/settings/collector_tool_card.h"
#include "screens/settings/danger_zone.h"
#include "screens/settings/preferences_form.h"
#include "screens/settings_screen.h"
#include "services/app_config_notifier.h"
#include "services/backend_service.h"
#include "services/config_service.h"
#include "services/settings_preferences_store.h"
#include "state/container.h"
#include "support/await.h"
#include "support/pixels.h"
#include "support/processes.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace {

using models::AppConfig;
using screens::SettingsScreen;
using test_support::ApiTestServer;
using test_support::waitUntil;
using namespace std::chrono_literals;
namespace p = providers;

// The health answer every served manager gives in these tests.
constexpr const char* kHealthy = R"({"status":"ok","service":"quillmark-lite","collectors":true})";
// Collector settings as the manager holds them. Warp is null, so the card falls back to "*.jsonl"
// and "jsonl". Windsurf's "csv" is not one of the form's two format choices, and Cline has no
// entry at all.
constexpr const char* kCollectorConfigs =
    R"({"CURSOR":{"filePattern":"*.jsonl","format":"jsonl"},
        "AIDER":{"filePattern":".aider.chat.history.md","format":"plaintext"},
        "WARP":null,
        "WINDSURF":{"filePattern":"*.jsonl","format":"csv"}})";

// The database file and its two companion files. A reset must remove all three, and the other
// actions must leave them.
const QStringList kDatabaseFiles{"quillmark-lite.db", "quillmark-lite.db-shm",
                                 "quillmark-lite.db-wal"};

// Fixture: an HTTP server, an isolated app graph with its own root, a data directory under that
// root, and a container that start() rebuilds. The page lives in a window the fixture owns.
class SettingsScreenTest : public ::testing::Test {
protected:
  // Creates the data directory up front, so writeDatabase() can place files in it before any
  // manager runs.
  SettingsScreenTest() : data(graph.root + "/data") { QDir().mkpath(data); }

  // The page was built on the container, so the window goes first and the container after it.
  ~SettingsScreenTest() override {
    window.reset();
    scope.reset();
    // Lets the clients' sockets close, so the stand-in server need not wait for them.
    test_support::spinFor(50ms);
  }

  // A stand-in manager that answers health, the collectors and the agents.
  void serve() {
    server.answer("GET", "/api/v1/health", {200, kHealthy});
    server.answer("GET", "/api/v1/collectors/config", {200, kCollectorConfigs});
    // The PUT answers "{}" so a save's collector send succeeds; requests() later reads the
    // recorded bodies.
    server.answer("PUT", "/api/v1/collectors/config", {200, "{}"});
    server.answer("GET", "/api/v1/collectors",
                  {200, R"({"running":true,"collectors":["CURSOR","WARP"]})"});
    server.answer("GET", "/api/v1/agents",
                  {200, R"([{"id":"a1","name":"one"},{"id":"a2","name":"two"}])"});
  }

  // Points the app at the test server on loopback with auto-start off, so nothing is launched.
  // With adminToken empty, the token the form shows comes from the credential items. One Aider
  // watch path is set so its card has text.
  AppConfig servedConfig() const {
    return AppConfig().copyWith({.host = "127.0.0.1",
                                 .port = server.port(),
                                 .adminToken = "",
                                 .managerPath = graph.root + "/mgr",
                                 .autoStartBackend = false,
                                 .dataDir = data,
                                 .aiderWatchPaths = "/src/a;/src/b"});
  }

  // Stores the config before building the container, so the first provider read sees it. Calling
  // it again replaces the container, which the loop test does for each case.
  void start(const AppConfig& config) {
    graph.store(config);
    scope = std::make_unique<state::Container>(graph.overrides());
  }

  // A fresh window and page on each call. Resetting the window deletes the page, and its form and
  // typed text with it.
  void open() {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    page = new SettingsScreen(*scope);
    layout->addWidget(page);
    window->resize(900, 760);
    window->show();
  }

  // The page with its form shown and the collector settings' fetch ended.
  void openSettled() {
    open();
    ASSERT_TRUE(waitUntil([&] { return page->currentView() == page->formView(); }, 10s));
    // The form can appear before the collector fetch ends. Cards filled afterwards would change
    // what a save compares and sends, so tests wait for both.
    ASSERT_TRUE(waitUntil([&] { return page->collectorConfigsLoaded(); }, 10s));
  }

  [[nodiscard]] screens::settings::PreferencesForm* form() const { return page->form(); }

  // The text of the first visible toast, or an empty string when none is shown.
  [[nodiscard]] QString shownToast() const {
    for (auto* toast : window->findChildren<components::Toast*>()) {
      if (toast->isVisible()) {
        return toast->text();
      }
    }
    return {};
  }

  // Hides the toasts without deleting them, so a following wait for a message only matches a newly
  // shown one.
  void hideToasts() const {
    for (auto* toast : window->findChildren<components::Toast*>()) {
      toast->hide();
    }
  }

  // The same search as shownToast(), but it returns the widget so its kind can be checked.
  [[nodiscard]] components::Toast* toast() const {
    for (auto* toast : window->findChildren<components::Toast*>()) {
      if (toast->isVisible()) {
        return toast;
      }
    }
    return nullptr;
  }

  // Reads the saved record straight from the preferences file under the graph root, not through
  // the container, so it shows what a save actually wrote. Callers that check the token overlay it
  // from the credential items.
  [[nodiscard]] AppConfig storedConfig() {
    const QString text = services::SettingsPreferencesStore(graph.root + "/prefs.conf")
                             .readText(QString::fromLatin1(services::ConfigService::kConfigKey))
                             .value_or(QString());
    return AppConfig::fromJson(nlohmann::ordered_json::parse(text.toStdString()));
  }

  // Filters the server's recorded requests by method and exact path. Counts taken before and after
  // an action show what that action sent.
  [[nodiscard]] std::vector<ApiTestServer::Received> requests(const std::string& method,
                                                              const std::string& path) const {
    std::vector<ApiTestServer::Received> found;
    for (const auto& request : server.received()) {
      if (request.method == method && request.path == path) {
        found.push_back(request);
      }
    }
    return found;
  }

  void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // The dialog on screen; one that was answered is gone once the loop deletes it.
  [[nodiscard]] components::ConfirmDialog* dialog() const {
    for (auto* shown : window->findChildren<components::ConfirmDialog*>()) {
      if (shown->isVisible()) {
        return shown;
      }
    }
    return nullptr;
  }

  // Writes three non-empty files, so whether a reset deleted them can be counted afterwards.
  void writeDatabase() {
    for (const QString& name : kDatabaseFiles) {
      QFile file(data + "/" + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("old data");
    }
  }

  // Gives 0 after a successful reset and 3 when nothing was deleted.
  [[nodiscard]] int databaseFilesLeft() const {
    int left = 0;
    for (const QString& name : kDatabaseFiles) {
      left += QFileInfo::exists(data + "/" + name) ? 1 : 0;
    }
    return left;
  }

  ApiTestServer server;
  test_support::AppGraph graph;
  QString data;
  std::unique_ptr<state::Container> scope;
  std::unique_ptr<QWidget> window;
  SettingsScreen* page = nullptr;
};

TEST_F(SettingsScreenTest, TheFormShowsTheStoredConfigurationAndTheManagersState) {
  serve();
  // The token is seeded in the credential items before the container is built, and the form reads
  // it from there even though the stored config's token is empty.
  graph.credentials->items["quillmark_lite_admin_token_secure"] = "secret-token";
  start(servedConfig());
  openSettled();
  // The agents and collectors lines appear only once their own fetches end, which can be after the
  // form is shown.
  ASSERT_TRUE(waitUntil([&] { return form()->agentsLine()->isVisible(); }, 10s));
  ASSERT_TRUE(waitUntil([&] { return form()->collectorsLine()->isVisible(); }, 10s));

  EXPECT_EQ(form()->hostField()->text(), "127.0.0.1");
  EXPECT_EQ(form()->portField()->text(), QString::number(server.port()));
  EXPECT_EQ(form()->dataDirField()->text(), data);
  EXPECT_FALSE(form()->tlsSwitch()->isChecked());
  EXPECT_FALSE(form()->autoStartSwitch()->isChecked());
  EXPECT_EQ(form()->toolCard("aider")->pathsField()->text(), "/src/a;/src/b");
  EXPECT_EQ(form()->toolCard("claude")->pathsField()->text(), "");

  // The manager's collector settings, with its defaults for a tool it sent null for.
  EXPECT_EQ(form()->toolCard("aider")->patternField()->text(), ".aider.chat.history.md");
  EXPECT_EQ(form()->toolCard("aider")->format(), "plaintext");
  // The card keeps the value "plaintext" while its selector shows the label "log".
  EXPECT_EQ(form()->toolCard("aider")->formatSelector()->currentText(), "log");
  EXPECT_EQ(form()->toolCard("warp")->patternField()->text(), "*.jsonl");
  // Cline had no entry in the manager's answer, so it gets the default format.
  EXPECT_EQ(form()->toolCard("cline")->format(), "jsonl");
  EXPECT_EQ(form()->toolCard("cline")->formatSelector()->currentText(), "jsonl");
  // A format beyond the two choices is shown as the manager holds it, but cannot be picked.
  auto* windsurf = form()->toolCard("windsurf")->formatSelector();
  EXPECT_EQ(form()->toolCard("windsurf")->format(), "csv");
  EXPECT_EQ(windsurf->currentText(), "csv");
  // The two choices plus a third, disabled entry holding the manager's "csv".
  ASSERT_EQ(windsurf->count(), 3);
  EXPECT_FALSE(qobject_cast<QStandardItemModel*>(windsurf->model())->item(2)->isEnabled());

  EXPECT_EQ(form()->backendStateLine()->text(), "Backend state: running");
  EXPECT_EQ(form()->collectorsLine()->text(), "Collectors: running (CURSOR, WARP)");
  EXPECT_EQ(form()->agentsLine()->text(), "Registered agents: 2");

  // The token: hidden behind bullets until the eye is pressed.
  QLineEdit* token = form()->tokenField()->lineEdit();
  EXPECT_EQ(form()->tokenField()->text(), "secret-token");
  // Twelve bullets, one per character of "secret-token". The reveal button only switches between
  // masked and plain display; text() stays the same.
  EXPECT_EQ(token->displayText(), QString(12, QChar(0x2022)));
  click(form()->revealTokenButton());
  EXPECT_EQ(token->displayText(), "secret-token");
  click(form()->revealTokenButton());
  EXPECT_EQ(token->displayText(), QString(12, QChar(0x2022)));

  test_support::spinFor(300ms); // the cards' labels float up once their patterns arrive
  // The scroll area is capped at kMaxWidth even in a 900-wide window, and at 760 high the form is
  // taller than its view.
  EXPECT_LE(page->scrollArea()->width(), SettingsScreen::kMaxWidth);
  EXPECT_GT(page->scrollArea()->verticalScrollBar()->maximum(), 0) << "the form scrolls";
  // Renders at the top, middle and bottom for visual inspection.
  test_support::saveForEyes(test_support::render(*window), "settings_top.png");
  page->scrollArea()->verticalScrollBar()->setValue(
      page->scrollArea()->verticalScrollBar()->maximum() / 2);
  test_support::saveForEyes(test_support::render(*window), "settings_middle.png");
  page->scrollArea()->verticalScrollBar()->setValue(
      page->scrollArea()->verticalScrollBar()->maximum());
  test_support::saveForEyes(test_support::render(*window), "settings_bottom.png");
}

// Each case opens a fresh container and page, applies its own edit plus the same two card edits,
// and saves. It then checks the stored record, that the backend service object was replaced, and
// the PUT body the server received.
TEST_F(SettingsScreenTest, SaveStoresTheFormAndSendsTheChangedCollectorSettings) {
  struct Case {
    const char* what;
    std::function<void(screens::settings::PreferencesForm*)> edit;
    std::function<void(const AppConfig&)> check; // the stored record, with the stored token
    // False for a case whose save stores the config but whose PUT never reaches the server.
    bool collectorsReachTheServer = true;
  };
  const std::vector<Case> cases{
      {"an unparsable port keeps the stored port", [](auto* f) { f->portField()->setText("abc"); },
       [this](const AppConfig& saved) { EXPECT_EQ(saved.port(), server.port()); }},
      {"an emptied token field keeps the token", [](auto* f) { f->tokenField()->setText(""); },
       [](const AppConfig& saved) { EXPECT_EQ(saved.adminToken(), "secret-token"); }},
      {"a new token replaces it", [](auto* f) { f->tokenField()->setText(" token-2 "); },
       [](const AppConfig& saved) { EXPECT_EQ(saved.adminToken(), "token-2"); }},
      {"a host of spaces keeps the host", [](auto* f) { f->hostField()->setText("   "); },
       [](const AppConfig& saved) { EXPECT_EQ(saved.host(), "127.0.0.1"); }},
      {"an emptied data directory is stored empty", [](auto* f) { f->dataDirField()->setText(""); },
       [](const AppConfig& saved) { EXPECT_EQ(saved.dataDir(), ""); }},
      {"watch paths, trimmed",
       [](auto* f) { f->toolCard("copilot")->pathsField()->setText(" /gh "); },
       [](const AppConfig& saved) { EXPECT_EQ(saved.copilotWatchPaths(), "/gh"); }},
      // The stand-in speaks plain HTTP: the collector settings then fail, silently.
      {"the TLS switch", [](auto* f) { QTest::mouseClick(f->tlsSwitch(), Qt::LeftButton); },
       [](const AppConfig& saved) { EXPECT_TRUE(saved.useTls()); }, false},
  };
  // The server's answers are set once. Its request log keeps growing across cases, hence the
  // putsBefore counts.
  serve();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Seeded again for each case, because a case can save a new token.
    graph.credentials->items["quillmark_lite_admin_token_secure"] = "secret-token";
    start(servedConfig());
    openSettled();
    const std::size_t putsBefore = requests("PUT", "/api/v1/collectors/config").size();
    // Kept so the test can check that a save publishes a new backend service object.
    const auto supervisor = scope->read(p::backendServiceProvider);

    c.edit(form());
    // Cline's format to "log", Cursor's pattern typed with spaces around it.
    form()->toolCard("cline")->formatSelector()->setCurrentValue(QStringLiteral("plaintext"));
    // Trimmed to "*.log" before it is compared and sent.
    form()->toolCard("cursor")->patternField()->setText(" *.log ");
    click(form()->saveButton());

    ASSERT_TRUE(waitUntil([&] { return shownToast() == "Settings saved"; }, 10s));
    // The credential item is overlaid so that token checks see the token where the save put it.
    c.check(storedConfig().copyWith(
        {.adminToken = graph.credentials->items["quillmark_lite_admin_token_secure"]}));
    EXPECT_NE(scope->read(p::backendServiceProvider), supervisor) << "a new supervisor";
    const auto puts = requests("PUT", "/api/v1/collectors/config");
    // The TLS case sends no PUT, so it tears down its window and container here and skips the body
    // checks.
    if (!c.collectorsReachTheServer) {
      EXPECT_EQ(puts.size(), putsBefore);
      window.reset();
      scope.reset();
      continue;
    }
    ASSERT_EQ(puts.size(), putsBefore + 1);
    // Only what was changed: the manager keeps the others as it holds them
    // (Windsurf's "csv", Aider's pattern, its own defaults for the rest).
    const auto body = nlohmann::ordered_json::parse(puts.back().body);
    // Cursor is sent with its loaded "jsonl" format. Cline's pattern is the default "*.jsonl"
    // because the manager held no Cline entry. Windsurf and Aider are left out.
    EXPECT_EQ(body, nlohmann::ordered_json::parse(
                        R"({"CURSOR":{"filePattern":"*.log","format":"jsonl"},
                            "CLINE":{"filePattern":"*.jsonl","format":"plaintext"}})"));

    // A second save sends nothing more: the manager already holds it all.
    ASSERT_TRUE(waitUntil([&] { return !page->isSaving(); }, 10s));
    // Hides the first message, so the next wait matches only the second save's message.
    hideToasts();
    click(form()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return shownToast() == "Settings saved"; }, 10s));
    // Still only one PUT more than before: the sent settings became the snapshot, so nothing
    // differs.
    EXPECT_EQ(requests("PUT", "/api/v1/collectors/config").size(), putsBefore + 1);
    // Torn down before the next case's start() replaces the container.
    window.reset();
    scope.reset();
  }
}

// With the collector fetch answering 500, the cards keep the blanks and "jsonl" from
// formFromConfig, and the page does not count the manager's settings as held.
TEST_F(SettingsScreenTest, AFailedFetchLeavesThePatternsEmptyAndASaveSendsNoneOfThem) {
  server.answer("GET", "/api/v1/health", {200, kHealthy});
  server.answer("GET", "/api/v1/collectors/config", {500, R"({"error":"boom"})"});
  server.answer("PUT", "/api/v1/collectors/config", {200, "{}"});
  start(servedConfig());
  openSettled();
  EXPECT_FALSE(page->hasManagersCollectorConfigs());
  for (const auto* card : form()->toolCards()) {
    EXPECT_EQ(card->patternField()->text(), "") << card->tool().key.toStdString();
    EXPECT_EQ(card->format(), "jsonl");
  }
  EXPECT_EQ(shownToast(), "") << "a failed fetch is silent";
  EXPECT_FALSE(form()->collectorsLine()->isVisible()) << "no status: no line";
  EXPECT_FALSE(form()->agentsLine()->isVisible());

  // Blanks that never were the manager's would erase its patterns and formats.
  click(form()->saveButton());
  ASSERT_TRUE(waitUntil([&] { return shownToast() == "Settings saved"; }, 10s));
  // The stored part of the save still happens.
  EXPECT_EQ(storedConfig().aiderWatchPaths(), "/src/a;/src/b") << "the rest is stored";
  // Lets the first save finish before the second click, which would otherwise be ignored.
  ASSERT_TRUE(waitUntil([&] { return !page->isSaving(); }, 10s));

  // What is typed into a card then cannot reach the manager either, and the message says so.
  hideToasts();
  form()->toolCard("aider")->patternField()->setText("*.md");
  click(form()->saveButton());
  // Waits for any message, because this save ends with a different message from the usual one.
  ASSERT_TRUE(waitUntil([&] { return !shownToast().isEmpty(); }, 10s));
  EXPECT_EQ(shownToast(),
            "Settings saved; collector settings not sent: the manager's were not loaded");
  EXPECT_EQ(requests("PUT", "/api/v1/collectors/config").size(), 0u);
  // A save does not fetch again after the failed fetch.
  EXPECT_EQ(requests("GET", "/api/v1/collectors/config").size(), 1u) << "no second fetch";
}

// A 1.5 s delay on the collector fetch lets the save run before the settings arrive.
TEST_F(SettingsScreenTest, ASaveBeforeTheCollectorSettingsArriveSendsNoneOfThem) {
  serve();
  // The manager takes its time over the collector settings.
  server.answer("GET", "/api/v1/collectors/config",
                {200, kCollectorConfigs, "application/json", 1500ms});
  start(servedConfig());
  open();
  ASSERT_TRUE(waitUntil([&] { return page->currentView() == page->formView(); }, 10s));
  // A precondition: the save must run while the fetch is still pending.
  ASSERT_FALSE(page->collectorConfigsLoaded());
  click(form()->saveButton());
  ASSERT_TRUE(waitUntil([&] { return shownToast() == "Settings saved"; }, 10s));
  EXPECT_FALSE(page->hasManagersCollectorConfigs()) << "saved before they came";

  ASSERT_TRUE(waitUntil([&] { return page->collectorConfigsLoaded(); }, 10s));
  // Leaves time for any send the late settings could trigger.
  test_support::spinFor(300ms);
  EXPECT_EQ(requests("PUT", "/api/v1/collectors/config").size(), 0u);
  // The manager's own settings then fill the cards, untouched by the save.
  EXPECT_EQ(form()->toolCard("aider")->patternField()->text(), ".aider.chat.history.md");
  EXPECT_EQ(form()->toolCard("aider")->format(), "plaintext");
}

// The PUT answer is delayed 800 ms, which keeps the first save running while two more clicks
// arrive.
TEST_F(SettingsScreenTest, ASecondClickWhileASaveRunsDoesNothing) {
  serve();
  // The manager is slow to take the collector settings: the first save is still running.
  server.answer("PUT", "/api/v1/collectors/config", {200, "{}", "application/json", 800ms});
  start(servedConfig());
  openSettled();
  const auto supervisor = scope->read(p::backendServiceProvider);
  form()->toolCard("warp")->patternField()->setText("*.log");
  click(form()->saveButton());
  ASSERT_TRUE(page->isSaving());
  // The service object is replaced before the delayed PUT answers; the two clicks below come while
  // the save is still running.
  ASSERT_TRUE(waitUntil([&] { return scope->read(p::backendServiceProvider) != supervisor; }, 10s));
  const auto afterFirst = scope->read(p::backendServiceProvider);
  click(form()->saveButton());
  click(form()->saveButton());

  ASSERT_TRUE(waitUntil([&] { return shownToast() == "Settings saved"; }, 10s));
  EXPECT_FALSE(page->isSaving());
  test_support::spinFor(1200ms); // a second save's PUT would have come by now
  const auto puts = requests("PUT", "/api/v1/collectors/config");
  // A single PUT carrying only Warp's change.
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(nlohmann::ordered_json::parse(puts[0].body),
            nlohmann::ordered_json::parse(R"({"WARP":{"filePattern":"*.log","format":"jsonl"}})"));
  EXPECT_EQ(scope->read(p::backendServiceProvider), afterFirst)
      << "stored and published once: the supervisor was replaced once";
}

// A config published from elsewhere does not touch an open form: the typed host and the shown data
// directory stay. A new page reads the new config and fetches the collector settings again.
TEST_F(SettingsScreenTest, ALaterConfigurationLeavesTheFormButComingBackRefillsIt) {
  serve();
  start(servedConfig());
  openSettled();
  form()->hostField()->setText("typed.example");
  auto* holder = scope->object(p::appConfigProvider);
  // update() publishes a new config through the provider, and await blocks until it completes.
  test_support::await(holder->update(servedConfig().copyWith({.dataDir = graph.root + "/other"})));
  test_support::spinFor(50ms);
  EXPECT_EQ(form()->hostField()->text(), "typed.example");
  EXPECT_EQ(form()->dataDirField()->text(), data);

  window.reset(); // leaving the page drops the form and what was typed
  open();
  ASSERT_TRUE(waitUntil([&] { return page->collectorConfigsLoaded(); }, 10s));
  EXPECT_EQ(form()->hostField()->text(), "127.0.0.1");
  EXPECT_EQ(form()->dataDirField()->text(), graph.root + "/other");
  // Two GETs, one for each page opened.
  EXPECT_EQ(requests("GET", "/api/v1/collectors/config").size(), 2u) << "fetched again";
}

// A stored record whose useTls is a string fails to load. The page then shows an error naming the
// field and builds no form.
TEST_F(SettingsScreenTest, AConfigurationThatFailedToLoadShowsItsErrorInsteadOfTheForm) {
  // Stores raw text instead of an AppConfig, so the container is built here rather than by
  // start().
  graph.storeText(R"({"useTls":"true"})");
  scope = std::make_unique<state::Container>(graph.overrides());
  open();
  // Waits for any view other than loading; the form must then be absent.
  ASSERT_TRUE(waitUntil([&] { return page->currentView() != page->loadingView(); }, 10s));
  EXPECT_EQ(page->form(), nullptr);
  EXPECT_TRUE(page->errorText()->isVisible());
  EXPECT_TRUE(page->errorText()->text().contains("useTls"))
      << page->errorText()->text().toStdString();
  EXPECT_EQ(page->errorText()->palette().color(QPalette::WindowText), QColor(0xFF64748B));
}

// Clearing removes the credential item, empties the field, and leaves the held config with an
// empty token.
TEST_F(SettingsScreenTest, ClearTokenForgetsItAndEmptiesTheField) {
  serve();
  graph.credentials->items["quillmark_lite_admin_token_secure"] = "secret-token";
  start(servedConfig());
  openSettled();
  click(form()->clearTokenButton());
  ASSERT_TRUE(waitUntil([&] { return shownToast() == "Admin token cleared"; }));
  EXPECT_EQ(form()->tokenField()->text(), "");
  EXPECT_FALSE(graph.credentials->items.contains("quillmark_lite_admin_token_secure"));
  EXPECT_EQ(scope->read(p::appConfigProvider).dataOrNull()->adminToken(), "");
}

// A manager the application launched (the fake one), auto-start on.
class SettingsMaintenanceTest : public SettingsScreenTest {
protected:
  // Installs the manager the graph launches and sets a free port with auto-start on, so the
  // supervisor launches it. Fields not set here keep the values of the config passed in, which is
  // a default AppConfig unless a test passes one.
  void startLaunching(const AppConfig& config = {}) {
    graph.installManager("healthy");
    start(config.copyWith(
        {.port = test_support::freePort(), .autoStartBackend = true, .dataDir = data}));
    // The shell watches health (and so readiness) from the start.
    health = scope->listen(p::healthProvider, [] {});
    openSettled();
    // Exactly one launch and a running state before any test acts.
    ASSERT_TRUE(waitUntil([&] { return graph.launches().size() == 1; }, 20s));
    ASSERT_TRUE(waitUntil([&] { return backendState() == services::BackendState::running; }, 20s));
  }

  services::BackendState backendState() { return scope->read(p::backendServiceProvider)->state(); }

  // Checks whether the process whose pid was recorded for that launch is still alive; index 0 is
  // the first launch.
  [[nodiscard]] bool alive(std::size_t launch) const {
    return test_support::processAlive(graph.launches().at(launch).value("pid").toInteger());
  }

  // Scrolls the danger zone into view, opens the dialog, checks its four texts, renders it if a
  // file name is given, then confirms or cancels.
  void answerReset(bool yes, const QString& renderAs = {}) {
    page->scrollArea()->ensureWidgetVisible(page->dangerZone());
    click(page->dangerZone()->resetButton());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->titleLabel()->text(), "Reset Database");
    EXPECT_EQ(dialog()->contentLabel()->text(),
              "This will delete all data and restart the backend. Continue?");
    EXPECT_EQ(dialog()->cancelButton()->text(), "Cancel");
    EXPECT_EQ(dialog()->confirmButton()->text(), "Reset");
    if (!renderAs.isEmpty()) {
      test_support::spinFor(100ms);
      test_support::saveForEyes(test_support::render(*window), renderAs);
    }
    click(yes ? dialog()->confirmButton() : dialog()->cancelButton());
  }

  // Held for the fixture's lifetime; the subscription lasts as long as this member does.
  state::Subscription health;
};

// A restart stops the launched manager and starts exactly one more. The one-second spin leaves
// time for a second launch to show up.
TEST_F(SettingsMaintenanceTest, OneRestartClickStartsExactlyOneManager) {
  startLaunching();
  click(form()->restartButton());
  ASSERT_TRUE(waitUntil([&] { return shownToast() == "Backend restarted"; }, 30s));
  EXPECT_FALSE(alive(0)) << "the manager it had launched was stopped";
  test_support::spinFor(1s); // a second launch would have been recorded by now
  ASSERT_EQ(graph.launches().size(), 2u);
  EXPECT_TRUE(alive(1));
  EXPECT_EQ(backendState(), services::BackendState::running);
}

// Cancel and a click at (5,5) on the dialog both close it and do nothing: the files, the process,
// the launch count and the messages stay as they were.
TEST_F(SettingsMaintenanceTest, CancelOrAClickBesideTheDialogDoesNothing) {
  startLaunching();
  writeDatabase();
  answerReset(false);
  ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));

  click(page->dangerZone()->resetButton());
  ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
  QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));

  test_support::spinFor(300ms);
  EXPECT_EQ(databaseFilesLeft(), 3);
  EXPECT_TRUE(alive(0));
  EXPECT_EQ(graph.launches().size(), 1u);
  EXPECT_EQ(shownToast(), "");
}

// An admin-token file sits next to the database, to show that the reset deletes only the three
// database files.
TEST_F(SettingsMaintenanceTest, AResetStopsTheManagerDeletesTheFilesAndStartsAFreshOne) {
  startLaunching();
  writeDatabase();
  QFile token(data + "/admin-token");
  ASSERT_TRUE(token.open(QIODevice::WriteOnly));
  token.write("file-token");
  token.close();

  answerReset(true, "settings_reset_dialog.png");
  // While a reset runs, its button is disabled and shows a spinner in place of text.
  ASSERT_TRUE(waitUntil([&] { return page->isResetting(); }));
  EXPECT_FALSE(page->dangerZone()->resetButton()->isEnabled());
  EXPECT_TRUE(page->dangerZone()->spinner()->isVisible());
  EXPECT_EQ(page->dangerZone()->resetButton()->text(), "");
  test_support::saveForEyes(test_support::render(*window), "settings_resetting.png");

  // 20 s allows for stopping the manager, deleting the files and relaunching.
  ASSERT_TRUE(waitUntil([&] { return shownToast() == "Database reset successfully"; }, 20s));
  EXPECT_EQ(toast()->kind(), components::Toast::Kind::notice);
  EXPECT_FALSE(page->isResetting());
  EXPECT_TRUE(page->dangerZone()->resetButton()->isEnabled());
  EXPECT_EQ(page->dangerZone()->resetButton()->text(), "Reset Database");
  EXPECT_EQ(databaseFilesLeft(), 0);
  EXPECT_TRUE(QFileInfo::exists(data + "/admin-token")) << "only the database goes";
  EXPECT_FALSE(alive(0));
  ASSERT_TRUE(waitUntil([&] { return graph.launches().size() == 2; }, 20s)) << "started again";
  EXPECT_TRUE(waitUntil([&] { return backendState() == services::BackendState::running; }, 20s));
}

// The held config's data directory is set to a path containing "..". The reset stops the manager,
// refuses that path, and does not restart the manager.
TEST_F(SettingsMaintenanceTest, AnUnsafeDataDirectoryFailsOnRedAndLeavesTheManagerStopped) {
  startLaunching();
  writeDatabase();
  // The held configuration points the reset at a path that climbs out.
  auto* holder = scope->object(p::appConfigProvider);
  const AppConfig held = *scope->read(p::appConfigProvider).dataOrNull();
  test_support::await(holder->update(held.copyWith({.dataDir = data + "/../data"})));
  // Waits until the manager is running again after the config change. The launch count is read
  // only after that, since the update may have caused another launch.
  ASSERT_TRUE(waitUntil([&] { return backendState() == services::BackendState::running; }, 20s));
  const std::size_t launched = graph.launches().size();

  answerReset(true);
  ASSERT_TRUE(waitUntil([&] { return !shownToast().isEmpty(); }, 20s));
  // The message carries the path as held, with "/../data" left unresolved.
  EXPECT_EQ(shownToast(),
            "Failed to reset database: Invalid argument(s): Invalid data directory path: " + data +
                "/../data");
  EXPECT_EQ(toast()->kind(), components::Toast::Kind::failure);
  test_support::saveForEyes(test_support::render(*window), "settings_reset_failed.png");
  EXPECT_EQ(databaseFilesLeft(), 3);
  // Checks the latest launch rather than the first, since the config update may have launched
  // another manager.
  EXPECT_FALSE(alive(launched - 1)) << "stopped before the path was checked";
  test_support::spinFor(1500ms);
  EXPECT_EQ(graph.launches().size(), launched) << "and left stopped";
  EXPECT_EQ(backendState(), services::BackendState::stopped);
  EXPECT_FALSE(page->isResetting());
}

// Turning auto-start off and saving stores the change and replaces the supervisor. A reset then
// deletes the files and a restart reports success, but neither one launches a manager.
TEST_F(SettingsMaintenanceTest, WithAutoStartOffAResetAndARestartLeaveTheManagerStopped) {
  startLaunching();
  writeDatabase();
  QTest::mouseClick(form()->autoStartSwitch(), Qt::LeftButton);
  click(form()->saveButton());
  ASSERT_TRUE(waitUntil([&] { return shownToast() == "Settings saved"; }, 20s));
  EXPECT_FALSE(storedConfig().autoStartBackend());
  // Saving replaced the supervisor, which stopped the manager it had launched.
  ASSERT_TRUE(waitUntil([&] { return !alive(0); }, 10s));

  answerReset(true);
  ASSERT_TRUE(waitUntil([&] { return shownToast() == "Database reset successfully"; }, 20s));
  EXPECT_EQ(databaseFilesLeft(), 0);
  click(form()->restartButton());
  ASSERT_TRUE(waitUntil([&] { return shownToast() == "Backend restarted"; }, 20s));
  test_support::spinFor(500ms);
  // Still only the launch from the start of the test.
  EXPECT_EQ(graph.launches().size(), 1u);
  EXPECT_EQ(backendState(), services::BackendState::stopped);
}

// The test server answers at the configured address although the app launched nothing there. The
// reset refuses and deletes nothing.
TEST_F(SettingsScreenTest, AResetRefusesWhileAManagerItDidNotStartStillAnswers) {
  serve(); // the stand-in server plays a manager started by hand
  start(servedConfig());
  openSettled();
  writeDatabase();
  click(page->dangerZone()->resetButton());
  ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
  click(dialog()->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return !shownToast().isEmpty(); }, 20s));
  // The message names the address built from the configured host and the server's port.
  EXPECT_EQ(
      shownToast(),
      "Failed to reset database: A manager this application did not start is still running at "
      "http://127.0.0.1:" +
          QString::number(server.port()) + "; stop that manager first, then reset again.");
  EXPECT_EQ(toast()->kind(), components::Toast::Kind::failure);
  EXPECT_EQ(databaseFilesLeft(), 3) << "nothing deleted under a live manager";
}

} // namespace
