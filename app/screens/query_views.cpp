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

void QueryViews::show(QWidget* view) {
  QWidget* previous = current();
  if (previous == view) {
    return;
  }
  if (views_->indexOf(view) < 0) {
    views_->addWidget(view);
  }
  views_->setCurrentWidget(view);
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
  show(page); // an older error's page goes with it
  errorPage_ = page;
  error_ = view;
  shownError_ = error;
}

} // namespace screens
