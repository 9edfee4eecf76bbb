#include "components/text_field.h"

#include "components/field_box.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace components {
namespace {

constexpr int kLabelRoom = 8; // above the box, for the upper half of the floated label
constexpr int kDefaultWidth = 240;
constexpr int kMinWidth = 96;
constexpr qreal kPaddingX = 12;
constexpr qreal kNotchPadding = 4; // border left out on either side of the floated label
constexpr qreal kBorderWidth = 1;
constexpr qreal kLabelSize = 12;
constexpr qreal kFloatedLabelSize = 10;
constexpr qreal kFloatScale = kFloatedLabelSize / kLabelSize;
constexpr qreal kTextSize = 13;
constexpr int kTrailingInset = 6; // between the trailing view and the box's end
constexpr int kTrailingGap = 4;   // between the text and the trailing view
// QLineEdit keeps this much room before its text; the editor starts that much
// earlier so the text lines up with the resting label.
constexpr int kEditorInset = 2;
constexpr qreal kDisabledOpacity = 0.38;
constexpr int kBulletCodePoint = 0x2022;

QFont labelFont() {
  return theme::AppFonts::sans(kLabelSize);
}

qreal lerp(qreal from, qreal to, qreal t) {
  return from + (to - from) * t;
}

} // namespace

TextFieldGeometry textFieldGeometry(QRectF field, qreal floatProgress, QSizeF labelSize) {
  const qreal t = std::clamp(floatProgress, 0.0, 1.0);
  const qreal scale = lerp(1.0, kFloatScale, t);
  const QSizeF size = labelSize * scale;
  // Resting, the label is centred in the box; floated, on the top border's line.
  const qreal centreY = lerp(field.center().y(), field.top() + kBorderWidth / 2, t);
  const qreal left = field.left() + kPaddingX;
  return TextFieldGeometry{
      .label = QRectF(left, centreY - size.height() / 2, size.width(), size.height()),
      .labelScale = scale,
      .notchStart = left - kNotchPadding,
      .notchWidth = t * (labelSize.width() * kFloatScale + 2 * kNotchPadding),
  };
}

TextField::TextField(const QString& label, const QString& hint, QWidget* parent)
    : QWidget(parent), label_(label), hint_(hint), edit_(new QLineEdit(this)),
      motion_(new QVariantAnimation(this)) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::IBeamCursor);
  setFocusProxy(edit_);

  // The field paints its own box; the editor is bare text on top of it.
  edit_->setFrame(false);
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; "
                                      "padding: 0; lineedit-password-character: %1; }")
                           .arg(kBulletCodePoint));
  theme::AppTheme::setTextLook(edit_, theme::AppFonts::sans(kTextSize),
                               theme::color(theme::fixed::kText));
  edit_->installEventFilter(this);
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    floatLabel();
    emit textChanged(text);
  });

  motion_->setDuration(kFloatMs);
  motion_->setEasingCurve(QEasingCurve::OutCubic);
  connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toReal();
    updateHint();
    update();
  });
  updateHint();
}

QString TextField::text() const {
  return edit_->text();
}

void TextField::setText(const QString& text) {
  edit_->setText(text);
}

void TextField::setTrailing(QWidget* widget) {
  if (widget == trailing_) {
    return;
  }
  if (trailing_ != nullptr) {
    // Later, not now: the caller may be inside a signal of the old view.
    trailing_->hide();
    trailing_->deleteLater();
  }
  trailing_ = widget;
  if (trailing_ != nullptr) {
    trailing_->setParent(this);
    trailing_->show();
  }
  place();
  update();
}

