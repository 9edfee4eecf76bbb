/*
 * Lays out the danger-zone text and a red reset button, with a spinner placed in a layout inside
 * the button. The button's enabled flag is the only record of a running reset: setResetting flips
 * it together with the label and the spinner, and isResetting reads it back. Clicks are passed on
 * as resetClicked, and the widget performs no reset itself.
 */
#include "screens/settings/danger_zone.h"

#include "components/plain_label.h"
#include "components/progress_spinner.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace screens::settings {
namespace {

constexpr int kPadding = 16;
constexpr int kTextGap = 4;
constexpr int kButtonGap = 14;
constexpr int kButtonHeight = 40;
constexpr int kSpinnerSize = 18;
constexpr qreal kTitleSize = 13;
constexpr int kTitleWeight = 600;
constexpr qreal kTextSize = 12;
constexpr qreal kButtonOpacity = 0.2; // red at 20 % behind the red label

// Kept in one place so that setResetting(false) restores the same text the constructor set.
const QString kResetLabel = QStringLiteral("Reset Database");

} // namespace

DangerZone::DangerZone(QWidget* parent)
    : QWidget(parent), reset_(new QPushButton(kResetLabel)),
      spinner_(new components::ProgressSpinner(kSpinnerSize)) {
  setObjectName(QStringLiteral("dangerZone"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(kTextGap);
  column->addWidget(components::plainLabel(QStringLiteral("Reset SQLite Database"),
                                           theme::AppFonts::sans(kTitleSize, kTitleWeight),
                                           theme::color(theme::fixed::kText), true));
  column->addWidget(components::plainLabel(
      QStringLiteral("Delete all data and restart the backend from scratch."),
      theme::AppFonts::sans(kTextSize), theme::color(theme::fixed::kMuted), true));
  // The layout already puts kTextGap between items, so adding the difference gives kButtonGap in
  // all: 4 + 10 = 14 pixels above the button.
  column->addSpacing(kButtonGap - kTextGap);

  // The same colours enabled or not: while disabled it shows the spinner.
  const QString red = theme::AppTheme::css(theme::fixed::kError);
  const QString fill =
      theme::AppTheme::css(theme::withOpacity(theme::fixed::kError, kButtonOpacity));
  reset_->setObjectName(QStringLiteral("resetDatabase"));
  reset_->setCursor(Qt::PointingHandCursor);
  reset_->setFixedHeight(kButtonHeight);
  // %1 appears in both rules and takes the fill, %2 takes the red text colour, and %3 takes the
  // control radius.
  reset_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                     " font-size: 13px; font-weight: 600; }"
                     "QPushButton:disabled { background: %1; color: %2; }")
          .arg(fill, red)
          .arg(theme::metrics::kControlRadius));
  auto* inside = new QHBoxLayout(reset_);
  inside->setContentsMargins(0, 0, 0, 0);
  // Centred in the button's own layout, the spinner shows over the button once its text is
  // cleared.
  inside->addWidget(spinner_, 0, Qt::AlignCenter);
  spinner_->hide();
  column->addWidget(reset_);
  connect(reset_, &QPushButton::clicked, this, &DangerZone::resetClicked);
}

void DangerZone::setResetting(bool resetting) {
  reset_->setEnabled(!resetting);
  // The text is emptied while resetting, so only the spinner shows on the button.
  reset_->setText(resetting ? QString() : kResetLabel);
  spinner_->setVisible(resetting);
}

bool DangerZone::isResetting() const {
  return !reset_->isEnabled();
}

} // namespace screens::settings
