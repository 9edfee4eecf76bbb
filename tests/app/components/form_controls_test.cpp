/*
 * Tests the form controls (the floating-label text field, the toggle switch and the dropdown
 * selector), both through their pure geometry functions and as live widgets in a real, active
 * window. The geometry tests call textFieldGeometry and toggleSwitchGeometry with progress from 0
 * to 1 and check the label, notch and thumb positions. The widget tests move focus, type, click
 * and scroll, then wait for animations to settle, reading floatProgress or progress, before
 * sampling rendered pixels. Expected colours come from the dark palette, with translucent fills
 * blended over whatever lies behind them. Form supplies the window, and its show() must come after
 * every add() because it appends the trailing stretch.
 */
#include "components/dropdown_selector.h"
#include "components/icon_button.h"
#include "components/text_field.h"
#include "components/toggle_switch.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/colors.h"
#include "theme/theme_data.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using components::DropdownSelector;
using components::TextField;
using components::ToggleSwitch;
using test_support::blend;
using test_support::hex;
using test_support::near;
using test_support::render;
using test_support::waitUntil;

// All expected colours in this file are read from the dark palette.
const theme::Palette& colors = theme::kDarkPalette;

// Controls in a column of a real, active window, so focus behaves as on screen.
class Form {
public:
  // Lays out a 360 by 320 window with 16-pixel margins and spacing. Controls are added later
  // through add().
  Form() {
    window_.resize(360, 320);
    column_ = new QVBoxLayout(&window_);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(16);
  }

  // Returns the control it was given, so a test can add it and keep a typed pointer in one line.
  // The layout makes the window its parent.
  template <typename Control> Control* add(Control* control) {
    column_->addWidget(control);
    return control;
  }

  // Adds the trailing stretch, so call it once, after the last add(). Returns false if the window
  // never became active, which tests assert on because their focus checks depend on it.
  [[nodiscard]] bool show() {
    column_->addStretch(1);
    window_.show();
    window_.activateWindow();
    return QTest::qWaitForWindowActive(&window_);
  }

  // The whole window, as it shows on screen.
  [[nodiscard]] QImage render() { return test_support::render(window_); }

private:
  QWidget window_;
  // Kept so add() can append controls. It belongs to window_, which it was constructed on.
  QVBoxLayout* column_;
};

// ---- the text field -------------------------------------------------------

TEST(FormControlsTextFieldGeometry, LabelRestsInsideAndFloatsIntoANotchAtTheStart) {
  struct Case {
    QRectF field;
    QSizeF label;
  };
  // Two fields with different sizes and offsets, so the checks hold relative to the field's own
  // rectangle rather than to the origin.
  const std::vector<Case> cases{
      {QRectF(0, 8, 240, 40), QSizeF(60, 15)},
      {QRectF(20, 30, 400, 56), QSizeF(140, 18)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.width());
    // Progress 0 is the resting label, 1 the floated label, and 0.5 half-way between them.
    const auto resting = components::textFieldGeometry(c.field, 0, c.label);
    const auto half = components::textFieldGeometry(c.field, 0.5, c.label);
    const auto floated = components::textFieldGeometry(c.field, 1, c.label);

    // Resting: full size, centred where the text goes, the border unbroken.
    EXPECT_EQ(resting.label.size(), c.label);
    EXPECT_DOUBLE_EQ(resting.label.center().y(), c.field.center().y());
    EXPECT_GT(resting.label.left(), c.field.left());
    EXPECT_DOUBLE_EQ(resting.notchWidth, 0);

    // Floated: smaller, astride the top border, at the same start, in a gap
    // cut clear of the rounded corner.
    EXPECT_LT(floated.labelScale, 1);
    EXPECT_LT(floated.label.width(), c.label.width());
    EXPECT_NEAR(floated.label.center().y(), c.field.top(), 1);
    EXPECT_DOUBLE_EQ(floated.label.left(), resting.label.left());
    EXPECT_LT(floated.notchStart, floated.label.left());
    EXPECT_GT(floated.notchStart + floated.notchWidth, floated.label.right());
    // The notch starts at least a control radius in from the field's left, so it never cuts into
    // the rounded corner.
    EXPECT_GE(floated.notchStart, c.field.left() + theme::metrics::kControlRadius);

    // Half-way, everything is between the two.
    EXPECT_LT(half.label.center().y(), resting.label.center().y());
    EXPECT_GT(half.label.center().y(), floated.label.center().y());
    EXPECT_GT(half.notchWidth, 0);
    EXPECT_LT(half.notchWidth, floated.notchWidth);

    // Progress outside 0..1 goes no further.
    EXPECT_EQ(components::textFieldGeometry(c.field, -1, c.label).label, resting.label);
    EXPECT_EQ(components::textFieldGeometry(c.field, 2, c.label).label, floated.label);
  }
}

