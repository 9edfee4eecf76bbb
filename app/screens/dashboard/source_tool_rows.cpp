/*
 * Lists up to kMaxRows source tools, each with an icon, a name, a bar sized against the largest
 * count, and the count itself. Every row widget is made once in the constructor and starts hidden.
 * setTools fills and shows the first shown_ rows, hides the rest, and shows the empty text only
 * when the tool list is empty. rows() reads back the shown rows.
 */
#include "screens/dashboard/source_tool_rows.h"

#include "components/elided_label.h"
#include "components/tool_icon.h"
#include "screens/dashboard/dashboard_figures.h"
#include "screens/dashboard/fill_bar.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace screens::dashboard {
namespace {

constexpr int kIconSize = 12;
constexpr int kNameSize = 12;
constexpr int kNameWidth = 100;
constexpr int kBarHeight = 8;
constexpr int kCountSize = 12;
constexpr int kGap = 8;
constexpr int kRowGap = 10;
constexpr QRgb kBarTrack = 0xFF141A28;

} // namespace

SourceToolRows::SourceToolRows(QWidget* parent)
    : QWidget(parent), column_(new QVBoxLayout(this)), empty_(new QLabel(tr("No tasks yet"))) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(kRowGap);
  theme::AppTheme::setTextLook(empty_, theme::AppFonts::sans(kNameSize),
                               theme::color(theme::fixed::kMuted));
  column_->addWidget(empty_);
  // All rows are made up front, so setTools never creates widgets.
  for (int i = 0; i < kMaxRows; ++i) {
    rows_.push_back(makeRow());
    column_->addWidget(rows_.back().widget);
    rows_.back().widget->hide();
  }
  column_->addStretch(1);
}

SourceToolRows::Row SourceToolRows::makeRow() {
  auto* widget = new QWidget;
  auto* line = new QHBoxLayout(widget);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(kGap);
  // The icon starts with an empty tool name; setTools gives it the real one.
  Row row{widget, new components::ToolIcon(QString(), kIconSize), new components::ElidedLabel,
          new FillBar(theme::fixed::kAccent, kBarTrack, kBarHeight), new QLabel};
  theme::AppTheme::setTextLook(row.name, theme::AppFonts::sans(kNameSize),
                               theme::color(theme::fixed::kText));
  theme::AppTheme::setTextLook(row.count, theme::AppFonts::mono(kCountSize),
                               theme::color(theme::fixed::kText));
  // A fixed name width makes every bar start at the same x.
  row.name->setFixedWidth(kNameWidth);
  row.count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  line->addWidget(row.icon, 0, Qt::AlignVCenter);
  line->addWidget(row.name, 0, Qt::AlignVCenter);
  line->addWidget(row.bar, 1, Qt::AlignVCenter);
  line->addWidget(row.count, 0, Qt::AlignVCenter);
  return row;
}

void SourceToolRows::setTools(const std::vector<models::ToolStat>& tools) {
  // The largest count is taken over every tool, including any beyond kMaxRows that are not shown,
  // so bars are scaled against that count.
  const std::int64_t largest = largestCount(tools);
  shown_ = static_cast<int>(std::min<std::size_t>(tools.size(), kMaxRows));
  empty_->setVisible(tools.empty());
  // The counts share one column width, so that every bar ends at the same place.
  int countWidth = 0;
  for (int i = 0; i < shown_; ++i) {
    // The first row's count label stands in for all of them; every count label gets the same mono
    // look in makeRow.
    countWidth =
        std::max(countWidth, rows_.front().count->fontMetrics().horizontalAdvance(
                                 QString::number(tools[static_cast<std::size_t>(i)].count)));
  }
  for (int i = 0; i < kMaxRows; ++i) {
    Row& row = rows_[static_cast<std::size_t>(i)];
    if (i >= shown_) {
      row.widget->hide();
      continue;
    }
    const models::ToolStat& tool = tools[static_cast<std::size_t>(i)];
    // setTool is called only when the row's tool actually changes.
    if (row.icon->tool() != tool.sourceTool) {
      row.icon->setTool(tool.sourceTool);
    }
    row.name->setFullText(tool.sourceTool);
    row.bar->setFraction(barFraction(tool.count, largest));
    row.count->setText(QString::number(tool.count));
    row.count->setFixedWidth(countWidth);
    row.widget->show();
  }
}

std::vector<SourceToolRows::RowView> SourceToolRows::rows() const {
  std::vector<RowView> views;
  // Only the first shown_ rows are read back, each as its full name, count text and bar fraction.
  for (int i = 0; i < shown_; ++i) {
    const Row& row = rows_[static_cast<std::size_t>(i)];
    views.push_back({row.name->fullText(), row.count->text(), row.bar->fraction()});
  }
  return views;
}

bool SourceToolRows::showsEmptyText() const {
  // isHidden reports only an explicit hide, so the answer does not depend on whether the widget
  // itself is on screen.
  return !empty_->isHidden();
}

} // namespace screens::dashboard
