#pragma once

#include "screens/dashboard/dashboard_figures.h"

#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace components {
class ElidedLabel;
}

namespace screens::dashboard {

// The "Local LLMs" body: how many locally hosted models were seen and their
// tokens in total, then one green row per model with its tokens.
class LocalModelsList final : public QWidget {
  Q_OBJECT

public:
  explicit LocalModelsList(QWidget* parent = nullptr);

  void setModels(const LocalModels& local);

  [[nodiscard]] QString detectedLine() const;
  [[nodiscard]] QString totalLine() const;
  // Each row's model name and token text.
  [[nodiscard]] std::vector<std::pair<QString, QString>> rows() const;

private:
  QLabel* detected_;
  QLabel* total_;
  QVBoxLayout* rowsColumn_;
  std::vector<std::pair<components::ElidedLabel*, QLabel*>> rows_;
};

} // namespace screens::dashboard
