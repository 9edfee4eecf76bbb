/*
 * Draws the active, completed and abandoned task counts as a ring and eases it between old and new
 * counts. setCounts stores the target in counts_, copies the values currently drawn into from_ and
 * starts a linear run from 0 to 1 lasting kAnimationMs. Each step of that run moves shown_ from
 * from_ toward counts_ and repaints. sections() sizes the ring from shown_ but titles it from
 * counts_, so the sizes move while the numbers show the target at once. A change to or from all
 * zero counts skips the run, and finishRun ends a running one on its target.
 */
#include "components/charts/task_status_chart.h"

#include "components/charts/chart_paint.h"
#include "theme/app_fonts.h"
#include "theme/colors.h"

#include <QPainter>
#include <QVariantAnimation>

namespace components::charts {
namespace {

constexpr double kTitleSize = 11;
constexpr int kTitleWeight = 600;

struct SectionLook {
  const char* name;
  QRgb color;
  QRgb titleColor;
};

// Indexed like counts_, from_ and shown_: 0 active, 1 done, 2 abandoned. The animation step and
// sections() walk all of them with the same index.
constexpr SectionLook kSections[] = {
    {"Active", theme::chart::kAmber, theme::chart::kWhite},
    {"Done", theme::chart::kGreen, theme::chart::kWhite},
    {"Aband.", theme::chart::kRed, theme::chart::kLight},
};

} // namespace

TaskStatusChart::TaskStatusChart(QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)) {
  animation_->setDuration(kAnimationMs);
  animation_->setEasingCurve(QEasingCurve::Linear);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const double progress = value.toDouble();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      const auto to = static_cast<double>(counts_[i]);
      // At progress 1.0 the exact count is taken rather than the interpolated value. Example: from
      // 4 toward 10 at progress 0.5 gives 4 + 6 × 0.5 = 7.
      shown_[i] = progress >= 1.0 ? to : from_[i] + (to - from_[i]) * progress;
    }
    update();
  });
}

void TaskStatusChart::setCounts(std::int64_t active, std::int64_t completed,
                                std::int64_t abandoned) {
  const std::array<std::int64_t, 3> counts{active, completed, abandoned};
  if (counts == counts_) {
    return; // a refresh that changed nothing: no run
  }
  // Read before counts_ is overwritten, so it describes the previous counts.
  const bool wasEmpty = isEmpty();
  counts_ = counts;
  animation_->stop();
  // A ring with no tasks has no sections to grow from or shrink to, so the values jump straight to
  // the new counts.
  if (wasEmpty || isEmpty()) {
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      shown_[i] = static_cast<double>(counts_[i]);
    }
    update();
    return;
  }
  // Starting from shown_ rather than the old counts lets an interrupted run go on from the ring as
  // it was last drawn.
  from_ = shown_;
  animation_->start();
}

bool TaskStatusChart::isEmpty() const {
  return counts_[0] + counts_[1] + counts_[2] == 0;
}

void TaskStatusChart::finishRun() {
  if (isAnimating()) {
    animation_->stop();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      shown_[i] = static_cast<double>(counts_[i]);
    }
    update();
  }
}

bool TaskStatusChart::isAnimating() const {
  return animation_->state() == QAbstractAnimation::Running;
}

std::vector<RingSection> TaskStatusChart::sections() const {
  std::vector<RingInput> inputs;
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    // The section's size follows the animated value, while its title is the name and the final
    // count, e.g. "Done\n12".
    inputs.push_back(
        {shown_[i], kSections[i].color,
         QString::fromLatin1(kSections[i].name) + QLatin1Char('\n') + QString::number(counts_[i]),
         kSections[i].titleColor});
  }
  return layoutRing(inputs);
}

QPointF TaskStatusChart::ringCentre() const {
  return QRectF(rect()).center();
}

void TaskStatusChart::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (isEmpty()) {
    drawEmptyText(painter, QRectF(rect()), QStringLiteral("No tasks"));
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = ringCentre();
  const std::vector<RingSection> ring = sections();
  for (const RingSection& section : ring) {
    painter.fillPath(ringSectionPath(centre, section), theme::color(section.color));
  }
  const QFont font = theme::AppFonts::sans(kTitleSize, kTitleWeight);
  for (const RingSection& section : ring) {
    PainterSave saved(painter);
    painter.setFont(font);
    painter.setPen(theme::color(section.titleColor));
    const QPointF at = ringTitleCentre(centre, section);
    painter.drawText(QRectF(at.x() - kRingThickness, at.y() - kRingThickness, 2 * kRingThickness,
                            2 * kRingThickness),
                     Qt::AlignCenter, section.title);
  }
}

} // namespace components::charts
