/*
 * Builds the dashboard page and then updates it in place. The constructor lays out a row of filter
 * chips, an Overview and a Cost panel of live KPI cards, and a Live Charts panel holding every
 * chart, table and list. The chips' arrows only report each step through the cycle callback and
 * change nothing themselves. setDashboard pushes a whole dashboard record into all these views,
 * and setClock updates the refresh label and the hourly chart's current hour. The trend chart's
 * now marker needs both the point count stored by setDashboard and the minute fraction stored by
 * setClock.
 */
#include "screens/dashboard/dashboard_content.h"

#include "components/charts/chart_card.h"
#include "components/charts/daily_completion_trend_chart.h"
#include "components/charts/event_type_chart.h"
#include "components/charts/hourly_activity_chart.h"
#include "components/charts/legend_dot.h"
#include "components/charts/model_retry_chart.h"
#include "components/charts/retry_trend_chart.h"
#include "components/charts/task_duration_histogram.h"
#include "components/charts/task_status_chart.h"
#include "components/charts/token_usage_chart.h"
#include "components/charts/tool_usage_chart.h"
#include "components/cursor_panel.h"
#include "components/flow_layout.h"
#include "components/icon_button.h"
#include "components/kpi_card.h"
#include "components/scroll_area.h"
#include "screens/dashboard/dashboard_figures.h"
#include "screens/dashboard/local_models_list.h"
#include "screens/dashboard/model_table.h"
#include "screens/dashboard/source_tool_rows.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace screens::dashboard {

namespace charts = components::charts;
using components::CursorPanel;
using components::LiveKpiCard;

namespace {

// Layout sizes in pixels. The chart heights set each chart card's fixed box height.
constexpr int kPagePadding = 20;
constexpr int kSectionGap = 16;
constexpr int kPanelPadding = 14;
constexpr int kCardWidth = 180;
constexpr int kCardGap = 12;
constexpr int kChipGap = 8;
constexpr int kChartGap = 12;
constexpr int kLegendGap = 16;
constexpr int kLegendTop = 6;
constexpr int kTrendHeight = 240;
constexpr int kChartHeight = 220;
constexpr int kRetryRatesHeight = 200;
constexpr int kRefreshedSize = 9;

constexpr int kChipLabelSize = 12;
constexpr int kChipButtonSize = 28;
constexpr int kChipIconSize = 16;
constexpr qreal kChipRadius = 8;
// A packed ARGB value, turned into the chip's fill through theme::color.
constexpr QRgb kChipFill = 0x52000000; // the dark box behind a chip

// A panel's body with the panel's inner padding around `content`.
QWidget* padded(QLayout* content) {
  // The body owns the column, and the column takes ownership of the content, so the whole subtree
  // goes with the panel.
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
  column->setSpacing(0);
  column->addLayout(content);
  return body;
}

QWidget* padded(QWidget* content) {
  // Wrapped in a margin-free column so that a widget gets exactly the same padding a layout does.
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(content);
  return padded(column);
}

// A chart above its centred legend.
QWidget* withLegend(QWidget* chart, std::initializer_list<std::pair<QRgb, QString>> entries) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kLegendTop);
  // Stretch 1 gives the chart all the height the legend leaves over.
  column->addWidget(chart, 1);
  auto* legend = new QHBoxLayout;
  legend->setSpacing(kLegendGap);
  // Stretches on both sides centre the legend dots.
  legend->addStretch(1);
  for (const auto& [color, label] : entries) {
    legend->addWidget(new charts::LegendDot(theme::color(color), label));
  }
  legend->addStretch(1);
  column->addLayout(legend);
  return box;
}

// Two views sharing a row equally.
QLayout* sideBySide(QWidget* left, QWidget* right) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kChartGap);
  // Equal stretch splits the width in half. Top alignment keeps the shorter view at its own height
  // instead of stretching it to match its neighbour.
  row->addWidget(left, 1, Qt::AlignTop);
  row->addWidget(right, 1, Qt::AlignTop);
  return row;
}

LiveKpiCard* makeLiveCard(const LiveKpiCard::Fields& fields) {
  auto* card = new LiveKpiCard(fields);
  // A fixed width lets the flow layout wrap the cards into even columns.
  card->setFixedWidth(kCardWidth);
  return card;
}

} // namespace

