/*
 * Shows a rounded chip holding a coloured dot followed by a plain-text label, with a fixed accent
 * fill and border painted behind them. The dot is a child widget at the front of the row: a still
 * circle, or an animated dot from the theme when the chip pulses. setStatus always updates the
 * label and rebuilds the dot only when its kind or colour changes, so a pulse in progress is not
 * restarted.
 */
#include "components/status_chip.h"

#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/pulsing_dot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace components {
namespace {

constexpr int kDotSize = 6;
constexpr int kRadius = 6;
constexpr int kPaddingH = 8;
constexpr int kPaddingV = 3;
constexpr int kGap = 6;
constexpr int kLabelSize = 11;

// The still dot: a filled circle of the chip's colour.
class StillDot final : public QWidget {
public:
  explicit StillDot(const QColor& color) : color_(color) {
    setFixedSize(kDotSize, kDotSize);
    // Lets clicks pass through the dot to the chip beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
  }

private:
  QColor color_;
};

} // namespace

StatusChip::StatusChip(const QString& label, const QColor& color, bool pulse, QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), label_(new QLabel(label)), color_(color),
      pulse_(pulse) {
  row_->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);
  row_->setSpacing(kGap);
  theme::AppTheme::setTextLook(label_, theme::AppFonts::sans(kLabelSize),
                               theme::color(theme::fixed::kText));
  label_->setTextFormat(Qt::PlainText);
  row_->addWidget(label_);
  replaceDot();
  // The chip never grows wider than its content asks for.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusChip::setStatus(const QString& label, const QColor& color, bool pulse) {
  label_->setText(label);
  // This compares against the old values, so it must come before the fields are overwritten.
  const bool same = color == color_ && pulse == pulse_;
  color_ = color;
  // The cast below relies on a pulsing chip's dot being a theme::PulsingDot. Still to still with a
  // new colour makes a new StillDot. An unchanged colour and kind touch nothing.
  const bool keepPulsingDot = pulse && pulse_;
  pulse_ = pulse;
  if (keepPulsingDot) {
    static_cast<theme::PulsingDot*>(dot_)->setColor(color);
  } else if (!same) {
    replaceDot();
  }
}

void StatusChip::replaceDot() {
  // On the first call dot_ is still nullptr, and deleting it does nothing.
  delete dot_;
  dot_ = pulse_ ? static_cast<QWidget*>(theme::AppTheme::animatedDot(color_, kDotSize))
                : new StillDot(color_);
  // Index 0 keeps the dot ahead of the label that the constructor added first.
  row_->insertWidget(0, dot_, 0, Qt::AlignVCenter);
}

QString StatusChip::label() const {
  return label_->text();
}

void StatusChip::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme::color(theme::fixed::kAccentBorder), 1));
  painter.setBrush(theme::color(theme::fixed::kAccentFill));
  // The half-pixel inset puts the 1 px border on pixel centres, inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

} // namespace components
