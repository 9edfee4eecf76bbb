/*
 * Builds the settings form's widgets and moves their contents to and from FormValues. values()
 * reads every field, plus each collector card's paths, pattern and format under the card's tool
 * key. fill() writes them back and empties a card's paths when its key is missing, while
 * fillCollectors changes a card's pattern or format only when the values hold one. The buttons are
 * only passed on as signals. showStatus sets the backend state line and shows or hides the two
 * optional lines.
 */
#include "screens/settings/preferences_form.h"

#include "components/cursor_section_header.h"
#include "components/icon_button.h"
#include "components/plain_label.h"
#include "components/text_field.h"
#include "components/toggle_switch.h"
#include "models/collector_tool.h"
#include "screens/settings/collector_tool_card.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace screens::settings {
namespace {

constexpr int kPadding = 16;
constexpr int kFieldGap = 12;
constexpr int kSectionGap = 20;
constexpr int kCardGap = 10;
constexpr int kButtonGap = 10;
constexpr int kLineGap = 4;
constexpr int kEyeIconSize = 18;
constexpr int kEyeButtonSize = 28;
constexpr qreal kTextSize = 13;
constexpr qreal kSmallTextSize = 12;

// Shown while the token is hidden: the eye opens to show it.
const QString kShowGlyph = QStringLiteral("visibility");
// Shown while the token is visible: the crossed eye hides it again.
const QString kHideGlyph = QStringLiteral("visibility_off");

// The variant, "filled" or "outlined" here, is stored as a dynamic property on the button.
QPushButton* button(const QString& text, const char* variant) {
  auto* button = new QPushButton(text);
  button->setProperty("variant", QString::fromLatin1(variant));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// A hairline across the form, above the state lines.
class Rule final : public QWidget {
public:
  // A fixed height of 1 lets the column stretch it across the full width as a one-pixel line.
  Rule() { setFixedHeight(1); }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    // The colour is read from the current theme at each paint, so a theme change shows on the next
    // repaint.
    QPainter(this).fillRect(rect(), theme::color(theme::AppTheme::current().colors.border));
  }
};

// A label (with an optional line below it) and a switch at the row's end.
QHBoxLayout* switchRow(const QString& text, const QString& subtitle,
                       components::ToggleSwitch* toggle) {
  auto* row = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(components::plainLabel(text, theme::AppFonts::sans(kTextSize),
                                          theme::color(theme::fixed::kText)));
  // With an empty subtitle the row has a single line, as the TLS switch does.
  if (!subtitle.isEmpty()) {
    texts->addWidget(components::plainLabel(subtitle, theme::AppFonts::sans(kSmallTextSize),
                                            theme::color(theme::fixed::kMuted)));
  }
  // The stretch on the texts pushes the switch to the row's end.
  row->addLayout(texts, 1);
  row->addWidget(toggle, 0, Qt::AlignVCenter);
  return row;
}

} // namespace