TEST(FormControlsTextField, LabelFloatsOnFocusAndOnContentAndRestsOtherwise) {
  Form form;
  auto* field = form.add(new TextField("Port", "8080"));
  auto* other = form.add(new TextField("Host"));
  ASSERT_TRUE(form.show());
  // Uses exact equality, so it waits for the float animation to finish, not merely to pass the
  // value.
  const auto settled = [&](qreal progress) {
    return waitUntil([&] { return field->floatProgress() == progress; });
  };
  // The window gave its first field the focus; start from the other one.
  other->lineEdit()->setFocus();
  ASSERT_TRUE(settled(0));
  EXPECT_FALSE(field->labelFloats());
  EXPECT_TRUE(field->lineEdit()->placeholderText().isEmpty()) << "the resting label is there";

  // labelFloats turns true as soon as focus arrives, ahead of the animation, which settled() then
  // waits for.
  field->lineEdit()->setFocus();
  EXPECT_TRUE(field->labelFloats());
  ASSERT_TRUE(settled(1));
  // The constructor's second argument appears as the placeholder only once the label has risen, so
  // at rest the two texts are not drawn in the same spot.
  EXPECT_EQ(field->lineEdit()->placeholderText(), "8080") << "the hint once the label is up";
  test_support::saveForEyes(render(*field), "text_field_focused_empty.png");

  other->lineEdit()->setFocus();
  EXPECT_FALSE(field->labelFloats());
  ASSERT_TRUE(settled(0));
  EXPECT_TRUE(field->lineEdit()->placeholderText().isEmpty());
  test_support::saveForEyes(render(*field), "text_field_unfocused_empty.png");

  // Content keeps it up without focus; clearing it brings it down again.
  QSignalSpy changes(field, &TextField::textChanged);
  field->setText("9000");
  EXPECT_TRUE(field->labelFloats());
  ASSERT_TRUE(settled(1));
  test_support::saveForEyes(render(*field), "text_field_unfocused_filled.png");
  field->setText({});
  EXPECT_FALSE(field->labelFloats());
  ASSERT_TRUE(settled(0));

  // Typing reports every change.
  field->lineEdit()->setFocus();
  QTest::keyClicks(field->lineEdit(), "80");
  EXPECT_EQ(field->text(), "80");
  ASSERT_EQ(changes.size(), 4);
  EXPECT_EQ(changes.at(3).at(0).toString(), "80");

  // The editor's context menu takes the focus for a moment only: the field stays focused.
  field->setText({});
  // A focus-out with Qt::PopupFocusReason, as sent when the editor's context menu opens, must
  // leave the label up even with empty text. A real focus move to the other field then drops it.
  QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(field->lineEdit(), &toMenu);
  EXPECT_TRUE(field->labelFloats());
  other->lineEdit()->setFocus();
  EXPECT_FALSE(field->labelFloats());
}

// Text set before the field was ever shown puts the label up with no animation, so progress is
// already 1.
TEST(FormControlsTextField, AHiddenFieldIsAlreadyFloatedWhenShown) {
  TextField field("Port");
  field.setText("8080");
  EXPECT_TRUE(field.labelFloats());
  EXPECT_EQ(field.floatProgress(), 1.0);
}

