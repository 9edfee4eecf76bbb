#pragma once

#include <QWidget>

namespace screens {

// The page for the settings and maintenance actions. It is an empty, transparent page until its
// content is built; the shell already navigates to it.
class SettingsScreen final : public QWidget {
  Q_OBJECT

public:
  explicit SettingsScreen(QWidget* parent = nullptr);
};

} // namespace screens