// A filter's current value between two arrows that step through its choices.
class DashboardContent::FilterChip final : public QWidget {
public:
  FilterChip(std::function<void()> onPrev, std::function<void()> onNext)
      : label_(new QLabel), prev_(arrow(u"chevron_left", std::move(onPrev))),
        next_(arrow(u"chevron_right", std::move(onNext))) {
    // The small margins keep the arrows inside the rounded border drawn in paintEvent.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(2);
    theme::AppTheme::setTextLook(label_, theme::AppFonts::sans(kChipLabelSize),
                                 theme::color(theme::fixed::kText));
    label_->setTextFormat(Qt::PlainText); // tool, model and agent names from the logs
    prev_->setObjectName(QStringLiteral("previous"));
    next_->setObjectName(QStringLiteral("next"));
    row->addWidget(prev_);
    row->addWidget(label_);
    row->addWidget(next_);
    // With a fixed policy the chip is exactly its size hint, so the flow layout packs it by the
    // length of its text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  void setLabel(const QString& text) {
    // Only a changed text triggers a relayout; updateGeometry tells the flow layout the chip's
    // size hint has moved.
    if (label_->text() != text) {
      label_->setText(text);
      updateGeometry();
    }
  }
  [[nodiscard]] QString label() const { return label_->text(); }
  // Any negative step gives the previous arrow; zero or a positive step gives the next one.
  [[nodiscard]] QPushButton* button(int step) const { return step < 0 ? prev_ : next_; }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::color(theme::AppTheme::current().colors.border), 1));
    painter.setBrush(theme::color(kChipFill));
    // The half-pixel inset puts the 1-pixel pen on pixel centres, so the border is sharp and lies
    // wholly inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius,
                            kChipRadius);
  }

private:
  QPushButton* arrow(QStringView glyph, std::function<void()> action) {
    QPushButton* button = components::iconButton(glyph, kChipIconSize, kChipButtonSize,
                                                 theme::color(theme::fixed::kSecondaryText));
    // The chip is the connection's context object, so the callback stops firing once the chip is
    // destroyed.
    QObject::connect(button, &QPushButton::clicked, this,
                     [action = std::move(action)] { action(); });
    return button;
  }

  QLabel* label_;
  QPushButton* prev_;
  QPushButton* next_;
};

