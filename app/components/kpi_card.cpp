/*
 * Builds a static KPI card: an upper-cased label above a value that wraps, both in the shared
 * kpi_style fonts and colours, inside a glass panel that fills the card. The setters only replace
 * the text of the two labels. The label is upper-cased on every set, just as at construction.
 */
#include "components/kpi_card.h"

#include "components/kpi_style.h"
#include "theme/app_theme.h"
#include "theme/glass_panel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace components {

KpiCard::KpiCard(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(new QLabel(label.toUpper())), value_(new QLabel(value)) {
  theme::AppTheme::setTextLook(label_, kpi_style::labelFont(),
                               theme::color(kpi_style::kLabelColor));
  theme::AppTheme::setTextLook(value_, kpi_style::valueFont(),
                               theme::color(kpi_style::kValueColor));
  // A long value (a model's name) goes on to the next line instead of being cut.
  value_->setWordWrap(true);
  // The value can be a model name from the manager.
  label_->setTextFormat(Qt::PlainText);
  value_->setTextFormat(Qt::PlainText);

  auto* column = new QWidget;
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(kpi_style::kRowGap);
  rows->addWidget(label_);
  rows->addWidget(value_);
  // The stretch keeps the label and the value at the top when the panel is taller than they need.
  rows->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The panel is built for the theme's current brightness.
  layout->addWidget(theme::AppTheme::glassPanel(theme::AppTheme::current().brightness, column,
                                                kpi_style::kPadding));
}

void KpiCard::setLabel(const QString& label) {
  label_->setText(label.toUpper());
}

void KpiCard::setValue(const QString& value) {
  value_->setText(value);
}

QString KpiCard::labelText() const {
  // This returns the upper-cased text that is shown, not the text that was passed in.
  return label_->text();
}

QString KpiCard::valueText() const {
  return value_->text();
}

} // namespace components
