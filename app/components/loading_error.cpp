/*
 * Builds a centred failure panel as a vertical column: a stretch, the error icon, the error's text
 * from services::errorText, an optional filled Retry button, and a closing stretch. The button
 * exists only when a retry callback is given. text() reads back what the label shows.
 */
#include "components/loading_error.h"

#include "components/material_icon.h"
#include "services/error_text.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace components {
namespace {

constexpr int kIconSize = 40;
constexpr int kTextSize = 13;
constexpr int kGap = 12;
constexpr int kMaxTextWidth = 520;

} // namespace

LoadingError::LoadingError(const std::exception_ptr& error, std::function<void()> onRetry,
                           QWidget* parent)
    : QWidget(parent), text_(new QLabel(services::errorText(error))) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(kGap);
  // The equal stretches at both ends keep the icon, text and button together in the vertical
  // middle of whatever height the panel gets.
  column->addStretch(1);
  column->addWidget(new MaterialIcon(QStringLiteral("error_outline"), kIconSize,
                                     theme::color(theme::fixed::kError)),
                    0, Qt::AlignHCenter);

  // The text can hold a response body: show it as it is, never as markup.
  text_->setTextFormat(Qt::PlainText);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  // A long message wraps within this width instead of running across a wide area.
  text_->setMaximumWidth(kMaxTextWidth);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  theme::AppTheme::setTextLook(text_, theme::AppFonts::sans(kTextSize),
                               theme::color(theme::fixed::kMuted));
  column->addWidget(text_, 0, Qt::AlignHCenter);

  if (onRetry) {
    retry_ = new QPushButton(QStringLiteral("Retry"));
    retry_->setProperty("variant", "filled");
    retry_->setCursor(Qt::PointingHandCursor);
    // The callback is moved into the lambda, so a copy of it lives on with the connection. An
    // empty callback never reaches this point, and retry_ stays null.
    connect(retry_, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });
    column->addWidget(retry_, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
}

QString LoadingError::text() const {
  return text_->text();
}

} // namespace components
