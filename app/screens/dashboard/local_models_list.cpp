/*
 * Shows a summary line with how many local models were seen and their token total, followed by one
 * row per model. setModels grows a pool of row widgets as needed and never deletes any; rows
 * beyond the current model count are hidden. rows() reads back only the rows that are not hidden,
 * and it reaches each row through its name label's parent widget.
 */
#include "screens/dashboard/local_models_list.h"

#include "components/elided_label.h"
#include "components/format.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace screens::dashboard {
namespace {

constexpr int kDetectedSize = 11;
constexpr int kTotalSize = 10;
constexpr int kNameSize = 12;
constexpr int kTokensSize = 10;
constexpr int kDotSize = 8;
constexpr int kGap = 8;
constexpr int kRowGap = 6;

// A fixed-size circle painted in the success colour; it marks each row.
class GreenDot final : public QWidget {
public:
  GreenDot() { setFixedSize(kDotSize, kDotSize); }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::color(theme::fixed::kSuccess));
    painter.drawEllipse(QRectF(rect()));
  }
};

} // namespace

LocalModelsList::LocalModelsList(QWidget* parent)
    : QWidget(parent), detected_(new QLabel), total_(new QLabel), rowsColumn_(new QVBoxLayout) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kGap + 2);
  auto* summary = new QHBoxLayout;
  summary->setSpacing(kGap + 4);
  theme::AppTheme::setTextLook(detected_, theme::AppFonts::sans(kDetectedSize),
                               theme::color(theme::fixed::kSuccess));
  theme::AppTheme::setTextLook(total_, theme::AppFonts::sans(kTotalSize),
                               theme::color(theme::fixed::kMuted));
  summary->addWidget(detected_);
  summary->addWidget(total_);
  summary->addStretch(1);
  column->addLayout(summary);
  rowsColumn_->setContentsMargins(0, 0, 0, 0);
  rowsColumn_->setSpacing(kRowGap);
  // Rows are added to rowsColumn_ later, so they always sit under the summary line.
  column->addLayout(rowsColumn_);
}

void LocalModelsList::setModels(const LocalModels& local) {
  detected_->setText(detectedText(local.models.size()));
  total_->setText(QStringLiteral("total tok: ") + components::fmtNum(local.tokens));
  // The pool only grows. When a shorter list arrives, the extra rows stay and the loop below hides
  // them.
  while (rows_.size() < local.models.size()) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kGap);
    auto* name = new components::ElidedLabel;
    auto* tokens = new QLabel;
    theme::AppTheme::setTextLook(name, theme::AppFonts::sans(kNameSize),
                                 theme::color(theme::fixed::kText));
    theme::AppTheme::setTextLook(tokens, theme::AppFonts::sans(kTokensSize),
                                 theme::color(theme::fixed::kSuccess));
    line->addWidget(new GreenDot, 0, Qt::AlignVCenter);
    line->addWidget(name, 1);
    line->addWidget(tokens, 0, Qt::AlignVCenter);
    rowsColumn_->addWidget(row);
    // The name label's parent is the row widget, because it was added to the row's own layout. The
    // loop below and rows() rely on this to reach the row.
    rows_.emplace_back(name, tokens);
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    QWidget* row = rows_[i].first->parentWidget();
    if (i >= local.models.size()) {
      row->hide();
      continue;
    }
    // The model name is given whole through setFullText, and rows() reads it back from there.
    rows_[i].first->setFullText(local.models[i].model);
    rows_[i].second->setText(QStringLiteral("tok=") +
                             components::fmtNum(totalTokens(local.models[i])));
    row->show();
  }
}

QString LocalModelsList::detectedLine() const {
  return detected_->text();
}

QString LocalModelsList::totalLine() const {
  return total_->text();
}

std::vector<std::pair<QString, QString>> LocalModelsList::rows() const {
  std::vector<std::pair<QString, QString>> shown;
  for (const auto& [name, tokens] : rows_) {
    // isHidden reports only an explicit hide, so the result does not depend on whether the list
    // itself is on screen.
    if (!name->parentWidget()->isHidden()) {
      shown.emplace_back(name->fullText(), tokens->text());
    }
  }
  return shown;
}

} // namespace screens::dashboard
