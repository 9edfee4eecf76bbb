/*
 * Builds the fixed-width navigation rail: a header with the rounded logo and two name lines, a
 * scrolling column of SidebarNavItem entries, and a Refresh button at the bottom. Each entry calls
 * onSelect with its own index, and setPageIndex later moves the selected look between entries. The
 * constructor also sets the tab order by hand. paintEvent draws the translucent fill and the
 * one-pixel right border in the space the layout's margin keeps free.
 */
#include "components/cursor_activity_bar.h"

#include "components/material_icon.h"
#include "components/sidebar_nav_item.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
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
constexpr int kFooterPadding = 12;
constexpr int kRefreshIconSize = 16;
constexpr const char* kLogoAsset = ":/assets/quillmark-logo.png";
constexpr QRgb kSubtitleColor = theme::fixed::kMuted;

// Returns a kLogoSize-square pixmap at the given device pixel ratio; when the asset fails to load
// it stays fully transparent.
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
  // Centres the overflow in logical units. Example: at ratio 2, a 200 by 100 image scales to 144
  // by 72 pixels, so x = (72 - 144) / 4 = -18 and an equal strip is cropped at each side.
  const QPointF origin((kLogoSize * dpr - scaled.width()) / (2 * dpr),
                       (kLogoSize * dpr - scaled.height()) / (2 * dpr));
  // The ratio is set on a copy so drawPixmap draws it at logical size, matching the clip path's
  // logical coordinates.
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
    // Each lambda keeps its own copy of onSelect and the index; a null onSelect makes the click do
    // nothing.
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
  // The list follows the scroll area's width, and the rail's width is fixed, so only vertical
  // scrolling is needed.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the entries, not to their list
  // Both are transparent so the rail's own fill from paintEvent shows through.
  scroll->viewport()->setAutoFillBackground(false);
  list->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  refresh_ = new QPushButton(QStringLiteral("Refresh"));
  refresh_->setProperty("variant", "outlined");
  refresh_->setCursor(Qt::PointingHandCursor);
  // The icon is rendered once, at the device pixel ratio the bar has at construction.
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

  // Tab goes down the rail, then to Refresh. (Handing the list to its scroll
  // area moved the entries to the end of the window's focus chain.)
  QWidget* previous = nullptr;
  // Chains entry i to entry i + 1, then the last entry to Refresh; with no items nothing is
  // chained.
  for (QWidget* entry : std::as_const(entries_)) {
    if (previous != nullptr) {
      QWidget::setTabOrder(previous, entry);
    }
    previous = entry;
  }
  if (previous != nullptr) {
    QWidget::setTabOrder(previous, refresh_);
  }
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
  // The name column takes the row's spare width.
  row->addLayout(names, 1);
  return header;
}

void CursorActivityBar::setPageIndex(int pageIndex) {
  // Only the entry whose index equals pageIndex looks selected; an index outside the list leaves
  // none selected. The cast holds because entries_ only ever receives SidebarNavItem widgets.
  pageIndex_ = pageIndex;
  for (int i = 0; i < entries_.size(); ++i) {
    static_cast<SidebarNavItem*>(entries_[i])->setSelected(i == pageIndex_);
  }
}

QWidget* CursorActivityBar::entry(int index) const {
  // Any out-of-range index, negative ones included, gives nullptr.
  return index >= 0 && index < entries_.size() ? entries_[index] : nullptr;
}

void CursorActivityBar::paintEvent(QPaintEvent* /*event*/) {
  const theme::Palette& colors = theme::AppTheme::current().colors;
  QPainter painter(this);
  painter.fillRect(rect(), color(colors.glassFill));
  // Paints into the one-pixel column that the layout's right margin keeps free.
  painter.fillRect(QRect(width() - 1, 0, 1, height()), color(colors.border));
}

} // namespace components
