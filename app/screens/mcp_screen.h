#pragma once

#include "models/mcp_config.h"
#include "screens/query_views.h"
#include "state/subscription.h"

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QPushButton;

namespace components {
class SelectableText;
}

namespace state {
class Container;
}

namespace screens {

// How an MCP client starts or reaches the manager's MCP server: the launch
// command and a ready-made configuration snippet, each with a button that
// copies it. The page only reads.
class McpScreen final : public QWidget {
  Q_OBJECT

public:
  explicit McpScreen(state::Container& scope, QWidget* parent = nullptr);

  [[nodiscard]] QWidget* currentView() const { return views_.current(); }
  [[nodiscard]] QWidget* loadingView() const { return views_.loadingView(); }
  [[nodiscard]] QWidget* errorView() const { return views_.errorPage(); }
  [[nodiscard]] QWidget* contentView() const { return content_; }

  // The content's parts, once shown.
  [[nodiscard]] std::vector<std::pair<QString, QString>> infoRows() const;
  [[nodiscard]] QString configText() const;
  [[nodiscard]] QPushButton* copyCommandButton() const { return copyCommand_; }
  [[nodiscard]] QPushButton* copyConfigButton() const { return copyConfig_; }

private:
  void render();
  void buildContent();
  void showConfig(const models::McpConfig& config);
  void copy(const QString& text);

  state::Container& scope_;
  state::Subscription config_;
  models::McpConfig shown_;

  QueryViews views_;
  QWidget* content_ = nullptr;
  std::vector<std::pair<QString, components::SelectableText*>> rows_;
  components::SelectableText* configJson_ = nullptr;
  QPushButton* copyCommand_ = nullptr;
  QPushButton* copyConfig_ = nullptr;
};

} // namespace screens
