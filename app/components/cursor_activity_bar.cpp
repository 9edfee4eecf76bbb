#include "components/cursor_activity_bar.h"

#include "components/material_icon.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace components {
namespace {

using theme::color;

constexpr int kLogoSize = 36;
constexpr int kLogoRadius = 10;
constexpr int kHeaderPadding = 16;
constexpr int kHeaderGap = 10;
constexpr int kListPaddingH = 10;
constexpr int kEntrySpacing = 4;
constexpr int kEntryHeight = 38;
constexpr int kEntryPaddingH = 14;
constexpr int kEntryIconSize = 18;
constexpr int kEntryGap = 12;
constexpr int kFooterPadding = 12;
constexpr int kRefreshIconSize = 16;
constexpr const char* kLogoAsset = ":/assets/quillmark-logo.png";
constexpr QRgb kSubtitleColor = theme::fixed::kMuted;

struct EntryLook {
  QColor fill;
  QColor border; // invalid: none
  QColor content;
};

EntryLook entryLook(bool selected, bool hovered, const theme::Palette& colors) {
  if (selected) {
    return {color(theme::fixed::kAccentFill), color(theme::fixed::kAccentBorder),
            color(colors.accent)};
  }
  if (hovered) {
    return {color(theme::fixed::kNavHoverFill), QColor(), color(colors.text)};
  }
  return {Qt::transparent, QColor(), color(colors.secondaryText)};
}

// One entry of the rail; it remembers whether the pointer is over it.
class SidebarNavItem final : public QWidget {
public:
  SidebarNavItem(CursorNavItem item, bool selected, std::function<void()> onTap)
      : item_(std::move(item)), selected_(selected), onTap_(std::move(onTap)) {
    setFixedHeight(kEntryHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(item_.label);
  }

  void setSelected(bool selected) {
    if (selected_ != selected) {
      selected_ = selected;
      update();
    }
  }

protected:
  void enterEvent(QEnterEvent* event) override {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
  }

  void leaveEvent(QEvent* event) override {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onTap_) {
      onTap_();
    }
  }

  void paintEvent(QPaintEvent* /*event*/) override {
    const theme::ThemeData& theme = theme::AppTheme::current();
    const EntryLook look = entryLook(selected_, hovered_, theme.colors);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Fully rounded ends, whatever the height.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = shape.height() / 2;
    painter.setPen(look.border.isValid() ? QPen(look.border, 1) : QPen(Qt::NoPen));
    painter.setBrush(look.fill);
    painter.drawRoundedRect(shape, radius, radius);

    painter.setPen(look.content);
    const QRectF iconBox(kEntryPaddingH, (height() - kEntryIconSize) / 2.0, kEntryIconSize,
                         kEntryIconSize);
    painter.setFont(theme::AppFonts::icons(kEntryIconSize));
    painter.drawText(iconBox, Qt::AlignCenter,
                     theme::MaterialIcons::glyph(selected_ ? item_.selectedIcon : item_.icon));

    const qreal textLeft = iconBox.right() + kEntryGap;
    const QRectF textBox(textLeft, 0, width() - textLeft - kEntryPaddingH, height());
    painter.setFont(theme::AppFonts::sans(13, 500));
    const QString label =
        painter.fontMetrics().elidedText(item_.label, Qt::ElideRight, qFloor(textBox.width()));
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, label);
  }

private:
  CursorNavItem item_;
  bool selected_;
  bool hovered_ = false;
  std::function<void()> onTap_;
};

QPixmap roundedLogo(qreal dpr) {
  const QPixmap source(QString::fromLatin1(kLogoAsset));
  QPixmap result(QSize(kLogoSize, kLogoSize) * dpr);
  result.setDevicePixelRatio(dpr);
  result.fill(Qt::transparent);
  if (source.isNull()) {
    return result;
  }
  // Scale to cover the square, then clip to the rounded corners.
  const QPixmap scaled = source.scaled(QSize(kLogoSize, kLogoSize) * dpr,
                                       Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QPainter painter(&result);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, kLogoSize, kLogoSize), kLogoRadius, kLogoRadius);
  painter.setClipPath(clip);
  const QPointF origin((kLogoSize * dpr - scaled.width()) / (2 * dpr),
                       (kLogoSize * dpr - scaled.height()) / (2 * dpr));
  QPixmap logical = scaled;
  logical.setDevicePixelRatio(dpr);
  painter.drawPixmap(origin, logical);
  return result;
}

} // namespace

