/*
 * Builds a glass panel whose child widget holds a fixed-height header above the optional body. The
 * header shows the upper-cased title as plain text, a stretch, and then the actions in the order
 * given. A hairline is painted along the header's bottom edge.
 */
#include "components/cursor_panel.h"

#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace components {
namespace {

constexpr int kHeaderPaddingH = 14;
constexpr int kActionGap = 6;
constexpr int kTitleSize = 11;
constexpr int kTitleWeight = 600;
constexpr qreal kTitleSpacing = 0.5;

// The header row with its hairline bottom border.
class PanelHeader final : public QWidget {
public:
  PanelHeader() { setFixedHeight(CursorPanel::kHeaderHeight); }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     theme::color(theme::AppTheme::current().colors.border));
  }
};

} // namespace

CursorPanel::CursorPanel(const QString& title, QWidget* body, QList<QWidget*> actions,
                         QWidget* parent)
    : theme::GlassPanel(theme::AppTheme::glassDecoration(theme::AppTheme::current().brightness),
                        new QWidget, {}, parent),
      title_(new QLabel(title.toUpper())), body_(body) {
  const theme::ThemeData& theme = theme::AppTheme::current();

  auto* header = new PanelHeader;
  auto* headerRow = new QHBoxLayout(header);
  // The bottom margin of 1 keeps the row clear of the hairline that PanelHeader paints.
  headerRow->setContentsMargins(kHeaderPaddingH, 0, kHeaderPaddingH, 1);
  headerRow->setSpacing(kActionGap);
  theme::AppTheme::setTextLook(title_,
                               theme::AppFonts::sans(kTitleSize, kTitleWeight, kTitleSpacing),
                               theme::color(theme.colors.accent));
  // Plain text, so a title containing markup is shown as written.
  title_->setTextFormat(Qt::PlainText);
  headerRow->addWidget(title_);
  headerRow->addStretch(1);
  for (QWidget* action : actions) {
    headerRow->addWidget(action);
  }

  // The column goes onto the empty widget handed to GlassPanel in the initializer list, reached
  // here through child().
  auto* column = new QVBoxLayout(child());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header);
  if (body_ != nullptr) {
    column->addWidget(body_, 1);
  }
}

// Returns the upper-cased form, not the title that was passed in.
QString CursorPanel::headerText() const {
  return title_->text();
}

} // namespace components
