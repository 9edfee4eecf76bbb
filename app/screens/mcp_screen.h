#pragma once

#include <QWidget>

namespace screens {

// The page for the MCP server configuration. It is an empty, transparent page until its
// content is built; the shell already navigates to it.
class McpScreen final : public QWidget {
  Q_OBJECT

public:
  explicit McpScreen(QWidget* parent = nullptr);
};

} // namespace screens
