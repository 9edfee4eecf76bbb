#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QWidget;

namespace components {

// The rows of one list as a single stop for the keyboard, as in a desktop
// list: Tab enters the list at its current row (the first, until another row
// has had the focus), Up and Down, Home and End, Page Up and Page Down move
// between the rows, and Tab leaves for the next control. Only the current row
// is a Tab stop; the others still take the focus from a click.
//
// The rows may be made lazily: the list tells the group of each row it makes,
// and the group asks `make` for a row that the keys reach before it exists.
class RowFocusGroup final : public QObject {
  Q_OBJECT

public:
  // Row `index`, made now if it was not yet; never null for an index below the count.
  using MakeRow = std::function<QWidget*(int index)>;

  explicit RowFocusGroup(MakeRow make, QObject* parent = nullptr);

  // The list now has `count` rows; rows at and past it are forgotten. A
  // current row past the end makes the first row current again.
  void setRowCount(int count);
  // Row `index` was made (or made again).
  void setRow(int index, QWidget* row);
  // The first row becomes current: the list shows something else.
  void reset();

  [[nodiscard]] int rowCount() const { return static_cast<int>(rows_.size()); }
  [[nodiscard]] int current() const { return current_; }
  // Which row `widget` is, or -1.
  [[nodiscard]] int indexOf(const QObject* widget) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void makeCurrent(int index);
  // Where a navigation key moves the focus from `from`; -1 for another key.
  [[nodiscard]] int target(int from, int key) const;
  [[nodiscard]] int rowsPerPage(int from) const;

  MakeRow make_;
  std::vector<QPointer<QWidget>> rows_; // null where not made yet
  int current_ = 0;
};

} // namespace components
