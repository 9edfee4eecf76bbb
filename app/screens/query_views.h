#pragma once

#include "state/async_value.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>

class QStackedLayout;

namespace components {
class LoadingError;
}

namespace screens {

// The faces of a page that shows one query's value: a spinner on a first
// load, the error with a Retry button, or the page's own content. A reload
// keeps what was shown: the earlier content (shown again with the data it
// had), or an error's view until the outcome arrives.
//
// The keyboard focus survives the loading and error views: when a content
// view that holds it gives way to them, the focus waits on the view that
// stands in, and goes back to the same control when that content view
// returns (unless the user has moved it meanwhile). A page that keeps its
// content across a reload (say, new filters) so keeps the focus on the
// control that caused it.
class QueryViews final {
public:
  // Lays the views over the whole of `page`; `onRetry` is the error's Retry.
  QueryViews(QWidget* page, std::function<void()> onRetry);

  // Shows what the value calls for; `showData(const T&)` shows the content.
  template <typename T, typename ShowData>
  void follow(const state::AsyncValue<T>& value, ShowData&& showData) {
    if (value.isLoading()) {
      const bool earlier = value.reloadReason() != state::Reload::none;
      if (const T* data = value.dataOrNull(); earlier && data != nullptr) {
        showData(*data);
      } else if (!earlier || current() == loading_) {
        showLoading();
      }
      return;
    }
    if (value.hasError()) {
      showError(value.error());
      return;
    }
    showData(*value.dataOrNull());
  }

  // Makes `view` (the page's content) the one shown.
  void show(QWidget* view) { switchTo(view, false); }
  void showLoading() { switchTo(loading_, true); }
  void showError(const std::exception_ptr& error);

  [[nodiscard]] QWidget* current() const;
  [[nodiscard]] QWidget* loadingView() const { return loading_; }
  [[nodiscard]] QWidget* errorPage() const { return errorPage_; }
  [[nodiscard]] components::LoadingError* errorView() const { return error_; }

  // Told of a content view that was shown and no longer is, for a page that
  // builds its content afresh.
  std::function<void(QWidget* left)> onContentLeft;

private:
  // `standIn`: the loading or an error view, which shows instead of content.
  void switchTo(QWidget* view, bool standIn);

  std::function<void()> onRetry_;
  QStackedLayout* views_;
  QWidget* loading_;
  QWidget* errorPage_ = nullptr;
  components::LoadingError* error_ = nullptr;
  std::exception_ptr shownError_;
  QPointer<QWidget> focusToRestore_; // inside a content view that is not shown
  QPointer<QWidget> focusParkedOn_;  // the view that holds the focus meanwhile
};

} // namespace screens