PreferencesForm::PreferencesForm(QWidget* parent)
    : QWidget(parent),
      host_(new components::TextField(QStringLiteral("Host"), QStringLiteral("Manager API host"))),
      port_(new components::TextField(QStringLiteral("Port"), QStringLiteral("Manager API port"))),
      tls_(new components::ToggleSwitch),
      token_(new components::TextField(
          QStringLiteral("Admin token"),
          QStringLiteral("Bearer token for /api/v1 (also in manager/data/admin-token)"))),
      reveal_(components::iconButton(kShowGlyph, kEyeIconSize, kEyeButtonSize,
                                     theme::color(theme::fixed::kMuted))),
      clearToken_(button(QStringLiteral("Clear token"), "outlined")),
      manager_(new components::TextField(
          QStringLiteral("Manager path"),
          QStringLiteral("Dev only — release builds use bundled backend"))),
      dataDir_(new components::TextField(
          QStringLiteral("Data directory"),
          QStringLiteral("SQLite DB and secrets (default: app data dir)"))),
      autoStart_(new components::ToggleSwitch), backendState_(new QLabel), collectors_(new QLabel),
      agents_(new QLabel), save_(button(QStringLiteral("Save"), "filled")),
      restart_(button(QStringLiteral("Restart backend"), "outlined")) {
  setObjectName(QStringLiteral("preferencesForm"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(kFieldGap);

  column->addWidget(new components::CursorSectionHeader(QStringLiteral("API")));
  column->addWidget(host_);
  port_->setNumeric(true);
  column->addWidget(port_);
  column->addLayout(switchRow(QStringLiteral("Use TLS (HTTPS)"), QString(), tls_));
  token_->setTrailing(reveal_);
  // The token starts hidden, and setTokenObscured also sets the eye glyph to match.
  setTokenObscured(true);
  connect(reveal_, &QPushButton::clicked, this,
          [this] { setTokenObscured(!token_->isObscured()); });
  column->addWidget(token_);
  column->addWidget(clearToken_, 0, Qt::AlignLeft);
  // The click is only signalled; the field is emptied separately through clearToken().
  connect(clearToken_, &QPushButton::clicked, this, &PreferencesForm::clearTokenClicked);

  // Column spacing of 12 plus 8 gives a 20-pixel gap before each section.
  column->addSpacing(kSectionGap - kFieldGap);
  column->addWidget(new components::CursorSectionHeader(QStringLiteral("Backend")));
  column->addWidget(manager_);
  column->addWidget(dataDir_);
  column->addLayout(switchRow(QStringLiteral("Auto-start backend"),
                              QStringLiteral("Launch bundled or dev backend on app start"),
                              autoStart_));
  column->addWidget(new Rule);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(kLineGap);
  for (QLabel* line : {backendState_, collectors_, agents_}) {
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    theme::AppTheme::setTextLook(line, theme::AppFonts::sans(kSmallTextSize),
                                 theme::color(theme::fixed::kSecondaryText));
    lines->addWidget(line);
  }
  // The collectors and agents lines stay hidden until showStatus gives them text, while the
  // backend state line stays visible.
  collectors_->hide();
  agents_->hide();
  column->addLayout(lines);

  column->addSpacing(kSectionGap - kFieldGap);
  column->addWidget(new components::CursorSectionHeader(QStringLiteral("Collectors")));
  auto* cards = new QVBoxLayout;
  cards->setSpacing(kCardGap);
  // One card per tool, in the order models::collectorTools() gives; cards_ keeps them for
  // values(), fill() and toolCard().
  for (const models::CollectorTool& tool : models::collectorTools()) {
    auto* card = new CollectorToolCard(tool);
    cards_.push_back(card);
    cards->addWidget(card);
  }
  column->addLayout(cards);

  column->addSpacing(kSectionGap - kFieldGap);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(kButtonGap);
  actions->addWidget(save_);
  actions->addWidget(restart_);
  // The stretch keeps both buttons at the left.
  actions->addStretch(1);
  column->addLayout(actions);
  connect(save_, &QPushButton::clicked, this, &PreferencesForm::saveClicked);
  connect(restart_, &QPushButton::clicked, this, &PreferencesForm::restartClicked);
}

FormValues PreferencesForm::values() const {
  FormValues form{
      .host = host_->text(),
      .port = port_->text(),
      .adminToken = token_->text(),
      .useTls = tls_->isChecked(),
      .managerPath = manager_->text(),
      .dataDir = dataDir_->text(),
      .autoStart = autoStart_->isChecked(),
  };
  // Each card adds one entry to each of the three maps under its key; two tools with the same key
  // would leave only the later card's values.
  for (const CollectorToolCard* card : cards_) {
    const QString& key = card->tool().key;
    form.watchPaths[key] = card->pathsField()->text();
    form.filePatterns[key] = card->patternField()->text();
    form.formats[key] = card->format();
  }
  return form;
}

void PreferencesForm::fill(const FormValues& values) {
  host_->setText(values.host);
  port_->setText(values.port);
  token_->setText(values.adminToken);
  tls_->setChecked(values.useTls);
  manager_->setText(values.managerPath);
  dataDir_->setText(values.dataDir);
  autoStart_->setChecked(values.autoStart);
  for (CollectorToolCard* card : cards_) {
    const auto found = values.watchPaths.find(card->tool().key);
    // A key missing from watchPaths empties that card's paths field.
    card->pathsField()->setText(found != values.watchPaths.end() ? found->second : QString());
  }
  fillCollectors(values);
}

void PreferencesForm::fillCollectors(const FormValues& values) {
  for (CollectorToolCard* card : cards_) {
    const QString& key = card->tool().key;
    // Unlike the paths, a missing pattern or format keeps what the card already shows.
    if (const auto pattern = values.filePatterns.find(key); pattern != values.filePatterns.end()) {
      card->patternField()->setText(pattern->second);
    }
    if (const auto format = values.formats.find(key); format != values.formats.end()) {
      // setFormat also accepts a value other than the two choices.
      card->setFormat(format->second);
    }
  }
}

void PreferencesForm::clearToken() {
  // Only the text changes; the field stays hidden or shown as it was.
  token_->setText(QString());
}

void PreferencesForm::showStatus(const QString& backendState,
                                 const std::optional<QString>& collectors,
                                 const std::optional<QString>& agents) {
  backendState_->setText(QStringLiteral("Backend state: ") + backendState);
  // Pairs each optional line with its text so one loop can handle both.
  const std::pair<QLabel*, const std::optional<QString>*> optionalLines[] = {
      {collectors_, &collectors}, {agents_, &agents}};
  for (const auto& [line, text] : optionalLines) {
    // A nullopt empties and hides the line, while a present empty string shows an empty line.
    line->setText(text->value_or(QString()));
    line->setVisible(text->has_value());
  }
}

// A linear search over the cards, giving nullptr for a key that no card has.
CollectorToolCard* PreferencesForm::toolCard(const QString& key) const {
  for (CollectorToolCard* card : cards_) {
    if (card->tool().key == key) {
      return card;
    }
  }
  return nullptr;
}

void PreferencesForm::setTokenObscured(bool obscured) {
  token_->setObscured(obscured);
  // An obscured token shows the open eye, which reveals it; a visible token shows the crossed eye.
  components::setIconGlyph(reveal_, obscured ? kShowGlyph : kHideGlyph, kEyeIconSize,
                           theme::color(theme::fixed::kMuted));
}

} // namespace screens::settings
