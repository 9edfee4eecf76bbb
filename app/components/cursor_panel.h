#pragma once

#include "theme/glass_panel.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

namespace components {

// A titled glass panel: a 36-high header with the upper-cased title and any
// action views, above its body.
class CursorPanel final : public theme::GlassPanel {
  Q_OBJECT

public:
  static constexpr int kHeaderHeight = 36;

  CursorPanel(const QString& title, QWidget* body, QList<QWidget*> actions = {},
              QWidget* parent = nullptr);

  [[nodiscard]] QString headerText() const;
  [[nodiscard]] QWidget* body() const { return body_; }

private:
  QLabel* title_;
  QWidget* body_;
};

} // namespace components
