/*
 * Builds a live KPI card: an upper-cased label beside a pulsing LIVE badge, a value that counts to
 * each new number, a coloured change row, and a painted accent band along the top. setFields
 * stores the new Fields and updates the label, the dot colour and the change row at once. When the
 * value differs, it runs a NumberRun from the number on screen to the new value. Each animation
 * step goes through showNumber, which records shown_ and formats the number with format.
 * applyDelta shows the change row only when fmtDelta returns a text.
 */
#include "components/live_kpi_card.h"

#include "components/format.h"
#include "components/kpi_style.h"
#include "theme/app_theme.h"
#include "theme/glass_panel.h"
#include "theme/pulsing_dot.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace components {
namespace {

constexpr int kAccentLineWidth = 2;
constexpr qreal kFrameRadius = 10;
constexpr QMargins kBadgePadding{5, 2, 6, 2};
constexpr int kBadgeGap = 4;
constexpr qreal kBadgeRadius = 4;
constexpr qreal kBadgeDotSize = 5;
constexpr int kDeltaGap = 4;

QString arrowFor(const QString& delta) {
  // fmtDelta writes a leading "-" only for a drop, so the sign selects a down or an up triangle.
  // "+0.0%" counts as up.
  return delta.startsWith(QLatin1Char('-')) ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2");
}

QRgb colorFor(const QString& delta) {
  // The same sign test picks the colour: error for a drop, success otherwise.
  return delta.startsWith(QLatin1Char('-')) ? theme::fixed::kError : theme::fixed::kSuccess;
}

QColor dotColor(bool refreshing) {
  // The dot is the success colour while a refresh is under way and the accent colour otherwise.
  return theme::color(refreshing ? theme::fixed::kSuccess : theme::fixed::kAccent);
}

// The accent-tinted "LIVE" box with the pulsing dot.
class LiveBadge final : public QWidget {
public:
  explicit LiveBadge(theme::PulsingDot* dot) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kBadgePadding);
    row->setSpacing(kBadgeGap);
    auto* word = new QLabel(QStringLiteral("LIVE"));
    theme::AppTheme::setTextLook(word, theme::AppFonts::sans(8, 700, 0.8),
                                 theme::color(theme::fixed::kAccent));
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addWidget(word, 0, Qt::AlignVCenter);
  }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::color(theme::fixed::kAccentBorder), 1));
    painter.setBrush(theme::color(theme::fixed::kAccentFill));
    // The half-pixel inset lays the 1-px border exactly on the edge pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBadgeRadius,
                            kBadgeRadius);
  }
};

// The arrow, the change and the comparison words on one painted line.
class DeltaRow final : public QWidget {
public:
  DeltaRow() { setAttribute(Qt::WA_TransparentForMouseEvents); }

  void set(const QString& arrow, const QString& delta, const QString& caption, QRgb color) {
    arrow_ = arrow;
    delta_ = delta;
    caption_ = caption;
    color_ = color;
    // The texts change the row's width, so the layout is asked to measure it again before the
    // repaint.
    updateGeometry();
    update();
  }
  [[nodiscard]] const QString& arrow() const { return arrow_; }
  [[nodiscard]] const QString& delta() const { return delta_; }
  [[nodiscard]] QRgb color() const { return color_; }

  [[nodiscard]] QSize sizeHint() const override {
    qreal width = 0;
    qreal height = 0;
    for (const auto& [text, font] : pieces()) {
      const QFontMetricsF metrics(font);
      width += metrics.horizontalAdvance(text) + kDeltaGap;
      height = std::max(height, metrics.height());
    }
    // The width includes a gap after the last piece. The extra pixel covers any fraction that
    // toSize rounded down.
    return QSizeF(width, height).toSize() + QSize(1, 1);
  }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const auto all = pieces();
    // Every piece sits on one baseline, that of the tallest font.
    qreal ascent = 0;
    for (const auto& piece : all) {
      ascent = std::max(ascent, QFontMetricsF(piece.second).ascent());
    }
    // For a row 20 high with a hint 15 high, the pieces start 2.5 pixels down and the baseline
    // sits one ascent below that.
    const qreal baseline = (height() - sizeHint().height()) / 2.0 + ascent;
    qreal x = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto& [text, font] = all[i];
      painter.setFont(font);
      // The last piece, the caption, is muted. The arrow and the change take the delta colour.
      painter.setPen(theme::color(i + 1 == all.size() ? theme::fixed::kMuted : color_));
      painter.drawText(QPointF(x, baseline), text);
      x += QFontMetricsF(font).horizontalAdvance(text) + kDeltaGap;
    }
  }

