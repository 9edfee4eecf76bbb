/*
 * Paints a four-column table of at most kMaxRows models from the cell texts cached in rows_. Each
 * column's natural width is its widest header or cell text. The three number columns keep that
 * width, and the model column takes what is left, but never less than kModelMinWidth. sizeHint,
 * minimumSizeHint and paintEvent all measure through naturalWidth and columnsFor, so setModels has
 * to fix the height again and request a new geometry whenever the rows change.
 */
#include "screens/dashboard/model_table.h"

#include "components/format.h"
#include "screens/dashboard/dashboard_figures.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace screens::dashboard {
namespace {

constexpr int kTextSize = 11;
constexpr int kHeaderWeight = 700;
constexpr int kHeaderHeight = 30;
constexpr int kRowHeight = 28;
constexpr int kMargin = 4;          // before the first and after the last column
constexpr int kColumnGap = 20;      // between columns
constexpr int kModelMinWidth = 90;  // the model column never gets narrower
constexpr int kModelMaxWidth = 260; // nor, when it is the widest thing, wider than this
constexpr int kCostDecimals = 3;

} // namespace

ModelTable::ModelTable(QWidget* parent)
    : QWidget(parent), headerFont_(theme::AppFonts::sans(kTextSize, kHeaderWeight)),
      cellFont_(theme::AppFonts::sans(kTextSize)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
}

ModelTable::RowTexts ModelTable::header() {
  return {QStringLiteral("Model"), QStringLiteral("Tokens"), QStringLiteral("Cost"),
          QStringLiteral("Events")};
}

void ModelTable::setModels(const std::vector<models::ModelStat>& models) {
  std::vector<RowTexts> rows;
  // Only the first kMaxRows models are kept, in the order given; a longer list is cut, not sorted.
  const std::size_t count = std::min<std::size_t>(models.size(), kMaxRows);
  for (std::size_t i = 0; i < count; ++i) {
    const models::ModelStat& model = models[i];
    rows.push_back(
        {model.model, components::fmtNum(totalTokens(model)),
         model.priced
             ? QStringLiteral("~$") + components::toFixed(model.estimatedCostUsd, kCostDecimals)
             : QStringLiteral("unpriced"),
         QString::number(model.events)});
  }
  // Identical texts return early, so a refresh with the same numbers causes no relayout or
  // repaint.
  if (rows == rows_) {
    return;
  }
  rows_ = std::move(rows);
  // The height is the header plus the rows; for example, 3 rows give 30 + 3 * 28 = 114.
  setFixedHeight(sizeHint().height());
  updateGeometry();
  update();
}

int ModelTable::naturalWidth(int column) const {
  const QFontMetrics headerMetrics(headerFont_);
  const QFontMetrics cellMetrics(cellFont_);
  // The header is measured in the header font and the cells in the cell font, matching how
  // paintEvent draws them.
  int width = headerMetrics.horizontalAdvance(header()[static_cast<std::size_t>(column)]);
  for (const RowTexts& row : rows_) {
    width = std::max(width, cellMetrics.horizontalAdvance(row[static_cast<std::size_t>(column)]));
  }
  return width;
}

ModelTable::Columns ModelTable::columnsFor(int tableWidth) const {
  Columns columns;
  int numbers = 0;
  for (int c = 1; c < kColumns; ++c) {
    columns.width[static_cast<std::size_t>(c)] = naturalWidth(c);
    // Each number column adds a gap after itself, including the last one. For example, widths 50,
    // 40 and 45 give numbers = 195; at a table width of 500 the model column gets 500 - 8 - 195 =
    // 297, and the columns start at 4, 321, 391 and 451.
    numbers += naturalWidth(c) + kColumnGap;
  }
  // A table width of 0, which minimumSizeHint passes, leaves the model column at kModelMinWidth.
  columns.width[0] = std::max(kModelMinWidth, tableWidth - 2 * kMargin - numbers);
  int x = kMargin;
  for (int c = 0; c < kColumns; ++c) {
    columns.x[static_cast<std::size_t>(c)] = x;
    x += columns.width[static_cast<std::size_t>(c)] + kColumnGap;
  }
  return columns;
}

QSize ModelTable::sizeHint() const {
  int numbers = 0;
  for (int c = 1; c < kColumns; ++c) {
    numbers += naturalWidth(c) + kColumnGap;
  }
  // The preferred width clamps the model column to 90..260, so one long name cannot make the
  // preferred width huge; longer names are elided when painted.
  const int model = std::clamp(naturalWidth(0), kModelMinWidth, kModelMaxWidth);
  return {2 * kMargin + model + numbers,
          kHeaderHeight + static_cast<int>(rows_.size()) * kRowHeight};
}

QSize ModelTable::minimumSizeHint() const {
  // Measuring at width 0 gives the model column its minimum, so this is the narrowest width at
  // which every number column fits whole. With the widths above that is 4 + 90 + 20 + 50 + 20 + 40
  // + 20 + 45 + 4 = 293.
  const Columns columns = columnsFor(0);
  return {columns.x[kColumns - 1] + columns.width[kColumns - 1] + kMargin, sizeHint().height()};
}

void ModelTable::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const Columns columns = columnsFor(width());
  const QColor text = theme::color(theme::fixed::kText);
  const QColor rule = theme::color(theme::AppTheme::current().colors.border);

  const auto paintRow = [&](const RowTexts& cells, int top, int height) {
    for (int c = 0; c < kColumns; ++c) {
      const auto i = static_cast<std::size_t>(c);
      const QRect cell(columns.x[i], top, columns.width[i], height);
      // Only the model column is elided. It measures with the painter's current font, so the
      // header is elided in the header font and the rows in the cell font.
      const QString shown =
          c == 0 ? painter.fontMetrics().elidedText(cells[i], Qt::ElideRight, columns.width[i])
                 : cells[i];
      painter.drawText(cell, Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignRight), shown);
    }
    // A 1-pixel rule runs across the full widget width at the bottom of every row, the header's
    // included.
    painter.fillRect(QRect(0, top + height - 1, width(), 1), rule);
  };

  painter.setPen(text);
  painter.setFont(headerFont_);
  paintRow(header(), 0, kHeaderHeight);
  painter.setFont(cellFont_);
  int top = kHeaderHeight;
  for (const RowTexts& row : rows_) {
    paintRow(row, top, kRowHeight);
    top += kRowHeight;
  }
}

} // namespace screens::dashboard