TEST(FormControlsTextField, ObscuredTextShowsOnlyBulletsAndTheEyeButtonRevealsIt) {
  Form form;
  auto* field = form.add(new TextField("Token"));
  // An icon button used as the field's trailing widget. Clicking it flips obscuring on and off.
  QPushButton* eye =
      components::iconButton(u"visibility", 20, 32, theme::color(theme::fixed::kSecondaryText));
  field->setTrailing(eye);
  QObject::connect(eye, &QPushButton::clicked, field,
                   [field] { field->setObscured(!field->isObscured()); });
  field->setObscured(true);
  field->setText("s3cret-token");
  ASSERT_TRUE(form.show());
  test_support::saveForEyes(render(*field), "text_field_obscured.png");

  // Twelve U+2022 bullets, one per character of the 12-character token.
  const QString bullets(12, QChar(0x2022));
  EXPECT_EQ(field->lineEdit()->displayText(), bullets);
  EXPECT_EQ(field->text(), "s3cret-token");

  // The eye sits at the end, inside the box, after the text.
  EXPECT_EQ(eye->parentWidget(), field);
  // The eye must start right of the editor and end inside the field, so the editor leaves room for
  // it within the box.
  EXPECT_GT(eye->geometry().left(), field->lineEdit()->geometry().right());
  EXPECT_LE(eye->geometry().right(), field->width() - 1);

  QTest::mouseClick(eye, Qt::LeftButton);
  EXPECT_FALSE(field->isObscured());
  EXPECT_EQ(field->lineEdit()->displayText(), "s3cret-token");
  QTest::mouseClick(eye, Qt::LeftButton);
  EXPECT_EQ(field->lineEdit()->displayText(), bullets);
  EXPECT_EQ(field->text(), "s3cret-token");
}

TEST(FormControlsTextField, NumericAsksForNumbersWithoutRefusingText) {
  TextField field("Port");
  // Numeric only sets the ImhPreferNumbers hint for input methods. Letters are still accepted, as
  // "80a" shows.
  field.setNumeric(true);
  EXPECT_TRUE(field.lineEdit()->inputMethodHints().testFlag(Qt::ImhPreferNumbers));
  field.lineEdit()->setFocus();
  QTest::keyClicks(field.lineEdit(), "80a");
  EXPECT_EQ(field.text(), "80a");
  field.setNumeric(false);
  EXPECT_FALSE(field.lineEdit()->inputMethodHints().testFlag(Qt::ImhPreferNumbers));
}

TEST(FormControlsTextField, BorderTurnsAccentWhileFocused) {
  Form form;
  auto* field = form.add(new TextField("Host", "localhost"));
  auto* other = form.add(new TextField("Port"));
  ASSERT_TRUE(form.show());
  // The border is sampled at x 0 at the box's vertical middle, away from the top border where the
  // notch is cut.
  const QRectF box = TextField::boxRect(field->size());
  const QPoint leftEdge(0, static_cast<int>(box.center().y()));

  struct Case {
    const char* name;
    bool focused;
  };
  for (const Case& c : {Case{"focused", true}, Case{"unfocused", false}}) {
    SCOPED_TRACE(c.name);
    (c.focused ? field : other)->lineEdit()->setFocus();
    // Waits for the label animation to finish in either direction before sampling.
    ASSERT_TRUE(waitUntil([&] { return field->floatProgress() == (c.focused ? 1.0 : 0.0); }));
    const QImage image = render(*field);
    test_support::saveForEyes(image, QStringLiteral("text_field_border_%1.png").arg(c.name));
    // Above the box and clear of the label: what the field is painted over.
    const QRgb behind = image.pixel(2, 1);
    // Unfocused, the translucent border shows over the translucent input fill, which in turn shows
    // over whatever lies behind the field, hence the two blends. Focused, the accent is expected
    // as is.
    const QRgb expected =
        c.focused ? colors.accent : blend(colors.border, blend(colors.inputFill, behind));
    const QRgb seen = image.pixel(leftEdge);
    EXPECT_TRUE(near(seen, expected))
        << hex(seen).toStdString() << " vs " << hex(expected).toStdString();
  }
}

