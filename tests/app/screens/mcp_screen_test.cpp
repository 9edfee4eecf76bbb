// The MCP page against a real HTTP server through the real state graph: the
// server's launch details, the configuration snippet as received, the copy
// buttons and their message, and the error state.

#include "app/providers/app_graph.h"
#include "app/services/api_test_server.h"
#include "components/loading_error.h"
#include "components/toast.h"
#include "providers/app_providers.h"
#include "screens/mcp_screen.h"
#include "state/container.h"
#include "support/pixels.h"
#include "support/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using models::AppConfig;
using screens::McpScreen;
using test_support::ApiTestServer;
using test_support::waitUntil;
using namespace std::chrono_literals;
namespace p = providers;

// The health answer served in every test, so the graph sees a reachable manager while only the MCP
// config route changes from test to test.
constexpr const char* kHealthy = R"({"status":"ok","service":"quillmark-lite","collectors":true})";

// Fixture: a local HTTP server, an isolated app graph, and a state container built from the
// graph's overrides, with the page shown inside a window the fixture owns.
class McpScreenTest : public ::testing::Test {
protected:
  // The order matters: the health route answers and the config is stored before the container is
  // built from the overrides, so providers see the test server's port on their first read.
  // Auto-start is off, so no manager is launched.
  McpScreenTest() {
    server.answer("GET", "/api/v1/health", {200, kHealthy});
    graph.store(AppConfig().copyWith(
        {.port = server.port(), .autoStartBackend = false, .dataDir = graph.root + "/data"}));
    scope = std::make_unique<state::Container>(graph.overrides());
  }

  // Destroys the window, and the page with it, before the container and server members, so the
  // page never outlives the container it was built on.
  ~McpScreenTest() override { window.reset(); }

  // Sets the answer for the MCP config route; the retry test calls it a second time and expects
  // the later answer to be served.
  void answer(const std::string& body, int status = 200) {
    server.answer("GET", "/api/v1/mcp/config", {status, body});
  }

  // Builds a fresh window on each call. The page belongs to the window's layout, so resetting the
  // window deletes the page and leaves `page` dangling until the next open().
  void open() {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    page = new McpScreen(*scope);
    layout->addWidget(page);
    window->resize(900, 700);
    window->show();
  }

  // Waits up to ten seconds for the page to switch to its content view, and returns false on
  // timeout so callers can ASSERT on it.
  [[nodiscard]] bool showsContent() const {
    return waitUntil([&] { return page->currentView() == page->contentView(); }, 10s);
  }

  // Collects the toasts that are children of the window and keeps only the visible ones, so a
  // hidden toast that still exists is not counted.
  [[nodiscard]] std::vector<components::Toast*> toasts() const {
    std::vector<components::Toast*> shown;
    for (auto* toast : window->findChildren<components::Toast*>()) {
      if (toast->isVisible()) {
        shown.push_back(toast);
      }
    }
    return shown;
  }

  ApiTestServer server;
  test_support::AppGraph graph;
  std::unique_ptr<state::Container> scope;
  std::unique_ptr<QWidget> window;
  McpScreen* page = nullptr;
};