private:
  [[nodiscard]] std::vector<std::pair<QString, QFont>> pieces() const {
    // The order matters, because paintEvent treats the last piece as the caption.
    return {{arrow_, theme::AppFonts::sans(9)},
            {delta_, theme::AppFonts::sans(10, 600)},
            {caption_, theme::AppFonts::sans(8)}};
  }

  QString arrow_;
  QString delta_;
  QString caption_;
  QRgb color_ = 0;
};

} // namespace

LiveKpiCard::LiveKpiCard(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), run_{fields_.value, fields_.value},
      shown_(fields_.value), animation_(new QVariantAnimation(this)), label_(new QLabel),
      value_(new QLabel), deltaRow_(new DeltaRow),
      dot_(theme::AppTheme::animatedDot(dotColor(fields_.refreshing), kBadgeDotSize)) {
  theme::AppTheme::setTextLook(label_, kpi_style::labelFont(),
                               theme::color(kpi_style::kLabelColor));
  theme::AppTheme::setTextLook(value_, kpi_style::valueFont(),
                               theme::color(kpi_style::kValueColor));
  // The Ignored width policy keeps a long label from widening the card. Its stretch factor below
  // gives it whatever room the badge leaves.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label_->setTextFormat(Qt::PlainText);
  value_->setTextFormat(Qt::PlainText);

  auto* header = new QHBoxLayout;
  header->setSpacing(kBadgeGap);
  header->addWidget(label_, 1);
  header->addWidget(new LiveBadge(dot_));

  auto* column = new QWidget;
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(kpi_style::kRowGap);
  rows->addLayout(header);
  rows->addWidget(value_);
  rows->addWidget(deltaRow_);
  rows->addStretch(1);

  // The top accent line takes its own two pixels above the panel.
  auto* layout = new QVBoxLayout(this);
  // A top margin of 2 leaves the accent band's pixels free above the panel.
  layout->setContentsMargins(0, kAccentLineWidth, 0, 0);
  layout->addWidget(theme::AppTheme::glassPanel(theme::AppTheme::current().brightness, column,
                                                kpi_style::kPadding));

  animation_->setDuration(kRunMs);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& progress) { showNumber(run_.at(progress.toDouble())); });
  // The run ends exactly on run_.to, whatever the last step showed.
  connect(animation_, &QVariantAnimation::finished, this, [this] { showNumber(run_.to); });

  label_->setText(fields_.label.toUpper());
  showNumber(fields_.value);
  applyDelta();
}

void LiveKpiCard::setFields(Fields fields) {
  // The comparison must come before the move, which replaces fields_.
  const bool valueChanged = fields.value != fields_.value;
  fields_ = std::move(fields);
  label_->setText(fields_.label.toUpper());
  dot_->setColor(dotColor(fields_.refreshing));
  applyDelta();
  if (valueChanged) {
    // A new run starts from the number on screen, even mid-run.
    animation_->stop();
    // If 1200 is on screen during a run from 1000 to 2000 and 3000 arrives, the new run goes from
    // 1200 to 3000. It does not jump to 2000 first.
    run_ = NumberRun{shown_, fields_.value};
    animation_->start();
  } else if (!isRunning()) {
    // The formatter may have changed.
    showNumber(shown_);
  }
}