CursorActivityBar::CursorActivityBar(int pageIndex, QList<CursorNavItem> items,
                                     std::function<void(int)> onSelect,
                                     std::function<void()> onRefresh, QWidget* parent)
    : QWidget(parent), pageIndex_(pageIndex), items_(std::move(items)) {
  setFixedWidth(kWidth);
  const theme::ThemeData& theme = theme::AppTheme::current();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 1, 0); // the right border
  column->setSpacing(0);
  column->addWidget(buildHeader());

  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(kListPaddingH, 0, kListPaddingH, 0);
  listLayout->setSpacing(kEntrySpacing);
  for (int i = 0; i < items_.size(); ++i) {
    auto* entry = new SidebarNavItem(items_[i], i == pageIndex_, [onSelect, i] {
      if (onSelect) {
        onSelect(i);
      }
    });
    entries_ << entry;
    listLayout->addWidget(entry);
  }
  listLayout->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  list->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  refresh_ = new QPushButton(QStringLiteral("Refresh"));
  refresh_->setProperty("variant", "outlined");
  refresh_->setCursor(Qt::PointingHandCursor);
  refresh_->setIcon(theme::MaterialIcons::pixmap(
      u"refresh", kRefreshIconSize, color(theme.colors.secondaryText), devicePixelRatioF()));
  refresh_->setIconSize(QSize(kRefreshIconSize, kRefreshIconSize));
  refresh_->setStyleSheet(
      QStringLiteral("color: %1;").arg(theme::AppTheme::css(theme.colors.secondaryText)));
  connect(refresh_, &QPushButton::clicked, this, [onRefresh] {
    if (onRefresh) {
      onRefresh();
    }
  });
  auto* footer = new QVBoxLayout;
  footer->setContentsMargins(kFooterPadding, kFooterPadding, kFooterPadding, kFooterPadding);
  footer->addWidget(refresh_);
  column->addLayout(footer);
}

QWidget* CursorActivityBar::buildHeader() {
  const theme::ThemeData& theme = theme::AppTheme::current();
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding);
  row->setSpacing(kHeaderGap);

  auto* logo = new QLabel;
  logo->setFixedSize(kLogoSize, kLogoSize);
  logo->setPixmap(roundedLogo(devicePixelRatioF()));
  row->addWidget(logo);

  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  auto* product = new QLabel(QStringLiteral("Quillmark Lite"));
  theme::AppTheme::setTextLook(product, theme::AppFonts::sans(15, 700, -0.3),
                               color(theme.colors.strongText));
  auto* tagline = new QLabel(QStringLiteral("Performance Monitoring"));
  theme::AppTheme::setTextLook(tagline, theme::AppFonts::sans(10), color(kSubtitleColor));
  names->addWidget(product);
  names->addWidget(tagline);
  row->addLayout(names, 1);
  return header;
}

void CursorActivityBar::setPageIndex(int pageIndex) {
  pageIndex_ = pageIndex;
  for (int i = 0; i < entries_.size(); ++i) {
    static_cast<SidebarNavItem*>(entries_[i])->setSelected(i == pageIndex_);
  }
}

QWidget* CursorActivityBar::entry(int index) const {
  return index >= 0 && index < entries_.size() ? entries_[index] : nullptr;
}

void CursorActivityBar::paintEvent(QPaintEvent* /*event*/) {
  const theme::Palette& colors = theme::AppTheme::current().colors;
  QPainter painter(this);
  painter.fillRect(rect(), color(colors.glassFill));
  painter.fillRect(QRect(width() - 1, 0, 1, height()), color(colors.border));
}

} // namespace components
