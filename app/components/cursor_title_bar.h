#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QHBoxLayout;

namespace components {

// The bar above the page: the page's title, an optional "› subtitle" and the
// status chip at the right end.
class CursorTitleBar final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kHeight = 48;

  CursorTitleBar(const QString& title, std::optional<QString> subtitle, QWidget* statusChip,
                 QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setSubtitle(const std::optional<QString>& subtitle);
  // Replaces the chip; the bar takes ownership and deletes the previous one.
  void setStatusChip(QWidget* chip);

  [[nodiscard]] QString title() const;
  [[nodiscard]] std::optional<QString> subtitle() const;
  [[nodiscard]] QWidget* statusChip() const { return chip_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QHBoxLayout* row_;
  QLabel* title_;
  QLabel* separator_;
  QLabel* subtitle_;
  QWidget* chip_ = nullptr;
};

} // namespace components
