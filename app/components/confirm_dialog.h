#pragma once

#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace components {

struct ConfirmDialogText {
  QString title;
  QString content;
  QString cancelLabel;
  QString confirmLabel;
  QRgb confirmColor;
};

// The card's width: what its texts would take on one line, kept between the
// minimum and the maximum, and narrower only when the window leaves less room.
[[nodiscard]] int confirmCardWidth(int naturalWidth, int windowWidth);

// A question laid over the whole window: a dimmed backdrop and a centred card
// with a title, the content and two text buttons at its bottom right. The
// answer comes once, as `answered` (a button) or `dismissed` (a click beside
// the card, or Escape); then the dialog closes and deletes itself.
class ConfirmDialog final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kMinWidth = 280;
  static constexpr int kMaxWidth = 400;
  static constexpr int kWindowMargin = 24; // the card keeps this far from the window's edges

  // Opens over `window` (a top-level widget) and returns it; it deletes itself once closed.
  static ConfirmDialog* open(QWidget* window, const ConfirmDialogText& text);

  [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }
  [[nodiscard]] QPushButton* confirmButton() const { return confirm_; }
  [[nodiscard]] QWidget* card() const { return card_; }
  [[nodiscard]] QLabel* titleLabel() const { return title_; }
  [[nodiscard]] QLabel* contentLabel() const { return content_; }

signals:
  // Cancel → false, the confirm button → true. Emitted once, then the dialog closes.
  void answered(bool yes);
  // A click outside the card or Escape: closed without an answer.
  void dismissed();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  ConfirmDialog(QWidget* window, const ConfirmDialogText& text);

  void place();
  // nullopt: dismissed without an answer.
  void finish(std::optional<bool> answer);

  QWidget* card_;
  QLabel* title_;
  QLabel* content_;
  QPushButton* cancel_;
  QPushButton* confirm_;
  int naturalWidth_ = 0;
  bool finished_ = false;
  QPointer<QWidget> focusBefore_;
};

} // namespace components
