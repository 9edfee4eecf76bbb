#pragma once

#include "models/collector_tool.h"

#include <QString>
#include <QWidget>

namespace components {
class DropdownSelector;
class TextField;
} // namespace components

namespace screens::settings {

// One coding tool's collector settings on a card: its name with the log
// format at the right ("jsonl" or "log"), the file pattern, and the folders
// its collector watches.
class CollectorToolCard final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kFormatWidth = 110;

  explicit CollectorToolCard(models::CollectorTool tool, QWidget* parent = nullptr);

  [[nodiscard]] const models::CollectorTool& tool() const { return tool_; }

  // The format value chosen: "jsonl", "plaintext", or another value the
  // manager holds, kept until the user picks one of the two.
  [[nodiscard]] QString format() const;
  void setFormat(const QString& format);

  [[nodiscard]] components::DropdownSelector* formatSelector() const { return format_; }
  [[nodiscard]] components::TextField* patternField() const { return pattern_; }
  [[nodiscard]] components::TextField* pathsField() const { return paths_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  models::CollectorTool tool_;
  components::DropdownSelector* format_;
  components::TextField* pattern_;
  components::TextField* paths_;
};

} // namespace screens::settings
