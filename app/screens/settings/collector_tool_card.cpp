/*
 * Builds a bordered card for one collector tool: a heading with the tool's label and a format
 * dropdown, then the file pattern and paths fields. The dropdown's first two entries are the fixed
 * choices. Each entry's data, not its text, is what format() returns, so picking "log" yields
 * kPlaintextFormat. setFormat adds a disabled third entry for any other held value, so saving
 * keeps that value until the user picks one of the two.
 */
#include "screens/settings/collector_tool_card.h"

#include "components/dropdown_selector.h"
#include "components/text_field.h"
#include "models/collector_config.h"
#include "screens/settings/settings_rules.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace screens::settings {
namespace {

constexpr int kPadding = 12;
constexpr int kRowGap = 10;
constexpr qreal kLabelSize = 13;
constexpr int kLabelWeight = 700;

} // namespace

CollectorToolCard::CollectorToolCard(models::CollectorTool tool, QWidget* parent)
    : QWidget(parent), tool_(std::move(tool)), format_(new components::DropdownSelector),
      pattern_(new components::TextField(QStringLiteral("File pattern"))),
      paths_(new components::TextField(QStringLiteral("Paths (semicolon-separated)"))) {
  // The tool's key keeps each card's object name distinct, one per tool.
  setObjectName(QStringLiteral("collectorCard_") + tool_.key);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(kRowGap);

  auto* heading = new QHBoxLayout;
  auto* label = new QLabel(tool_.label);
  label->setTextFormat(Qt::PlainText);
  theme::AppTheme::setTextLook(label, theme::AppFonts::sans(kLabelSize, kLabelWeight),
                               theme::color(theme::fixed::kText));
  heading->addWidget(label, 1);
  format_->setFixedWidth(kFormatWidth);
  // Row 0 is the default format and row 1 the plain-text one; setFormat counts on these two rows
  // staying first.
  format_->addItem(QStringLiteral("jsonl"), models::CollectorConfig::defaults().format);
  format_->addItem(QStringLiteral("log"), QString::fromLatin1(kPlaintextFormat));
  heading->addWidget(format_);
  column->addLayout(heading);
  column->addWidget(pattern_);
  column->addWidget(paths_);
}

QString CollectorToolCard::format() const {
  return format_->currentValue().toString();
}

void CollectorToolCard::setFormat(const QString& format) {
  // A value the manager holds beyond the two choices is shown as it is, as
  // an entry that cannot be picked again once left: saving then keeps it.
  auto* model = qobject_cast<QStandardItemModel*>(format_->model());
  // Drops an extra entry left by an earlier call, walking back down to row 2; for example, with
  // three rows it removes row 2 only.
  for (int row = format_->count() - 1; row >= 2; --row) {
    format_->removeItem(row);
  }
  // The entry can be disabled only through the standard item model, so with any other model no
  // extra entry is added.
  if (format_->findData(format) < 0 && model != nullptr) {
    format_->addItem(format, format);
    model->item(format_->count() - 1)->setEnabled(false);
  }
  format_->setCurrentValue(format);
}

void CollectorToolCard::paintEvent(QPaintEvent* /*event*/) {
  const theme::ThemeData& theme = theme::AppTheme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme::color(theme.colors.border), 1));
  painter.setBrush(theme::color(theme.colors.surface));
  // The half-pixel inset keeps the 1-pixel border inside the widget's rectangle, so no edge of it
  // is clipped.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                          theme::metrics::kCardRadius, theme::metrics::kCardRadius);
}

} // namespace screens::settings
