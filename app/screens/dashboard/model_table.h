#pragma once

#include "models/dashboard.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <array>
#include <vector>

namespace screens::dashboard {

// The "LLM models" table: model, tokens, cost and events for the first eight
// models. It is painted; its minimum width is what its columns need, so the
// scroll area around it scrolls sideways when the panel is narrower.
class ModelTable final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kMaxRows = 8;
  static constexpr int kColumns = 4;

  explicit ModelTable(QWidget* parent = nullptr);

  void setModels(const std::vector<models::ModelStat>& models);

  // Header then one entry per row, each with the four cell texts.
  using RowTexts = std::array<QString, kColumns>;
  [[nodiscard]] static RowTexts header();
  [[nodiscard]] const std::vector<RowTexts>& rows() const { return rows_; }

  // Where each column starts and how wide it is at the given table width;
  // the model column takes whatever the number columns leave.
  struct Columns {
    std::array<int, kColumns> x{};
    std::array<int, kColumns> width{};
  };
  [[nodiscard]] Columns columnsFor(int tableWidth) const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  [[nodiscard]] int naturalWidth(int column) const;

  QFont headerFont_;
  QFont cellFont_;
  std::vector<RowTexts> rows_;
};

} // namespace screens::dashboard