// ---- the switch -----------------------------------------------------------

TEST(FormControlsToggleSwitchGeometry, ThumbTravelsFromStartToEndAndGrows) {
  for (const QRectF bounds : {QRectF(0, 0, 52, 32), QRectF(10, 5, 90, 50)}) {
    SCOPED_TRACE(bounds.width());
    // The track keeps a fixed kWidth by kHeight size, centred in whatever bounds are given, so the
    // 90 by 50 bounds check that it does not stretch.
    const auto off = components::toggleSwitchGeometry(bounds, 0);
    const auto on = components::toggleSwitchGeometry(bounds, 1);
    EXPECT_EQ(off.track.size(), QSizeF(ToggleSwitch::kWidth, ToggleSwitch::kHeight));
    EXPECT_EQ(off.track.center(), bounds.center());
    EXPECT_EQ(on.track, off.track);
    const qreal endRadius = off.track.height() / 2;

    // Off: small, in the start's round end. On: bigger, in the far end's.
    EXPECT_DOUBLE_EQ(off.thumb.center().x(), off.track.left() + endRadius);
    EXPECT_DOUBLE_EQ(on.thumb.center().x(), on.track.right() - endRadius);
    EXPECT_GT(on.thumb.width(), off.thumb.width());

    // Stepping progress by 0.1 must move the thumb strictly rightwards while keeping it round,
    // vertically centred and inside the track.
    qreal lastX = -1;
    for (int step = 0; step <= 10; ++step) {
      const auto g = components::toggleSwitchGeometry(bounds, step / 10.0);
      EXPECT_GT(g.thumb.center().x(), lastX) << step;
      lastX = g.thumb.center().x();
      EXPECT_DOUBLE_EQ(g.thumb.center().y(), g.track.center().y()) << step;
      EXPECT_DOUBLE_EQ(g.thumb.width(), g.thumb.height()) << step;
      EXPECT_TRUE(g.track.contains(g.thumb)) << step;
    }
  }
}

TEST(FormControlsToggleSwitch, ClickAndSpaceToggle) {
  using Action = void (*)(ToggleSwitch&);
  const std::vector<std::pair<const char*, Action>> ways{
      {"click", [](ToggleSwitch& s) { QTest::mouseClick(&s, Qt::LeftButton); }},
      {"space", [](ToggleSwitch& s) { QTest::keyClick(&s, Qt::Key_Space); }},
  };
  for (const auto& [name, act] : ways) {
    SCOPED_TRACE(name);
    ToggleSwitch toggle;
    toggle.show();
    // The switch asks for 52 by 32 and shows a pointing-hand cursor.
    EXPECT_EQ(toggle.sizeHint(), QSize(52, 32));
    EXPECT_EQ(toggle.cursor().shape(), Qt::PointingHandCursor);
    // Two actions must emit toggled twice: true first, then false.
    QSignalSpy toggled(&toggle, &ToggleSwitch::toggled);
    act(toggle);
    EXPECT_TRUE(toggle.isChecked());
    act(toggle);
    EXPECT_FALSE(toggle.isChecked());
    ASSERT_EQ(toggled.size(), 2);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_FALSE(toggled.at(1).at(0).toBool());
  }
}

TEST(FormControlsToggleSwitch, ThumbIsAccentWhenOnAndMutedWhenOff) {
  struct Case {
    const char* name;
    bool on;
    QRgb thumb;
  };
  for (const Case& c : {Case{"on", true, colors.accent}, Case{"off", false, colors.muted}}) {
    SCOPED_TRACE(c.name);
    ToggleSwitch toggle;
    // Starts in the opposite state before showing, so the change below happens on a visible
    // widget.
    toggle.setChecked(!c.on);
    toggle.show();
    toggle.setChecked(c.on); // shown, so it slides
    ASSERT_TRUE(waitUntil([&] { return toggle.progress() == (c.on ? 1.0 : 0.0); }));
    const QImage image = render(toggle);
    test_support::saveForEyes(image, QStringLiteral("toggle_switch_%1.png").arg(c.name));
    const auto geometry =
        components::toggleSwitchGeometry(QRectF(toggle.rect()), toggle.progress());
    // The thumb's centre is computed from toggleSwitchGeometry at the settled progress.
    const QRgb seen = image.pixel(geometry.thumb.center().toPoint());
    EXPECT_TRUE(near(seen, c.thumb)) << hex(seen).toStdString();
  }
}

