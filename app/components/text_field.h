#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QLineEdit;
class QVariantAnimation;

namespace components {

// Where the label and the gap in the top border are for a given float progress
// (0 resting inside the field, 1 floated into the top border).
struct TextFieldGeometry {
  QRectF label;         // the label's box after scaling, in the field's coordinates
  qreal labelScale = 1; // the label's size relative to its resting size
  qreal notchStart = 0; // where the gap in the top border begins (x)
  qreal notchWidth = 0; // how wide the gap is; 0 while the label rests
};

// `field` is the outlined box; `labelSize` the label's text at its resting size.
[[nodiscard]] TextFieldGeometry textFieldGeometry(QRectF field, qreal floatProgress,
                                                  QSizeF labelSize);

// A dense, filled text field with an outline and a floating label: the label
// rests where the text would be while the field is empty and unfocused, and
// floats into a notch in the top border once it has focus or content. The hint
// shows only while the label floats over an empty field.
class TextField final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kHeight = 48;
  static constexpr int kFloatMs = 150;

  explicit TextField(const QString& label, const QString& hint = {}, QWidget* parent = nullptr);

  [[nodiscard]] QLineEdit* lineEdit() const { return edit_; }
  [[nodiscard]] QString text() const;
  void setText(const QString& text);
  [[nodiscard]] const QString& label() const { return label_; }
  [[nodiscard]] const QString& hint() const { return hint_; }
  // A view inside the field at its end (e.g. an icon button). The field takes
  // it over; an earlier one is deleted; nullptr removes it.
  void setTrailing(QWidget* widget);
  [[nodiscard]] QWidget* trailing() const { return trailing_; }
  // Hides the text behind "•" (U+2022) characters; the real text stays in text().
  void setObscured(bool obscured);
  [[nodiscard]] bool isObscured() const;
  // Asks for a numeric keyboard (input-method hints); any text may still be typed.
  void setNumeric(bool numeric);
  [[nodiscard]] bool isNumeric() const;
  // Whether the label is floated (focus or content).
  [[nodiscard]] bool labelFloats() const;
  // How far the label has travelled towards its floated place (0..1).
  [[nodiscard]] qreal floatProgress() const { return progress_; }
  // The outlined box inside a field of this size (room above it for the floated label).
  [[nodiscard]] static QRectF boxRect(QSize size);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

signals:
  void textChanged(const QString& text);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void floatLabel();
  void updateHint();
  void place();
  [[nodiscard]] QSizeF labelSize() const;

  QString label_;
  QString hint_;
  QLineEdit* edit_;
  QWidget* trailing_ = nullptr;
  QVariantAnimation* motion_;
  qreal progress_ = 0;
  bool focused_ = false;
};

} // namespace components