DashboardContent::DashboardContent(CycleAction onCycle, const models::AgenticDashboard& initial,
                                   models::DashboardRange range, bool refreshing, QWidget* parent)
    : QWidget(parent), onCycle_(std::move(onCycle)) {
  setObjectName(QStringLiteral("DashboardContent"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
  column->setSpacing(kSectionGap);
  column->addWidget(buildChips());

  // Made before the Cost panel, which takes it as its extra card after the live ones.
  topModel_ = new components::KpiCard(QStringLiteral("Top model"), QStringLiteral("\u2014"));
  topModel_->setFixedWidth(kCardWidth);
  // The cards start with fields built from the initial record, so they show data before the first
  // update.
  column->addWidget(buildCardPanel(QStringLiteral("Overview"), overview_,
                                   overviewCardFields(initial, range, refreshing), nullptr));
  column->addWidget(buildCardPanel(QStringLiteral("Cost"), cost_,
                                   costCardFields(initial, range, refreshing), topModel_));
  column->addWidget(buildCharts());
  column->addStretch(1);
  // Charts show their first data at once; the cards already hold theirs.
  setDashboard(initial, range, refreshing);
}

QWidget* DashboardContent::buildChips() {
  auto* row = new QWidget;
  auto* flow = new components::FlowLayout(kChipGap, kChipGap, row);
  // Chip i stands for FilterChipKind i, so chips_, setChipLabels and chipLabel all index by the
  // kind's value.
  for (std::size_t i = 0; i < kFilterChips; ++i) {
    const auto kind = static_cast<FilterChipKind>(i);
    auto* chip =
        new FilterChip([this, kind] { onCycle_(kind, -1); }, [this, kind] { onCycle_(kind, +1); });
    chip->setObjectName(QStringLiteral("filterChip%1").arg(i));
    flow->addWidget(chip);
    chips_[i] = chip;
  }
  return row;
}

QWidget* DashboardContent::buildCardPanel(const QString& title, std::vector<LiveKpiCard*>& cards,
                                          const std::vector<LiveKpiCard::Fields>& fields,
                                          QWidget* extra) {
  auto* flow = new components::FlowLayout(kCardGap, kCardGap);
  for (const LiveKpiCard::Fields& card : fields) {
    // Cards are kept in the order of their fields. setDashboard matches later field lists to them
    // by index, so those lists must be at least as long.
    cards.push_back(makeLiveCard(card));
    flow->addWidget(cards.back());
  }
  if (extra != nullptr) {
    flow->addWidget(extra);
  }
  return new CursorPanel(title, padded(flow));
}

QWidget* DashboardContent::buildCharts() {
  // Every chart member is set here, before the constructor's first setDashboard call reaches it.
  trend_ = new charts::RetryTrendChart;
  toolUsage_ = new charts::ToolUsageChart;
  status_ = new charts::TaskStatusChart;
  eventTypes_ = new charts::EventTypeChart;
  tokens_ = new charts::TokenUsageChart;
  hourly_ = new charts::HourlyActivityChart;
  daily_ = new charts::DailyCompletionTrendChart;
  durations_ = new charts::TaskDurationHistogram;
  retryRates_ = new charts::ModelRetryChart;
  toolRows_ = new SourceToolRows;
  modelTable_ = new ModelTable;
  localList_ = new LocalModelsList;

  using charts::ChartCard;
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kChartGap);
  column->addWidget(new ChartCard(QStringLiteral("Retries & tasks over time"),
                                  withLegend(trend_, {{theme::chart::kAmber, tr("Retries")},
                                                      {theme::chart::kCyan, tr("Tasks")}}),
                                  kTrendHeight));
  column->addLayout(
      sideBySide(new ChartCard(QStringLiteral("Tasks by source tool"), toolUsage_, kChartHeight),
                 new ChartCard(QStringLiteral("Task status"), status_, kChartHeight)));
  column->addLayout(
      sideBySide(new ChartCard(QStringLiteral("Agentic event types"), eventTypes_, kChartHeight),
                 new ChartCard(QStringLiteral("Token usage by model"),
                               withLegend(tokens_, {{theme::chart::kSkyBlue, tr("Input")},
                                                    {theme::chart::kCyan, tr("Output")}}),
                               kChartHeight)));
  column->addLayout(
      sideBySide(new ChartCard(QStringLiteral("Events by hour of day"), hourly_, kChartHeight),
                 new ChartCard(QStringLiteral("Daily completion rate"),
                               withLegend(daily_, {{theme::chart::kGreen, tr("Completed")},
                                                   {theme::chart::kRed, tr("Abandoned")}}),
                               kChartHeight)));

  // Scrolls only sideways, so a wide model table scrolls horizontally while setDashboard fixes the
  // area's height.
  modelArea_ = components::transparentScrollArea(modelTable_, Qt::Horizontal);
  column->addLayout(sideBySide(new CursorPanel(QStringLiteral("By source tool"), padded(toolRows_)),
                               new CursorPanel(QStringLiteral("LLM models"), padded(modelArea_))));

  localPanel_ = new CursorPanel(QStringLiteral("Local LLMs"), padded(localList_));
  // Hidden until setDashboard finds local models in the record.
  localPanel_->hide();
  column->addWidget(localPanel_);
  column->addWidget(new ChartCard(QStringLiteral("Task duration"), durations_, kChartHeight));
  // A titled panel around a box of fixed height: what a chart card is.
  column->addWidget(
      new ChartCard(QStringLiteral("Model retry rates"), retryRates_, kRetryRatesHeight));

  refreshed_ = new QLabel;
  theme::AppTheme::setTextLook(refreshed_, theme::AppFonts::sans(kRefreshedSize),
                               theme::color(theme::fixed::kMuted));
  // The refresh label is handed to the Live Charts panel together with its padded body.
  return new CursorPanel(QStringLiteral("Live Charts"), padded(column), {refreshed_});
}

void DashboardContent::setChipLabels(const std::array<QString, kFilterChips>& labels) {
  for (std::size_t i = 0; i < kFilterChips; ++i) {
    // Index i labels the chip for FilterChipKind i.
    chips_[i]->setLabel(labels[i]);
  }
}

void DashboardContent::setDashboard(const models::AgenticDashboard& d, models::DashboardRange range,
                                    bool refreshing, bool runs) {
  const auto overview = overviewCardFields(d, range, refreshing);
  // Only as many fields are used as there are cards built.
  for (std::size_t i = 0; i < overview_.size(); ++i) {
    overview_[i]->setFields(overview[i]);
  }
  const auto cost = costCardFields(d, range, refreshing);
  for (std::size_t i = 0; i < cost_.size(); ++i) {
    cost_[i]->setFields(cost[i]);
  }
  // The top model is shown as plain text from topModelText, apart from the live cards' fields.
  topModel_->setValue(topModelText(d.byModel));

  // Stored so setClock can place the now marker without needing the record again.
  trendPoints_ = d.retryTrend.size();
  trend_->setPoints(d.retryTrend);
  updateTrendMarker();
  toolUsage_->setTools(d.byTool);
  status_->setCounts(d.activeCount, d.completedCount, d.abandonedCount);
  eventTypes_->setEventTypes(d.byEventType);
  tokens_->setModels(d.byModel);
  hourly_->setHours(d.hourlyActivity);
  daily_->setDays(d.dailyCompletionRate);
  toolRows_->setTools(d.byTool);
  modelTable_->setModels(d.byModel);
  // The area's height is the table's plus the horizontal bar's, so the bar sits under the last row
  // instead of covering it.
  modelArea_->setFixedHeight(modelTable_->height() +
                             modelArea_->horizontalScrollBar()->sizeHint().height());
  const LocalModels local = localModels(d.byModel);
  // Example: a record with no local models hides the panel; a record with any shows it and fills
  // the list.
  localPanel_->setVisible(!local.models.empty());
  localList_->setModels(local);
  durations_->setBuckets(d.durationDistribution);
  retryRates_->setRates(d.byModelRetryRate);
  // When runs is false, every card and chart is told its run has ended. status_ is not in the
  // axis-chart list, so it is finished on its own.
  if (!runs) {
    for (const auto* cards : {&overview_, &cost_}) {
      for (LiveKpiCard* card : *cards) {
        card->finishRun();
      }
    }
    for (charts::AxisChart* chart : std::initializer_list<charts::AxisChart*>{
             trend_, toolUsage_, eventTypes_, tokens_, hourly_, daily_, durations_, retryRates_}) {
      chart->finishRun();
    }
    status_->finishRun();
  }
}

void DashboardContent::setClock(const QDateTime& lastRefresh, double minuteFraction,
                                int currentHour) {
  // Example: a refresh at 14:03:07 shows "refreshed 14:03:07"; the date is dropped.
  refreshed_->setText(QStringLiteral("refreshed ") +
                      lastRefresh.time().toString(QStringLiteral("HH:mm:ss")));
  minuteFraction_ = minuteFraction;
  updateTrendMarker();
  hourly_->setCurrentHour(currentHour);
}

void DashboardContent::updateTrendMarker() {
  // Example: 24 points and a minute fraction of 0.5 put the marker at x = 23.5, halfway past the
  // last point. With no points there is no marker.
  trend_->setNowX(trendPoints_ == 0 ? std::nullopt
                                    : std::optional<double>(static_cast<double>(trendPoints_ - 1) +
                                                            minuteFraction_));
}

QString DashboardContent::chipLabel(FilterChipKind kind) const {
  // The kind's value indexes chips_ directly, in the same order as buildChips.
  return chips_[static_cast<std::size_t>(kind)]->label();
}

// The step follows FilterChip::button: a negative step gives the previous arrow.
QAbstractButton* DashboardContent::chipArrow(FilterChipKind kind, int step) const {
  return chips_[static_cast<std::size_t>(kind)]->button(step);
}

QString DashboardContent::refreshedText() const {
  return refreshed_->text();
}

} // namespace screens::dashboard
