#pragma once

#include "models/dashboard.h"

#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace components {
class ElidedLabel;
class ToolIcon;
} // namespace components

namespace screens::dashboard {

class FillBar;

// The "By source tool" body: a row for each of the first six tools, with its
// icon, its name, a bar against the busiest tool and its count; "No tasks
// yet" when there is none. Rows are reused across updates.
class SourceToolRows final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kMaxRows = 6;

  explicit SourceToolRows(QWidget* parent = nullptr);

  void setTools(const std::vector<models::ToolStat>& tools);

  // What each shown row says: tool, count text and bar fill (0..1).
  struct RowView {
    QString tool;
    QString count;
    double fill = 0;
  };
  [[nodiscard]] std::vector<RowView> rows() const;
  [[nodiscard]] bool showsEmptyText() const;

private:
  struct Row {
    QWidget* widget;
    components::ToolIcon* icon;
    components::ElidedLabel* name;
    FillBar* bar;
    QLabel* count;
  };
  Row makeRow();

  QVBoxLayout* column_;
  QLabel* empty_;
  std::vector<Row> rows_;
  int shown_ = 0;
};

} // namespace screens::dashboard
