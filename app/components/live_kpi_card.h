#pragma once

#include "components/number_run.h"

#include <QPainterPath>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace theme {
class PulsingDot;
}

namespace components {

// A live headline figure: label with a "LIVE" badge, the value that runs to
// each new number, and the change against the previous period. The parent
// updates it with setFields; the running animation survives those updates.
class LiveKpiCard final : public QWidget {
public:
  static constexpr int kRunMs = 600;

  struct Fields {
    QString label;
    double value = 0;
    std::optional<double> previous;           // none: no comparison row
    std::function<QString(double)> formatter; // when set, replaces the built-in format
    QString suffix;                           // after the built-in formats
    int decimals = 0;                         // 0 selects the compact format
    QString deltaLabel;                       // e.g. "vs prev 24h"
    bool refreshing = false;                  // the data behind the card is being fetched
  };

  explicit LiveKpiCard(Fields fields, QWidget* parent = nullptr);

  void setFields(Fields fields);
  // Ends a run at once on the number it runs to (for new data of another
  // kind, such as other filters, which appears without a run).
  void finishRun();
  [[nodiscard]] const Fields& fields() const { return fields_; }

  // The text for a number, by the formatter or the built-in format.
  [[nodiscard]] static QString format(const Fields& fields, double x);

  [[nodiscard]] double shownNumber() const { return shown_; }
  [[nodiscard]] bool isRunning() const;
  [[nodiscard]] QString labelText() const;
  [[nodiscard]] QString valueText() const;
  [[nodiscard]] bool deltaShown() const;
  [[nodiscard]] QString arrowText() const;
  [[nodiscard]] QString deltaText() const;
  [[nodiscard]] QColor deltaColor() const;
  [[nodiscard]] theme::PulsingDot* dot() const { return dot_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  // The accent band along the top, made once per size: the pulsing dot on
  // the card repaints the card's area under it several times a second.
  QPainterPath accentBand_;
  QSize accentBandSize_;
  void showNumber(double x);
  void applyDelta();

  Fields fields_;
  NumberRun run_;
  double shown_;
  QVariantAnimation* animation_;
  QLabel* label_;
  QLabel* value_;
  QWidget* deltaRow_; // painted: arrow, change, comparison words
  theme::PulsingDot* dot_;
};

} // namespace components
