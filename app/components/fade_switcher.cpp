/*
 * Cross-fades between pages that each fill the widget, keeping at most one arriving page
 * (current_) and one leaving page (outgoing_). setPage builds the new page through the caller's
 * factory and starts a single linear animation from 0 to 1. Each animation step calls
 * applyProgress, which raises the arriving page's opacity and lowers the leaving page's. When the
 * animation ends, finish deletes the leaving page. The QPointer members become null once their
 * page is deleted, and the null checks throughout rely on this.
 */
#include "components/fade_switcher.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

namespace components {
namespace {

qreal opacityOf(QWidget* page) {
  const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
  return effect != nullptr ? effect->opacity() : 1.0;
}

void setOpacity(QWidget* page, qreal opacity) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
  if (effect == nullptr) {
    effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

} // namespace

FadeSwitcher::FadeSwitcher(QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)) {
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setDuration(kDurationMs);
  animation_->setEasingCurve(QEasingCurve::Linear);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { applyProgress(value.toReal()); });
  connect(animation_, &QVariantAnimation::finished, this, [this] { finish(); });
}

bool FadeSwitcher::setPage(const QString& key, const std::function<QWidget*()>& makePage) {
  // The first call always builds a page, because current_ is null then, whatever the key is.
  if (current_ != nullptr && key == key_) {
    return false;
  }
  // A switch during a fade: the page that was leaving goes at once, the page
  // that was arriving leaves from the opacity it had reached.
  animation_->stop();
  // Deleting a null QPointer does nothing. When a fade is interrupted, the page that was still
  // leaving is dropped at once here.
  delete outgoing_;
  outgoing_ = current_;
  // If the previous fade stopped at 0.6, the page that now leaves fades from 0.6 down to 0, not
  // from 1.
  outgoingStartOpacity_ = outgoing_ != nullptr ? opacityOf(outgoing_) : 1.0;

  key_ = key;
  current_ = makePage();
  current_->setParent(this);
  current_->setGeometry(rect());
  // With nothing to fade from, the first page appears at once and gets no opacity effect.
  if (outgoing_ == nullptr) {
    current_->show();
    return true;
  }
  // The leaving page stops taking clicks, so only the arriving page, raised above it, can be used
  // during the fade.
  outgoing_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setOpacity(current_, 0.0);
  current_->show();
  current_->raise();
  animation_->start();
  return true;
}

bool FadeSwitcher::isAnimating() const {
  return animation_->state() == QAbstractAnimation::Running;
}

void FadeSwitcher::applyProgress(qreal progress) {
  if (current_ != nullptr) {
    setOpacity(current_, progress);
  }
  if (outgoing_ != nullptr) {
    // At progress 0.5 with a starting opacity of 0.6, the leaving page is drawn at 0.3.
    setOpacity(outgoing_, outgoingStartOpacity_ * (1.0 - progress));
  }
}

void FadeSwitcher::finish() {
  delete outgoing_;
  // A settled page paints directly, without the cost of an offscreen effect.
  if (current_ != nullptr) {
    current_->setGraphicsEffect(nullptr);
  }
}

void FadeSwitcher::resizeEvent(QResizeEvent* event) {
  // Both pages are resized, so a resize in the middle of a fade keeps both of them covering the
  // area.
  for (QWidget* page : {current_.data(), outgoing_.data()}) {
    if (page != nullptr) {
      page->setGeometry(rect());
    }
  }
  QWidget::resizeEvent(event);
}

} // namespace components
