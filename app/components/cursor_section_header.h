#pragma once

#include <QLabel>

namespace components {

// A heading inside a page: "┃ " and the title in upper case, in the accent colour.
class CursorSectionHeader final : public QLabel {
  Q_OBJECT

public:
  explicit CursorSectionHeader(const QString& title, QWidget* parent = nullptr);
};

} // namespace components
