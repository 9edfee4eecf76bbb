#include "screens/query_views.h"

#include "components/centred_page.h"
#include "components/loading_error.h"
#include "components/progress_spinner.h"

#include <QStackedLayout>

namespace screens {

QueryViews::QueryViews(QWidget* page, std::function<void()> onRetry)
    : onRetry_(std::move(onRetry)), views_(new QStackedLayout(page)),
      loading_(components::centredPage(new components::ProgressSpinner)) {
  views_->addWidget(loading_);
}

QWidget* QueryViews::current() const {
  return views_->currentWidget();
}

void QueryViews::switchTo(QWidget* view, bool standIn) {
  QWidget* previous = current();
  if (previous == view) {
    return;
  }
  if (views_->indexOf(view) < 0) {
    views_->addWidget(view);
  }
  // The window's focus (what gets it when the window is active).
  QWidget* focus = view->window()->focusWidget();
  const auto holdsFocus = [focus](const QWidget* widget) {
    return widget != nullptr && focus != nullptr &&
           (widget == focus || widget->isAncestorOf(focus));
  };
  const bool contentHadFocus =
      standIn && previous != loading_ && previous != errorPage_ && holdsFocus(previous);
  const bool focusWaits = focusToRestore_ != nullptr && holdsFocus(focusParkedOn_);
  views_->setCurrentWidget(view);
  if (contentHadFocus || (focusWaits && standIn)) {
    // Hidden, the control would hand the focus to the window's next one: it
    // waits on the view that stands in (the loading view, then maybe an error).
    if (contentHadFocus) {
      focusToRestore_ = focus;
    }
    focusParkedOn_ = view;
    view->setFocus(Qt::OtherFocusReason);
  } else if (focusToRestore_ != nullptr) {
    // Back to content: the same control again if the focus still waits.
    if (focusWaits && view->isAncestorOf(focusToRestore_)) {
      focusToRestore_->setFocus(Qt::TabFocusReason);
    }
    focusToRestore_ = nullptr;
    focusParkedOn_ = nullptr;
  }
  if (previous == nullptr || previous == loading_) {
    return;
  }
  if (previous == errorPage_) {
    // It may hold the Retry button that got us here: it goes once the event
    // loop is back.
    views_->removeWidget(previous);
    previous->deleteLater();
    errorPage_ = nullptr;
    error_ = nullptr;
    shownError_ = nullptr;
  } else if (onContentLeft) {
    onContentLeft(previous);
  }
}

void QueryViews::showError(const std::exception_ptr& error) {
  if (error_ != nullptr && current() == errorPage_ && shownError_ == error) {
    return;
  }
  auto* view = new components::LoadingError(error, onRetry_);
  auto* page = components::centredPage(view);
  switchTo(page, true); // an older error's page goes with it
  errorPage_ = page;
  error_ = view;
  shownError_ = error;
}

} // namespace screens
