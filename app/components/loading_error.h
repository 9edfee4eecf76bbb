#pragma once

#include <QWidget>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;

namespace components {

// A failure shown in the middle of its area: an error icon, the error's text
// and, when a retry action is given, a "Retry" button.
class LoadingError final : public QWidget {
  Q_OBJECT

public:
  explicit LoadingError(const std::exception_ptr& error, std::function<void()> onRetry = {},
                        QWidget* parent = nullptr);

  [[nodiscard]] QString text() const;
  // Null when no retry action was given.
  [[nodiscard]] QPushButton* retryButton() const { return retry_; }

private:
  QLabel* text_;
  QPushButton* retry_ = nullptr;
};

} // namespace components
