/*
 * Builds the bar above a page: a title, then a separator and subtitle that are shown only
 * together, a stretch, and a status chip at the right end. The bar has a translucent fill and a
 * bottom hairline. The constructor adds the fixed widgets first and then calls setSubtitle and
 * setStatusChip, so later calls change the bar the same way.
 */
#include "components/cursor_title_bar.h"

#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace components {
namespace {

constexpr int kPaddingH = 16;
constexpr int kGap = 8;
constexpr qreal kFillOpacityDark = 0.6;
constexpr qreal kFillOpacityLight = 0.8;

} // namespace

CursorTitleBar::CursorTitleBar(const QString& title, std::optional<QString> subtitle,
                               QWidget* statusChip, QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), title_(new QLabel(title)),
      separator_(new QLabel(QStringLiteral("›"))), subtitle_(new QLabel) {
  const theme::ThemeData& theme = theme::AppTheme::current();
  setFixedHeight(kHeight);
  row_->setContentsMargins(kPaddingH, 0, kPaddingH, 1); // the bottom border
  row_->setSpacing(kGap);

  theme::AppTheme::setTextLook(title_, theme::AppFonts::sans(16, 700, -0.2),
                               theme::color(theme.colors.strongText));
  theme::AppTheme::setTextLook(separator_, theme::AppFonts::sans(12),
                               theme::color(theme::fixed::kMuted));
  theme::AppTheme::setTextLook(subtitle_, theme::AppFonts::mono(11),
                               theme::color(theme::fixed::kAccent));
  subtitle_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The subtitle is a task's title as the logs have it; neither is markup.
  title_->setTextFormat(Qt::PlainText);
  subtitle_->setTextFormat(Qt::PlainText);

  row_->addWidget(title_);
  row_->addWidget(separator_);
  row_->addWidget(subtitle_);
  row_->addStretch(1);
  setSubtitle(subtitle);
  setStatusChip(statusChip);
}

void CursorTitleBar::setTitle(const QString& title) {
  title_->setText(title);
}

void CursorTitleBar::setSubtitle(const std::optional<QString>& subtitle) {
  subtitle_->setText(subtitle.value_or(QString()));
  // With no subtitle, both the separator and the subtitle label are hidden.
  separator_->setVisible(subtitle.has_value());
  subtitle_->setVisible(subtitle.has_value());
}

void CursorTitleBar::setStatusChip(QWidget* chip) {
  // Passing the current chip again does nothing, so it is not deleted and added a second time.
  if (chip == chip_) {
    return;
  }
  delete chip_;
  chip_ = chip;
  if (chip_ != nullptr) {
    // Added after the stretch, so the chip sits at the right end; a null chip leaves the end
    // empty.
    row_->addWidget(chip_, 0, Qt::AlignVCenter);
  }
}

QString CursorTitleBar::title() const {
  return title_->text();
}

std::optional<QString> CursorTitleBar::subtitle() const {
  // Visibility, not the text, tells no subtitle apart from an empty one.
  if (subtitle_->isHidden()) {
    return std::nullopt;
  }
  return subtitle_->text();
}

void CursorTitleBar::paintEvent(QPaintEvent* /*event*/) {
  const theme::ThemeData& theme = theme::AppTheme::current();
  const qreal opacity =
      theme.brightness == theme::Brightness::Dark ? kFillOpacityDark : kFillOpacityLight;
  QPainter painter(this);
  painter.fillRect(rect(), theme::withOpacity(theme.colors.canvas, opacity));
  painter.fillRect(QRect(0, height() - 1, width(), 1), theme::color(theme.colors.border));
}

} // namespace components
