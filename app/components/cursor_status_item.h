#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace components {

// A small monospaced fact in the status bar, with an optional icon before it.
class CursorStatusItem final : public QWidget {
  Q_OBJECT

public:
  explicit CursorStatusItem(const QString& text, std::optional<QString> icon = std::nullopt,
                            QWidget* parent = nullptr);

  void setText(const QString& text);
  [[nodiscard]] QString text() const;

private:
  QLabel* text_;
};

} // namespace components
