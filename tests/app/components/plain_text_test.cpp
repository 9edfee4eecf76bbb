// Text that comes from outside (task titles from the logs, model and tool names
// from the manager, error texts that can hold a response body) shows exactly
// as typed in every label that shows it: never read as markup.

#include "components/cursor_status_item.h"
#include "components/cursor_title_bar.h"
#include "components/elided_label.h"
#include "components/kpi_card.h"
#include "components/loading_error.h"
#include "components/plain_tool_tip.h"
#include "services/api_exception.h"
#include "support/plain_text.h"
#include "theme/app_fonts.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using test_support::drawsAsPlainText;
using test_support::markupLikeTitles;

// The label among the widget's own that holds `text`, or none.
QLabel* labelShowing(QWidget& widget, const QString& text) {
  for (QLabel* label : widget.findChildren<QLabel*>()) {
    if (label->text() == text) {
      return label;
    }
  }
  return nullptr;
}

struct Place {
  const char* name;
  // Makes a widget that shows `text` somewhere among its labels, and the text
  // it is expected to show (the error view adds the status to the message).
  std::function<std::pair<std::unique_ptr<QWidget>, QString>(const QString&)> make;
};

const std::vector<Place>& places() {
  static const std::vector<Place> all{
      {"title bar subtitle",
       [](const QString& text) {
         return std::pair{std::unique_ptr<QWidget>(new components::CursorTitleBar(
                              QStringLiteral("Tasks"), text, nullptr)),
                          text};
       }},
      {"title bar title",
       [](const QString& text) {
         return std::pair{
             std::unique_ptr<QWidget>(new components::CursorTitleBar(text, std::nullopt, nullptr)),
             text};
       }},
      {"error view",
       [](const QString& text) {
         const auto error = std::make_exception_ptr(services::ApiException(502, text));
         return std::pair{std::unique_ptr<QWidget>(new components::LoadingError(error)),
                          QStringLiteral("ApiException(502): ") + text};
       }},
      {"KPI card value (the top model)",
       [](const QString& text) {
         return std::pair{
             std::unique_ptr<QWidget>(new components::KpiCard(QStringLiteral("Top model"), text)),
             text};
       }},
      {"status bar item",
       [](const QString& text) {
         return std::pair{std::unique_ptr<QWidget>(new components::CursorStatusItem(text)), text};
       }},
      {"elided label (list rows, tool and model names)",
       [](const QString& text) {
         auto holder = std::make_unique<QWidget>();
         auto* label = new components::ElidedLabel(holder.get());
         label->setFont(theme::AppFonts::sans(13));
         label->resize(900, 24);
         label->setFullText(text);
         return std::pair{std::move(holder), text};
       }},
  };
  return all;
}

TEST(PlainTextLabels, TheTableOfTitlesWouldBeMangledByALabelThatGuesses) {
  // Without this the table below could pass for labels that guess.
  int mangled = 0;
  for (const QString& title : markupLikeTitles()) {
    mangled += test_support::guessingWouldChange(title) ? 1 : 0;
  }
  EXPECT_GE(mangled, markupLikeTitles().size() - 1)
      << "at most one title of the table may look plain to a guessing label";
}

TEST(PlainTextLabels, EveryLabelThatShowsOutsideTextShowsItAsTyped) {
  for (const Place& place : places()) {
    for (const QString& title : markupLikeTitles()) {
      SCOPED_TRACE(std::string(place.name) + ": " + title.toStdString());
      auto [widget, expected] = place.make(title);
      widget->resize(std::max(widget->sizeHint().width(), 900), widget->sizeHint().height());
      widget->show();
      QLabel* label = labelShowing(*widget, expected);
      ASSERT_NE(label, nullptr) << "no label holds the text whole";
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_TRUE(drawsAsPlainText(*label)) << "drawn differently from the plain text";
    }
  }
}

// What a tooltip of `toolTip` shows, as Qt reads it (rich text when it looks
// like markup), and whether that reading holds an image.
struct ShownToolTip {
  QString text;
  bool hasImage = false;
};

ShownToolTip readAsQtDoes(const QString& toolTip) {
  QTextDocument document;
  if (Qt::mightBeRichText(toolTip)) {
    document.setHtml(toolTip);
  } else {
    document.setPlainText(toolTip);
  }
  ShownToolTip shown{document.toPlainText()};
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      shown.hasImage = shown.hasImage || it.fragment().charFormat().isImageFormat();
    }
  }
  return shown;
}

// The tooltip window Qt shows now, if any.
QLabel* shownToolTipLabel() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QStringLiteral("qtooltip_label") && widget->isVisible()) {
      return qobject_cast<QLabel*>(widget);
    }
  }
  return nullptr;
}

TEST(PlainToolTips, ACutLabelsTooltipShowsTheWholeTitleAsTyped) {
  QStringList titles = markupLikeTitles();
  titles << QStringLiteral("Refactor <div> into <section>")
         << QStringLiteral("<img src=\"/etc/hostname\"> two  spaces,\nand a second line");
  for (const QString& title : titles) {
    SCOPED_TRACE(title.toStdString());
    QWidget holder;
    auto* label = new components::ElidedLabel(&holder);
    label->setFont(theme::AppFonts::sans(13));
    label->resize(60, 24); // narrow: the title is cut
    label->setFullText(title);
    holder.show();
    ASSERT_NE(label->text(), title) << "the label should be cut";

    const ShownToolTip shown = readAsQtDoes(label->toolTip());
    EXPECT_EQ(shown.text.toStdString(), title.toStdString());
    EXPECT_FALSE(shown.hasImage) << "an <img> in a title loads nothing";

    // The tooltip Qt shows on hover holds that text.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(label, &hover);
    QLabel* tip = shownToolTipLabel();
    ASSERT_NE(tip, nullptr) << "no tooltip shown";
    EXPECT_EQ(readAsQtDoes(tip->text()).text.toStdString(), title.toStdString());
    QToolTip::hideText();
  }
}

TEST(PlainToolTips, AnUncutLabelHasNoTooltipAndEmptyTextGivesNone) {
  QWidget holder;
  auto* label = new components::ElidedLabel(&holder);
  label->resize(900, 24);
  label->setFullText(QStringLiteral("Refactor <div> into <section>"));
  EXPECT_TRUE(label->toolTip().isEmpty());
  EXPECT_TRUE(components::plainToolTip(QString()).isEmpty());
}

} // namespace