TEST(FormControlsToggleSwitch, AHaloShowsForKeyboardFocusButNotAfterAClick) {
  Form form;
  auto* before = form.add(new TextField("Name"));
  auto* toggle = form.add(new ToggleSwitch);
  ASSERT_TRUE(form.show());
  // The thumb position in the off state, which the switch is in both times it is sampled.
  const auto thumb = components::toggleSwitchGeometry(QRectF(toggle->rect()), 0).thumb;
  // Just past the thumb's end, inside the track.
  const QPoint nearThumb =
      toggle->geometry().topLeft() +
      QPoint(static_cast<int>(thumb.right()) + 2, static_cast<int>(thumb.center().y()));
  // The colour expected at that point when no halo is drawn.
  const QRgb plain = colors.surface;

  before->lineEdit()->setFocus();
  // Tab from the field moves focus by keyboard, which must draw a halo that changes the sampled
  // pixel.
  QTest::keyClick(before->lineEdit(), Qt::Key_Tab);
  ASSERT_TRUE(toggle->hasFocus());
  QImage image = form.render();
  test_support::saveForEyes(image, "toggle_switch_keyboard_focus.png");
  QRgb seen = image.pixel(nearThumb);
  EXPECT_FALSE(near(seen, plain)) << hex(seen).toStdString();

  // Second round: focus arrives by mouse instead. The two clicks end with the switch off, so the
  // thumb is back where nearThumb was measured.
  before->lineEdit()->setFocus();
  QTest::mouseClick(toggle, Qt::LeftButton);
  QTest::mouseClick(toggle, Qt::LeftButton); // off again, focused by the mouse
  ASSERT_TRUE(toggle->hasFocus());
  ASSERT_TRUE(waitUntil([&] { return toggle->progress() == 0.0; }));
  // Clears hover, so the only remaining cause of a change at that pixel would be a focus halo.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(toggle, &leave);
  image = form.render();
  test_support::saveForEyes(image, "toggle_switch_clicked.png");
  seen = image.pixel(nearThumb);
  EXPECT_TRUE(near(seen, plain)) << hex(seen).toStdString();
}

// ---- the selector ---------------------------------------------------------

void addThemes(DropdownSelector& selector) {
  // Item data differ from the item texts, and one item holds an int, so matching by value can be
  // told apart from matching by text.
  selector.addItem("System", "system");
  selector.addItem("Light", "light");
  selector.addItem("Dark", "dark");
  selector.addItem("Every 30 s", 30);
}

TEST(FormControlsDropdownSelector, CurrentValueSelectsTheMatchingItemOrChangesNothing) {
  DropdownSelector empty;
  EXPECT_FALSE(empty.currentValue().isValid());

  struct Case {
    QVariant value;
    int index; // the index afterwards, starting from "Light"
  };
  // Every case starts at index 1 ("Light"). A value that matches no item's data, including an
  // invalid QVariant, leaves that index unchanged.
  const std::vector<Case> cases{
      {"dark", 2},     {"system", 0}, {30, 3}, {"Dark", 1}, // texts are not values
      {"sepia", 1},                                         // no such value
      {QVariant(), 1},                                      // nothing at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString());
    DropdownSelector selector;
    addThemes(selector);
    selector.setCurrentIndex(1);
    selector.setCurrentValue(c.value);
    EXPECT_EQ(selector.currentIndex(), c.index);
    EXPECT_EQ(selector.currentValue(), selector.itemData(c.index));
    EXPECT_EQ(selector.count(), 4) << "never adds a choice";
  }
}

