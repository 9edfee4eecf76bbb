#pragma once

#include <QWidget>

namespace screens {

// The page for the agentic dashboard. It is an empty, transparent page until its
// content is built; the shell already navigates to it.
class DashboardScreen final : public QWidget {
  Q_OBJECT

public:
  explicit DashboardScreen(QWidget* parent = nullptr);
};

} // namespace screens
