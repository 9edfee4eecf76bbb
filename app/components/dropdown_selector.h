#pragma once

#include <QComboBox>
#include <QRectF>
#include <QVariant>

namespace components {

// Where the drop-down arrow glyph sits inside a selector of these bounds.
[[nodiscard]] QRectF dropdownArrowRect(QRectF bounds);
// Where the current choice's text goes: after the padding, before the arrow.
[[nodiscard]] QRectF dropdownTextRect(QRectF bounds);

// A choice among a few values, drawn like the text fields (filled, outlined,
// accent outline while focused or open) with a Material arrow at its end; its
// list opens below it on the raised surface. The caller adds the choices with
// addItem(text, value).
class DropdownSelector final : public QComboBox {
  Q_OBJECT

public:
  static constexpr int kHeight = 40;

  explicit DropdownSelector(QWidget* parent = nullptr);

  // Selects the item whose value equals `value`. When none does, nothing
  // changes: no item is added and the current one stays, since a combo box can
  // only show one of its own items and an added one would become a choice.
  void setCurrentValue(const QVariant& value);
  // The current item's value; an invalid QVariant when there is no item.
  [[nodiscard]] QVariant currentValue() const;
  // Whether the list is showing.
  [[nodiscard]] bool isOpen() const;

  void showPopup() override;
  void hidePopup() override;

protected:
  void paintEvent(QPaintEvent* event) override;
  // A wheel turned over a selector that is not being used scrolls the page
  // around it instead of changing the choice by accident.
  void wheelEvent(QWheelEvent* event) override;
};

} // namespace components
