/*
 * Builds a fixed-size column of two plain-text labels, a caption over a value, so markup in either
 * string shows literally. The caption is upper-cased once at construction, so caption() returns
 * the upper-cased form. setValue only replaces the lower label's text.
 */
#include "components/captioned_value.h"

#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QLabel>
#include <QVBoxLayout>

namespace components {
namespace {

constexpr qreal kCaptionSize = 9;
constexpr int kCaptionWeight = 700;
constexpr qreal kCaptionSpacing = 0.4;
constexpr int kGap = 2;

} // namespace

CaptionedValue::CaptionedValue(const QString& caption, const QFont& valueFont, QWidget* parent)
    : QWidget(parent), caption_(new QLabel(caption.toUpper())), value_(new QLabel) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kGap);
  caption_->setTextFormat(Qt::PlainText);
  value_->setTextFormat(Qt::PlainText);
  theme::AppTheme::setTextLook(caption_,
                               theme::AppFonts::sans(kCaptionSize, kCaptionWeight, kCaptionSpacing),
                               theme::color(theme::fixed::kMuted));
  theme::AppTheme::setTextLook(value_, valueFont, theme::color(theme::fixed::kText));
  column->addWidget(caption_);
  column->addWidget(value_);
  // Fixed in both directions so the widget keeps its content's size instead of stretching inside a
  // row or grid.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CaptionedValue::setValue(const QString& value) {
  value_->setText(value);
}

QString CaptionedValue::caption() const {
  return caption_->text();
}

QString CaptionedValue::value() const {
  return value_->text();
}

} // namespace components
