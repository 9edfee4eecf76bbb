/*
 * Tests the modal confirm dialog that ConfirmDialog::open lays over a parent window: its width
 * rule, how each way of closing it is reported, keyboard focus, and its rendered layout. The
 * fixture builds a real, active window with a focused text field behind the dialog, so both focus
 * return and stray key input can be observed. Each open() makes a fresh dialog and attaches signal
 * spies to its answered and dismissed signals. The dialog is held in a QPointer, so a test can see
 * it deleted once deferred deletions are flushed. A button answers true or false, while backdrop
 * clicks and Escape dismiss without an answer.
 */
#include "components/confirm_dialog.h"
#include "components/text_field.h"
#include "components/toggle_switch.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/colors.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using components::ConfirmDialog;
using components::ConfirmDialogText;
using test_support::blend;
using test_support::hex;
using test_support::near;

// Shared texts for the reset confirmation. The confirm button is tinted with the error colour.
ConfirmDialogText resetText() {
  return ConfirmDialogText{
      .title = "Reset settings?",
      .content = "The manager's address, the token and every preference go back to their "
                 "defaults. This cannot be undone.",
      .cancelLabel = "Cancel",
      .confirmLabel = "Reset",
      .confirmColor = theme::fixed::kError,
  };
}

// A window with something behind the dialog, shown and active.
class ConfirmDialogTest : public ::testing::Test {
protected:
  // The window is shown and waited on until active, so hasFocus checks behave as on screen. The
  // field's editor takes focus last, so the dialog has a focus to give back when it closes.
  void SetUp() override {
    window.resize(900, 700);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    // The field's text is compared later to check that Return and Enter pressed in the dialog did
    // not reach it.
    behind = new components::TextField("Manager address", "http://127.0.0.1:7420");
    behind->setText("http://127.0.0.1:7420");
    column->addWidget(behind);
    column->addWidget(new components::ToggleSwitch);
    column->addStretch(1);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    behind->lineEdit()->setFocus();
  }

  // Replaces any earlier dialog and spies, so each loop iteration starts from zero counts. The
  // spies attach only after open returns, so signals emitted during open are not counted.
  void open(const ConfirmDialogText& text = resetText()) {
    dialog = ConfirmDialog::open(&window, text);
    answers = std::make_unique<QSignalSpy>(dialog.data(), &ConfirmDialog::answered);
    dismissals = std::make_unique<QSignalSpy>(dialog.data(), &ConfirmDialog::dismissed);
  }

  // Whether the dialog is out of sight and, once its deferred deletion ran, gone.
  [[nodiscard]] bool closedAndGone() {
    // Null means the QPointer already saw the dialog deleted.
    if (dialog == nullptr) {
      return true;
    }
    if (dialog->isVisible()) {
      return false;
    }
    // Runs pending deleteLater requests, so the QPointer turns null if the dialog scheduled its
    // own deletion. A dialog that was only hidden stays non-null, and the check fails.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog == nullptr;
  }

  QWidget window;
  components::TextField* behind = nullptr;
  QPointer<ConfirmDialog> dialog;
  std::unique_ptr<QSignalSpy> answers;
  std::unique_ptr<QSignalSpy> dismissals;
};

