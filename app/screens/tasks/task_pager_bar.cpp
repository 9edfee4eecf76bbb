/*
 * Shows where a paged list stands and turns a previous or next press into a page request through
 * the onPage callback. setPage stores the shown index in current_, and the click handlers ask for
 * current_ minus or plus one. The owner must therefore call setPage after every page change, or
 * the next press asks relative to a stale page. The static pageCount and heldPage compute the
 * count and the held index that setPage expects.
 */
#include "screens/tasks/task_pager_bar.h"

#include "components/icon_button.h"
#include "components/plain_tool_tip.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace screens::tasks {
namespace {

constexpr int kTextSize = 12;
constexpr int kPaddingH = 16;
constexpr int kPaddingV = 4;
constexpr int kButtonSize = 32;
constexpr int kIconSize = 20;

QPushButton* pageButton(QStringView glyph, QWidget* parent) {
  return components::iconButton(glyph, kIconSize, kButtonSize,
                                theme::color(theme::fixed::kSecondaryText), parent);
}

} // namespace

TaskPagerBar::TaskPagerBar(std::function<void(std::int64_t)> onPage, QWidget* parent)
    : QWidget(parent), onPage_(std::move(onPage)), text_(new QLabel),
      previous_(pageButton(u"chevron_left", this)), next_(pageButton(u"chevron_right", this)) {
  auto* bar = new QHBoxLayout(this);
  bar->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);
  theme::AppTheme::setTextLook(text_, theme::AppFonts::sans(kTextSize),
                               theme::color(theme::fixed::kSecondaryText));
  previous_->setObjectName(QStringLiteral("previousPage"));
  components::setPlainToolTip(previous_, tr("Previous page"));
  next_->setObjectName(QStringLiteral("nextPage"));
  components::setPlainToolTip(next_, tr("Next page"));
  // A disabled button emits nothing: no page before the first or after the last.
  connect(previous_, &QPushButton::clicked, this, [this] { onPage_(current_ - 1); });
  connect(next_, &QPushButton::clicked, this, [this] { onPage_(current_ + 1); });
  bar->addWidget(text_);
  bar->addStretch(1);
  bar->addWidget(previous_);
  bar->addWidget(next_);
}

std::int64_t TaskPagerBar::pageCount(std::int64_t totalCount, std::int64_t pageSize) {
  // Rounds up. 45 items in pages of 20 give 2 + 1 = 3 pages. 0 items give 0, which the clamp
  // raises to 1, so the bar always shows at least one page.
  const std::int64_t whole = totalCount / pageSize + (totalCount % pageSize > 0 ? 1 : 0);
  return std::clamp<std::int64_t>(whole, 1, kMaxPageCount);
}

std::int64_t TaskPagerBar::heldPage(std::int64_t storedPage, std::int64_t pageCount) {
  // Keeps a remembered index valid after the list shrinks: page 7 with 3 pages becomes 2. A count
  // of 0 is treated as 1, giving index 0.
  return std::clamp<std::int64_t>(storedPage, 0, std::max<std::int64_t>(pageCount, 1) - 1);
}

void TaskPagerBar::setPage(std::int64_t current, std::int64_t count, std::int64_t totalCount) {
  current_ = current;
  text_->setText(
      QStringLiteral("Page %1 of %2 · %3 tasks").arg(current + 1).arg(count).arg(totalCount));
  // With 3 pages, index 0 enables only next and index 2 only previous; with a single page both
  // buttons stay disabled.
  previous_->setEnabled(current >= 1);
  next_->setEnabled(current < count - 1);
}

QString TaskPagerBar::text() const {
  return text_->text();
}

} // namespace screens::tasks