// Each case checks the four info rows and both clipboard results. The empty body shows that
// Transport falls back to "stdio" and that the command copy is command, a space, then the joined
// args: "node" with no args gives "node ", and nothing at all gives " ".
TEST_F(McpScreenTest, RowsAndWhatTheCopyButtonsCopy) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::pair<QString, QString>> rows;
    QString command; // what "Copy" on the server panel copies
    QString config;
  };
  const std::vector<Case> cases{
      {"no arguments",
       R"({"transport":"stdio","command":"node"})",
       {{"Transport", "stdio"}, {"Endpoint", ""}, {"Command", "node"}, {"Args", ""}},
       "node ",
       ""},
      {"arguments joined as they are, a space inside one kept",
       R"({"transport":"stdio","endpointHint":"stdio: run the command","command":"node",
           "args":["a.js","--stdio","my dir"],"configJson":"{\n  \"mcpServers\" :{}\n}"})",
       {{"Transport", "stdio"},
        {"Endpoint", "stdio: run the command"},
        {"Command", "node"},
        {"Args", "a.js --stdio my dir"}},
       "node a.js --stdio my dir",
       "{\n  \"mcpServers\" :{}\n}"},
      {"an empty body",
       "{}",
       {{"Transport", "stdio"}, {"Endpoint", ""}, {"Command", ""}, {"Args", ""}},
       " ",
       ""},
  };
  // For each case: invalidate the provider so the new answer is fetched, then open a fresh window.
  // The previous case's window was reset at the end of its loop body.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer(c.body);
    scope->invalidate(p::mcpConfigProvider);
    open();
    ASSERT_TRUE(showsContent());
    // Also waits for the provider itself to finish, so the rows read are the ones built from this
    // case's answer.
    ASSERT_TRUE(waitUntil([&] { return !scope->read(p::mcpConfigProvider).isLoading(); }));
    EXPECT_EQ(page->infoRows(), c.rows);
    EXPECT_EQ(page->configText(), c.config) << "shown exactly as received";

    // Seeds the clipboard with other text, so each expectation shows that the click really wrote
    // to it.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QTest::mouseClick(page->copyCommandButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.command);
    QTest::mouseClick(page->copyConfigButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.config);
    // Only the case with arguments is rendered to an image for visual inspection, after a short
    // spin so painting settles.
    if (std::string(c.what).starts_with("arguments")) {
      test_support::spinFor(50ms);
      test_support::saveForEyes(test_support::render(*window), QStringLiteral("mcp_screen.png"));
    }
    window.reset();
  }
}

// Two copies 1.5 s apart. At 4.5 s after the first copy (3 s after the second) one toast is still
// shown, and within 2 s more it is gone, so the four seconds count from the latest copy.
TEST_F(McpScreenTest, EachCopyShowsTheMessageAgainForFourSeconds) {
  answer(R"({"command":"node","args":["a.js"]})");
  open();
  ASSERT_TRUE(showsContent());
  QTest::mouseClick(page->copyCommandButton(), Qt::LeftButton);
  ASSERT_EQ(toasts().size(), 1u);
  components::Toast* first = toasts()[0];
  EXPECT_EQ(first->text(), "Copied to clipboard");
  test_support::spinFor(1500ms);

  // A second copy: a fresh message, the first one gone.
  QTest::mouseClick(page->copyConfigButton(), Qt::LeftButton);
  // One visible toast, and a different object from the first, so the first message was replaced
  // rather than shown again.
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_NE(toasts()[0], first);
  test_support::spinFor(3000ms);
  EXPECT_EQ(toasts().size(), 1u) << "four seconds from the second copy";
  EXPECT_TRUE(waitUntil([&] { return toasts().empty(); }, 2000ms));
}

// A 500 answer with a non-JSON body puts the page in its error view. Retry must fetch again, and
// the answer served by then shows up in the command row.
TEST_F(McpScreenTest, AFailedFetchShowsTheErrorAndRetryFetchesAgain) {
  answer("nope", 500);
  open();
  ASSERT_TRUE(waitUntil(
      [&] {
        // Waits for both conditions, so the retry button is not clicked while the first fetch is
        // still in flight.
        return page->errorView() != nullptr && !scope->read(p::mcpConfigProvider).isLoading();
      },
      10s));
  auto* error = page->errorView()->findChild<components::LoadingError*>();
  ASSERT_NE(error, nullptr);
  answer(R"({"command":"quillmark-lite","args":["mcp"]})");
  QTest::mouseClick(error->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(showsContent());
  // Index 2 is the "Command" row, in the row order the first test pins.
  EXPECT_EQ(page->infoRows()[2].second, "quillmark-lite");
}

} // namespace
