#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace components {

// Shows one page at a time, keyed by text. A new key cross-fades: the old page
// fades out while the new one fades in, both stacked over the whole area. The
// same key again keeps the page as it is, without animation.
class FadeSwitcher final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kDurationMs = 200;

  explicit FadeSwitcher(QWidget* parent = nullptr);

  // Returns whether the key changed (and so a new page was made).
  bool setPage(const QString& key, const std::function<QWidget*()>& makePage);

  [[nodiscard]] const QString& currentKey() const { return key_; }
  [[nodiscard]] QWidget* currentPage() const { return current_; }
  [[nodiscard]] QWidget* outgoingPage() const { return outgoing_; }
  [[nodiscard]] bool isAnimating() const;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void applyProgress(qreal progress);
  void finish();

  QString key_;
  QPointer<QWidget> current_;
  QPointer<QWidget> outgoing_;
  qreal outgoingStartOpacity_ = 1.0;
  QVariantAnimation* animation_;
};

} // namespace components