TEST(FormControlsDropdownSelector, WheelOverItWhileUnfocusedGoesToThePage) {
  DropdownSelector selector;
  addThemes(selector);
  selector.setCurrentIndex(1);
  // One downward wheel notch (-120) sent to an unfocused selector must be left unaccepted, so it
  // goes on to the scrolling page, and the selection must not move.
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&selector, &wheel);
  EXPECT_FALSE(wheel.isAccepted());
  EXPECT_EQ(selector.currentIndex(), 1);
}

TEST(FormControlsDropdownSelector, FilledOutlinedBoxAndAListOnTheSurface) {
  Form form;
  auto* name = form.add(new TextField("Name"));
  auto* selector = form.add(new DropdownSelector);
  addThemes(*selector);
  selector->setCurrentValue("dark");
  ASSERT_TRUE(form.show());
  EXPECT_EQ(selector->height(), DropdownSelector::kHeight);
  const QPoint origin = selector->geometry().topLeft();
  const QPoint leftEdge = origin + QPoint(0, selector->height() / 2);

  struct Case {
    const char* name;
    QWidget* focus;
    QRgb border;
  };
  // The box fill is the translucent input fill over the canvas. The unfocused border is blended
  // over that fill, while the focused border is the plain accent.
  const QRgb fill = blend(colors.inputFill, colors.canvas);
  for (const Case& c : {Case{"unfocused", name, blend(colors.border, fill)},
                        Case{"focused", selector, colors.accent}}) {
    SCOPED_TRACE(c.name);
    c.focus->setFocus();
    // Waits for the text field's label animation, so the frame is steady. The empty Name field
    // floats only while it holds focus.
    ASSERT_TRUE(waitUntil([&] { return name->floatProgress() == (c.focus == name ? 1.0 : 0.0); }));
    const QImage image = form.render();
    test_support::saveForEyes(image, QStringLiteral("dropdown_selector_%1.png").arg(c.name));
    EXPECT_TRUE(near(image.pixel(leftEdge), c.border)) << hex(image.pixel(leftEdge)).toStdString();
    const QPoint inside = origin + QPoint(selector->width() / 2, selector->height() / 2);
    EXPECT_TRUE(near(image.pixel(inside), fill)) << hex(image.pixel(inside)).toStdString();
    // The arrow is drawn: its area holds more than the fill.
    const QRect arrow =
        components::dropdownArrowRect(QRectF(selector->rect())).toRect().translated(origin);
    // The arrow area counts as drawn if any pixel in it differs from the fill by more than a
    // tolerance of 20.
    bool drawn = false;
    for (int x = arrow.left(); x <= arrow.right() && !drawn; ++x) {
      for (int y = arrow.top(); y <= arrow.bottom() && !drawn; ++y) {
        drawn = !near(image.pixel(x, y), fill, 20);
      }
    }
    EXPECT_TRUE(drawn);
  }

  selector->showPopup();
  // The popup is the top-level window holding the list view, so it is grabbed on its own rather
  // than through the form.
  QWidget* popup = selector->view()->window();
  ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }));
  const QImage list = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
  test_support::saveForEyes(list, "dropdown_selector_popup.png");
  // Samples 4 pixels in from each row's top-right corner, mapped from viewport to popup
  // coordinates, clear of the item text.
  const auto probe = [&](int row) {
    const QRect item = selector->view()->visualRect(selector->model()->index(row, 0));
    return list.pixel(selector->view()->viewport()->mapTo(popup, item.topRight() + QPoint(-4, 4)));
  };
  EXPECT_TRUE(near(probe(0), colors.surface)) << hex(probe(0)).toStdString();
  // Row 2 ("Dark") is the current value and shows the accent fill blended over the surface. Row 0
  // shows the plain surface.
  const QRgb chosen = blend(theme::fixed::kAccentFill, colors.surface);
  EXPECT_TRUE(near(probe(2), chosen)) << hex(probe(2)).toStdString();
  selector->hidePopup();
}

} // namespace
