#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace screens::tasks {

// The bar above a paged list: "Page X of Y · N tasks", then buttons to the
// previous and the next page. A button is enabled only when there is a page
// on its side; pressing it asks for that page.
class TaskPagerBar final : public QWidget {
  Q_OBJECT

public:
  static constexpr std::int64_t kMaxPageCount = 999'999;

  // `onPage` gets the page index (from 0) a button asks for.
  explicit TaskPagerBar(std::function<void(std::int64_t)> onPage, QWidget* parent = nullptr);

  // Whole pages of `pageSize` for `totalCount` items, within 1 and kMaxPageCount.
  [[nodiscard]] static std::int64_t pageCount(std::int64_t totalCount, std::int64_t pageSize);
  // A stored page index held within the pages there are.
  [[nodiscard]] static std::int64_t heldPage(std::int64_t storedPage, std::int64_t pageCount);

  // Shows page `current` (from 0, already held) of `count`, of a list of `totalCount`.
  void setPage(std::int64_t current, std::int64_t count, std::int64_t totalCount);

  [[nodiscard]] QString text() const;
  [[nodiscard]] QPushButton* previousButton() const { return previous_; }
  [[nodiscard]] QPushButton* nextButton() const { return next_; }

private:
  std::function<void(std::int64_t)> onPage_;
  QLabel* text_;
  QPushButton* previous_;
  QPushButton* next_;
  std::int64_t current_ = 0;
};

} // namespace screens::tasks