// The first rule that applies wins: a formatter, then fixed decimals, then M or k from 1000 up,
// then non-finite values, then a truncated integer. With no decimals and a suffix of "/s", 1500
// gives "1.5k/s", 999.7 gives "999/s", and -2000 takes the integer path and gives "-2000/s".
QString LiveKpiCard::format(const Fields& fields, double x) {
  if (fields.formatter) {
    return fields.formatter(x);
  }
  if (fields.decimals > 0) {
    return toFixed(x, fields.decimals) + fields.suffix;
  }
  if (x >= 1'000'000) {
    return toFixed(x / 1'000'000, 1) + QLatin1Char('M') + fields.suffix;
  }
  if (x >= 1'000) {
    return toFixed(x / 1'000, 1) + QLatin1Char('k') + fields.suffix;
  }
  if (!std::isfinite(x)) {
    return toFixed(x, 0) + fields.suffix;
  }
  // Truncated toward zero; a small negative such as -0.5 shows as 0.
  return QString::number(static_cast<long long>(std::trunc(x))) + fields.suffix;
}

void LiveKpiCard::finishRun() {
  // Jumps to the end of a run that is still going. Without a run, nothing changes.
  if (isRunning()) {
    animation_->stop();
    showNumber(run_.to);
  }
}

bool LiveKpiCard::isRunning() const {
  return animation_->state() == QAbstractAnimation::Running;
}

QString LiveKpiCard::labelText() const {
  return label_->text();
}

QString LiveKpiCard::valueText() const {
  return value_->text();
}

bool LiveKpiCard::deltaShown() const {
  // isHidden reflects the explicit setHidden call, so the answer is right even before the card is
  // shown.
  return !deltaRow_->isHidden();
}

QString LiveKpiCard::arrowText() const {
  // This cast holds because the constructor always creates deltaRow_ as a DeltaRow.
  return static_cast<DeltaRow*>(deltaRow_)->arrow();
}

QString LiveKpiCard::deltaText() const {
  return static_cast<DeltaRow*>(deltaRow_)->delta();
}

QColor LiveKpiCard::deltaColor() const {
  return theme::color(static_cast<DeltaRow*>(deltaRow_)->color());
}

void LiveKpiCard::showNumber(double x) {
  // The raw number is kept so that a later run can start exactly where this one left off.
  shown_ = x;
  value_->setText(format(fields_, x));
}

void LiveKpiCard::applyDelta() {
  // No previous value, or a previous value of 0 or less, leaves no change to show.
  const std::optional<QString> delta =
      fields_.previous ? fmtDelta(fields_.value, *fields_.previous) : std::nullopt;
  // The row is hidden before the early return, so a change that goes away also hides the text it
  // showed before.
  deltaRow_->setHidden(!delta.has_value());
  if (!delta) {
    return;
  }
  static_cast<DeltaRow*>(deltaRow_)->set(arrowFor(*delta), *delta, fields_.deltaLabel,
                                         colorFor(*delta));
}

void LiveKpiCard::paintEvent(QPaintEvent* event) {
  // The 2-pixel top border of a frame with rounded corners: the band between
  // the frame's outline and the same outline lowered by the border's width.
  if (accentBandSize_ != size()) {
    const QRectF frame(rect());
    QPainterPath outer;
    outer.addRoundedRect(frame, kFrameRadius, kFrameRadius);
    QPainterPath inner;
    inner.addRoundedRect(frame.adjusted(0, kAccentLineWidth, 0, 0), kFrameRadius, kFrameRadius);
    // For a widget 200 × 100, the outlines differ only in a 2-px strip along the top that curves
    // down around the two corners of radius 10.
    accentBand_ = outer.subtracted(inner);
    accentBandSize_ = size();
  }
  // A repaint that misses the band skips painting altogether.
  if (!event->rect().intersects(accentBand_.boundingRect().toAlignedRect())) {
    return; // a repaint below the band (the pulsing dot's)
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Only the band is painted here. The panel below it is a child widget that paints itself.
  painter.fillPath(accentBand_, theme::color(theme::fixed::kAccentLine));
}

} // namespace components