// confirmCardWidth takes the texts' natural width and the window width. The cases show it clamps
// to kMinWidth..kMaxWidth, and that the window minus two kWindowMargin caps it further. For
// example, a 300-wide window gives 300 minus two margins, and a zero-wide window gives 0 even
// though that is below kMinWidth.
TEST(ConfirmDialogWidth, TextsDecideWithinTheLimitsAndTheWindowCanNarrowIt) {
  struct Case {
    int natural;
    int window;
    int width;
  };
  const std::vector<Case> cases{
      {100, 900, ConfirmDialog::kMinWidth},
      {350, 900, 350},
      {900, 900, ConfirmDialog::kMaxWidth},
      {900, 300, 300 - 2 * ConfirmDialog::kWindowMargin},
      {100, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(components::confirmCardWidth(c.natural, c.window), c.width)
        << c.natural << " in " << c.window;
  }
}

TEST_F(ConfirmDialogTest, EachButtonAnswersOnceAndCloses) {
  struct Case {
    const char* name;
    // A pointer to a member function, so one loop body can drive either button.
    QPushButton* (ConfirmDialog::*button)() const;
    bool answer;
  };
  for (const Case& c : {Case{"cancel", &ConfirmDialog::cancelButton, false},
                        Case{"confirm", &ConfirmDialog::confirmButton, true}}) {
    SCOPED_TRACE(c.name);
    open();
    QPushButton* button = (dialog->*c.button)();
    // Clicking the other button afterwards checks that neither button can answer a second time.
    QPushButton* otherButton =
        button == dialog->cancelButton() ? dialog->confirmButton() : dialog->cancelButton();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(answers->size(), 1);
    EXPECT_EQ(answers->at(0).at(0).toBool(), c.answer);
    EXPECT_EQ(dismissals->size(), 0);
    // Closing hides the dialog at once. Deletion is deferred and checked below.
    EXPECT_FALSE(dialog->isVisible());

    // Nothing more comes out of it before it is deleted.
    otherButton->click();
    button->click();
    EXPECT_EQ(answers->size(), 1);
    EXPECT_EQ(dismissals->size(), 0);
    EXPECT_TRUE(closedAndGone());
    EXPECT_TRUE(behind->lineEdit()->hasFocus()) << "focus goes back where it was";
  }
}

// Each way acts on the dialog widget itself, which covers the window. The two clicks land on its
// backdrop outside the card: one at (5, 5), one 10 pixels left of the card's vertical middle.
TEST_F(ConfirmDialogTest, AClickBesideTheCardOrEscapeDismisses) {
  using Action = void (*)(ConfirmDialog*);
  const std::vector<std::pair<const char*, Action>> ways{
      {"backdrop_above",
       [](ConfirmDialog* d) {
         QTest::mouseClick(d, Qt::LeftButton, {}, {5, 5});
       }},
      {"backdrop_beside",
       [](ConfirmDialog* d) {
         const QRect card = d->card()->geometry();
         QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(card.left() - 10, card.center().y()));
       }},
      {"escape", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
  };
  for (const auto& [name, act] : ways) {
    SCOPED_TRACE(name);
    // A fresh dialog per way, with spies reset by open().
    open();
    act(dialog);
    EXPECT_EQ(dismissals->size(), 1);
    EXPECT_EQ(answers->size(), 0);
    EXPECT_TRUE(closedAndGone());
  }
}

TEST_F(ConfirmDialogTest, ClicksOnTheCardAndEnterLeaveItOpen) {
  open();
  const QRect card = dialog->card()->geometry();
  // A click 12 pixels inside the card's corner, a click on the title, and both Return and Enter
  // must all be ignored. None may answer, dismiss, or type into the field behind.
  QTest::mouseClick(dialog, Qt::LeftButton, {}, card.topLeft() + QPoint(12, 12));
  QTest::mouseClick(dialog->titleLabel(), Qt::LeftButton);
  QTest::keyClick(dialog, Qt::Key_Return);
  QTest::keyClick(dialog, Qt::Key_Enter);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(answers->size(), 0);
  EXPECT_EQ(dismissals->size(), 0);
  EXPECT_EQ(behind->text(), "http://127.0.0.1:7420");
}

TEST_F(ConfirmDialogTest, TakesTheFocusAndTabGoesRoundItsButtons) {
  open();
  // The dialog itself holds focus on opening. Three Tabs then visit cancel, confirm and cancel
  // again, so focus wraps within the dialog and never reaches the window's own fields.
  EXPECT_TRUE(dialog->hasFocus());
  std::vector<QWidget*> visited;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(visited, (std::vector<QWidget*>{dialog->cancelButton(), dialog->confirmButton(),
                                            dialog->cancelButton()}));
  // Backtab from cancel wraps the other way, to confirm.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), dialog->confirmButton());
  // Escape from a focused button still dismisses.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(dismissals->size(), 1);
}

TEST_F(ConfirmDialogTest, CentredCardOverADimmedWindowFollowsItsSize) {
  open();
  // Allows one pixel either way for integer halving of odd sizes.
  const auto centred = [&] {
    const QRect card = dialog->card()->geometry();
    return std::abs(card.center().x() - window.width() / 2) <= 1 &&
           std::abs(card.center().y() - window.height() / 2) <= 1;
  };
  // The dialog covers the whole window, and its card is the visible box inside it.
  EXPECT_EQ(dialog->geometry(), window.rect());
  EXPECT_GE(dialog->card()->width(), ConfirmDialog::kMinWidth);
  EXPECT_LE(dialog->card()->width(), ConfirmDialog::kMaxWidth);
  EXPECT_TRUE(centred());
  EXPECT_EQ(dialog->titleLabel()->text(), "Reset settings?");
  EXPECT_EQ(dialog->cancelButton()->text(), "Cancel");
  EXPECT_EQ(dialog->confirmButton()->text(), "Reset");
  // The buttons sit at the bottom right, cancel first.
  const QRect card = dialog->card()->geometry();
  // The buttons are mapped into the dialog's coordinates, so they can be compared with the card's
  // geometry.
  const QRect confirm(dialog->confirmButton()->mapTo(dialog, QPoint()),
                      dialog->confirmButton()->size());
  const QRect cancel(dialog->cancelButton()->mapTo(dialog, QPoint()),
                     dialog->cancelButton()->size());
  // Cancel lies wholly left of confirm, confirm reaches past the card's middle, and both sit below
  // the top of the content label.
  EXPECT_LT(cancel.right(), confirm.left());
  EXPECT_GT(confirm.right(), card.center().x());
  EXPECT_GT(confirm.top(), dialog->contentLabel()->mapTo(dialog, QPoint()).y());

  const QImage image = test_support::render(window);
  test_support::saveForEyes(image, "confirm_dialog.png");
  // A corner pixel far from the card shows the backdrop colour blended over the canvas, that is,
  // the window dimmed behind the dialog.
  const QRgb backdrop = image.pixel(4, image.height() - 4);
  EXPECT_TRUE(near(backdrop, blend(theme::fixed::kBackdrop, theme::kDarkPalette.canvas)))
      << hex(backdrop).toStdString();
  // Sampled 8 pixels inside the card's left edge at its vertical middle, clear of the text.
  const QRgb cardFill = image.pixel(card.left() + 8, card.center().y());
  EXPECT_TRUE(near(cardFill, theme::fixed::kNoticeFill)) << hex(cardFill).toStdString();

  // Shrinking the window must resize the dialog to match (waited for, since it does not happen
  // synchronously). It must also narrow the card to what the window allows, while keeping it
  // centred.
  window.resize(320, 480);
  ASSERT_TRUE(test_support::waitUntil([&] { return dialog->geometry() == window.rect(); }));
  EXPECT_LE(dialog->card()->width(), 320 - 2 * ConfirmDialog::kWindowMargin);
  EXPECT_TRUE(centred());
  test_support::saveForEyes(test_support::render(window), "confirm_dialog_narrow.png");
  // The wrapped content still fits in the card.
  const QLabel* content = dialog->contentLabel();
  // The content label's bottom, mapped into card coordinates, must not pass the card's height, so
  // wrapping at the narrower width did not push text out of the card.
  EXPECT_LE(content->mapTo(dialog->card(), QPoint(0, content->height())).y(),
            dialog->card()->height());
}

} // namespace