void TextField::setObscured(bool obscured) {
  edit_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

bool TextField::isObscured() const {
  return edit_->echoMode() == QLineEdit::Password;
}

void TextField::setNumeric(bool numeric) {
  Qt::InputMethodHints hints = edit_->inputMethodHints();
  hints.setFlag(Qt::ImhPreferNumbers, numeric);
  edit_->setInputMethodHints(hints);
}

bool TextField::isNumeric() const {
  return edit_->inputMethodHints().testFlag(Qt::ImhPreferNumbers);
}

bool TextField::labelFloats() const {
  return focused_ || !edit_->text().isEmpty();
}

QRectF TextField::boxRect(QSize size) {
  return QRectF(0, kLabelRoom, size.width(), std::max(0, size.height() - kLabelRoom));
}

QSize TextField::sizeHint() const {
  return {kDefaultWidth, kHeight};
}

QSize TextField::minimumSizeHint() const {
  return {kMinWidth, kHeight};
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // The editor's own context menu takes the focus only for a moment; the field
    // stays as it was meanwhile.
    const auto* change = static_cast<QFocusEvent*>(event);
    if (change->gotFocus() || change->reason() != Qt::PopupFocusReason) {
      focused_ = event->type() == QEvent::FocusIn;
      floatLabel();
      update();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TextField::mousePressEvent(QMouseEvent* event) {
  // The padding and the label belong to the field too.
  edit_->setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

void TextField::resizeEvent(QResizeEvent* event) {
  place();
  QWidget::resizeEvent(event);
}

void TextField::floatLabel() {
  const qreal target = labelFloats() ? 1.0 : 0.0;
  updateHint();
  if (motion_->state() == QAbstractAnimation::Running && motion_->endValue().toReal() == target) {
    return;
  }
  motion_->stop();
  if (progress_ == target) {
    return;
  }
  if (!isVisible()) {
    // Nobody sees it travel; it is simply there when shown.
    progress_ = target;
    updateHint();
    update();
    return;
  }
  motion_->setStartValue(progress_);
  motion_->setEndValue(target);
  motion_->start();
}

void TextField::updateHint() {
  // The hint takes the resting label's place, so it waits until the label has left.
  const bool show = label_.isEmpty() || (labelFloats() && progress_ >= 1.0);
  edit_->setPlaceholderText(show ? hint_ : QString());
}

void TextField::place() {
  const QRectF box = boxRect(size());
  qreal textEnd = box.right() - kPaddingX;
  if (trailing_ != nullptr) {
    // A fixed-size view (an icon button, say) may hint at less than it allows.
    const QSize wanted = trailing_->sizeHint()
                             .expandedTo(trailing_->minimumSize())
                             .boundedTo(trailing_->maximumSize())
                             .boundedTo(box.size().toSize());
    const QRectF slot(box.right() - kTrailingInset - wanted.width(),
                      box.center().y() - wanted.height() / 2.0, wanted.width(), wanted.height());
    trailing_->setGeometry(slot.toRect());
    textEnd = slot.left() - kTrailingGap;
  }
  const qreal textStart = box.left() + kPaddingX - kEditorInset;
  edit_->setGeometry(QRectF(textStart, box.top() + kBorderWidth, std::max(0.0, textEnd - textStart),
                            box.height() - 2 * kBorderWidth)
                         .toRect());
}

QSizeF TextField::labelSize() const {
  const QFontMetricsF metrics(labelFont());
  const qreal room = std::max(0.0, static_cast<qreal>(edit_->width() - kEditorInset));
  return {std::min(metrics.horizontalAdvance(label_), room), metrics.height()};
}

void TextField::paintEvent(QPaintEvent* /*event*/) {
  const QRectF box = boxRect(size());
  const QSizeF labelBox = labelSize();
  const TextFieldGeometry geometry = textFieldGeometry(box, progress_, labelBox);

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF notch(geometry.notchStart, box.top() - 1, geometry.notchWidth, kBorderWidth + 2);
  paintFieldBox(painter, box, focused_, geometry.notchWidth > 0 ? notch : QRectF());

  if (label_.isEmpty()) {
    return;
  }
  const QFont font = labelFont();
  const QFontMetricsF metrics(font);
  const QString shown = metrics.horizontalAdvance(label_) > labelBox.width()
                            ? metrics.elidedText(label_, Qt::ElideRight, labelBox.width())
                            : label_;
  const QRgb muted = theme::AppTheme::current().colors.muted;
  painter.setPen(isEnabled() ? theme::color(muted) : theme::withOpacity(muted, kDisabledOpacity));
  painter.setFont(font);
  painter.translate(geometry.label.topLeft());
  painter.scale(geometry.labelScale, geometry.labelScale);
  painter.drawText(QRectF(QPointF(0, 0), labelBox), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

} // namespace components
