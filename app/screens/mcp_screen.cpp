/*
 * Shows the MCP server configuration query as a page: views_ shows the loading or error view until
 * data arrives, and showConfig then fills a content page with four labelled rows and the
 * configuration JSON. The page is built once on the first data and only its texts change after
 * that. Each copy button reads from shown_, the last configuration shown, so it copies what is on
 * screen at the time of the click. The retry action invalidates the configuration query, and the
 * listener set up in the constructor renders the new value.
 */
#include "screens/mcp_screen.h"

#include "components/cursor_panel.h"
#include "components/scroll_area.h"
#include "components/selectable_text.h"
#include "components/toast.h"
#include "providers/app_providers.h"
#include "state/container.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace screens {
namespace {

constexpr int kPagePadding = 20;
constexpr int kPanelGap = 16;
constexpr int kPanelPadding = 14;
constexpr int kRowGap = 10;
constexpr int kLabelWidth = 80;
constexpr qreal kTextSize = 13;
constexpr qreal kValueSize = 12;
constexpr qreal kConfigLineHeight = 1.5;
constexpr qreal kCopyTextSize = 12;

// "node a.js --stdio": the arguments exactly as they are, one space apart.
QString commandLine(const models::McpConfig& config) {
  // Example: command "node" with args "a.js" and "--stdio" gives "node a.js --stdio"; no quoting
  // is added.
  return config.command + QLatin1Char(' ') + config.args.join(QLatin1Char(' '));
}

// A flat, accent-coloured text button; the caller connects its click.
QPushButton* copyButton() {
  auto* button = new QPushButton(QStringLiteral("Copy"));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(theme::AppFonts::sans(kCopyTextSize, 600));
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                     " border-radius: 6px; padding: 2px 8px; min-width: 0; min-height: 0; }"
                     "QPushButton:hover { background: %2; }")
          .arg(theme::AppTheme::css(theme::fixed::kAccent),
               theme::AppTheme::css(theme::fixed::kAccentFill)));
  return button;
}

// Applies the panel padding to the given layout and returns a new widget that takes ownership of
// it.
QWidget* panelBody(QLayout* content) {
  auto* body = new QWidget;
  content->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
  body->setLayout(content);
  return body;
}

} // namespace

McpScreen::McpScreen(state::Container& scope, QWidget* parent)
    : QWidget(parent), scope_(scope),
      views_(this, [this] { scope_.invalidate(providers::mcpConfigProvider); }) {
  setObjectName(QStringLiteral("McpScreen"));
  // The listener handles later changes; the direct render shows the query's present state at once.
  config_ = scope_.listen(providers::mcpConfigProvider, [this] { render(); });
  render();
}

void McpScreen::render() {
  views_.follow(scope_.read(providers::mcpConfigProvider),
                [this](const models::McpConfig& config) { showConfig(config); });
}

// Called only from showConfig, once; it fills rows_ and the JSON text so showConfig can update
// them in place.
void McpScreen::buildContent() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
  column->setSpacing(kPanelGap);

  auto* server = new QVBoxLayout;
  server->setSpacing(kRowGap);
  auto* intro = new QLabel(
      QStringLiteral("Standard MCP server configuration — add this server to any MCP client."));
  intro->setWordWrap(true);
  theme::AppTheme::setTextLook(intro, theme::AppFonts::sans(kTextSize),
                               theme::color(theme::fixed::kMuted));
  server->addWidget(intro);
  // This order must match the values list in showConfig, which is matched to rows_ by position.
  for (const char* label : {"Transport", "Endpoint", "Command", "Args"}) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* name = new QLabel(QString::fromLatin1(label));
    name->setFixedWidth(kLabelWidth);
    theme::AppTheme::setTextLook(name, theme::AppFonts::sans(kTextSize),
                                 theme::color(theme::fixed::kMuted));
    auto* value = new components::SelectableText(QString(), theme::AppFonts::mono(kValueSize),
                                                 theme::fixed::kText);
    row->addWidget(name, 0, Qt::AlignTop);
    row->addWidget(value, 1, Qt::AlignTop);
    server->addLayout(row);
    rows_.emplace_back(QString::fromLatin1(label), value);
  }
  copyCommand_ = copyButton();
  // shown_ is read when clicked, not when connected, so the copy follows later updates.
  connect(copyCommand_, &QPushButton::clicked, this, [this] { copy(commandLine(shown_)); });
  column->addWidget(
      new components::CursorPanel(QStringLiteral("MCP server"), panelBody(server), {copyCommand_}));

  auto* json = new QVBoxLayout;
  configJson_ = new components::SelectableText(QString(), theme::AppFonts::mono(kValueSize),
                                               theme::fixed::kText, kConfigLineHeight);
  json->addWidget(configJson_);
  copyConfig_ = copyButton();
  connect(copyConfig_, &QPushButton::clicked, this, [this] { copy(shown_.configJson); });
  column->addWidget(
      new components::CursorPanel(QStringLiteral("JSON Config"), panelBody(json), {copyConfig_}));
  column->addStretch(1);
  content_ = components::transparentScrollArea(page, Qt::Vertical);
}

void McpScreen::showConfig(const models::McpConfig& config) {
  // The first data builds the page; later data only updates its texts.
  if (content_ == nullptr) {
    buildContent();
  }
  shown_ = config;
  const QStringList values{config.transport, config.endpointHint, config.command,
                           config.args.join(QLatin1Char(' '))};
  // Only rows whose text differs are given new text; unchanged rows are left as they are.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].second->text() != values[static_cast<qsizetype>(i)]) {
      rows_[i].second->showText(values[static_cast<qsizetype>(i)]);
    }
  }
  // Shown as received: no reformatting.
  if (configJson_->text() != config.configJson) {
    configJson_->showText(config.configJson);
  }
  views_.show(content_);
}

// The toast is shown on the top-level window that holds this page.
void McpScreen::copy(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  components::Toast::show(window(), QStringLiteral("Copied to clipboard"));
}

// Empty until the first data builds the rows; gives each label with its current text, in display
// order.
std::vector<std::pair<QString, QString>> McpScreen::infoRows() const {
  std::vector<std::pair<QString, QString>> texts;
  for (const auto& [label, value] : rows_) {
    texts.emplace_back(label, value->text());
  }
  return texts;
}

// configJson_ is null until the first data builds the page, so an empty string is returned before
// then.
QString McpScreen::configText() const {
  return configJson_ != nullptr ? configJson_->text() : QString();
}

} // namespace screens
