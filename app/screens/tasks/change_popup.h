#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace models {
struct TaskTimelineEvent;
}

namespace screens::tasks {

// Everything one timeline event carried: its type and time in a header, its
// summary, and every payload member as selectable text. Laid over the whole
// window as a modal card on a dimmed backdrop; a click beside the card, the
// close button or Escape closes it.
class ChangePopup final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kMaxWidth = 560;
  static constexpr int kMaxHeight = 500;
  // Values longer than this go into a framed box.
  static constexpr qsizetype kPlainLimit = 120;

  static ChangePopup* open(QWidget* window, const models::TaskTimelineEvent& event);

  struct Field {
    QString label; // as shown
    QString value;
    bool boxed = false;
  };
  [[nodiscard]] const std::vector<Field>& fields() const { return fields_; }
  // "No additional details available for this event." when shown, else empty.
  [[nodiscard]] QString emptyText() const { return emptyText_; }
  [[nodiscard]] QRgb headerFill() const { return headerFill_; }
  [[nodiscard]] QPushButton* closeButton() const { return close_; }
  [[nodiscard]] QWidget* card() const { return card_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  ChangePopup(const models::TaskTimelineEvent& event, QWidget* window);

  QWidget* header(const models::TaskTimelineEvent& event, QRgb accent);
  QWidget* body(const models::TaskTimelineEvent& event);
  void addField(QVBoxLayout* column, const QString& label, const QString& value,
                int boxHeightLimit);
  void place();
  void dismiss();

  std::vector<Field> fields_;
  QString emptyText_;
  QRgb headerFill_;
  QWidget* card_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* bodyContent_ = nullptr;
  QPushButton* close_ = nullptr;
};

} // namespace screens::tasks
