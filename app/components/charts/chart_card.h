#pragma once

#include <QString>
#include <QWidget>

namespace components {
class CursorPanel;
}

namespace components::charts {

// A dashboard chart in a titled panel, in a body exactly `height` high.
class ChartCard final : public QWidget {
public:
  ChartCard(const QString& title, QWidget* child, int height, QWidget* parent = nullptr);

  [[nodiscard]] QWidget* chart() const { return chart_; }
  [[nodiscard]] CursorPanel* panel() const { return panel_; }
  [[nodiscard]] int chartHeight() const;

private:
  QWidget* chart_;
  CursorPanel* panel_;
};

} // namespace components::charts
