/*
 * Checks the application's look end to end: the installed palette and default font, a filled
 * button and emoji labels measured pixel by pixel, bundled font registration and icon-name lookup,
 * the pulsing dot's animation, its pausing while unseen and its partial repaints, the geometry of
 * the mesh background glows, the gaussian blur, and the nine-piece shadow compared with a
 * whole-image blur. Most checks render into a QImage and compare pixels with test_support::near
 * tolerances, not exact colours. Several tests wait on the event loop with waitUntil or spinFor,
 * because the dot is driven by a shared PulseClock. The palette test reads the live QApplication,
 * so it expects the theme to be installed before the tests run.
 */
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "theme/mesh_background.h"
#include "theme/pulse_clock.h"
#include "theme/pulsing_dot.h"
#include "theme/shadow_painter.h"

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::near;

// Reads the application's palette and font as they are, so it passes only if the theme was applied
// to the QApplication beforehand.
TEST(Theme, ApplicationShowsTheDarkPalette) {
  const QPalette palette = QApplication::palette();
  EXPECT_EQ(palette.color(QPalette::Window).rgba(), theme::kDarkPalette.canvas);
  EXPECT_EQ(palette.color(QPalette::Text).rgba(), theme::kDarkPalette.text);
  EXPECT_EQ(palette.color(QPalette::Highlight).rgba(), theme::kDarkPalette.accent);
  EXPECT_EQ(QApplication::font().family(), theme::AppFonts::kSans);
}

TEST(Theme, FilledButtonHasNearBlackLabelOnTheAccent) {
  QPushButton button("Retry");
  button.setProperty("variant", "filled");
  button.resize(120, 36);
  button.show();
  const QImage image = test_support::render(button);

  // Samples the fill six pixels in from the left edge at mid-height, with a tolerance of 2.
  EXPECT_TRUE(near(image.pixel(6, 18), theme::kDarkPalette.accent, 2))
      << test_support::hex(image.pixel(6, 18)).toStdString();
  int labelPixels = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The tolerance of 24 is wider here because antialiased label edges blend into the accent;
      // more than 20 close pixels must be found.
      labelPixels += near(image.pixel(x, y), theme::kDarkPalette.onAccent, 24) ? 1 : 0;
    }
  }
  EXPECT_GT(labelPixels, 20) << "the label is drawn in the on-accent colour";
}

TEST(Theme, BundledFontsAreRegistered) {
  for (const QString& family :
       {theme::AppFonts::kSans, theme::AppFonts::kMono, theme::AppFonts::kIcons}) {
    // QFontInfo reports the family actually matched, so an unregistered family would resolve to a
    // fallback name and fail.
    EXPECT_TRUE(QFontInfo(QFont(family)).family() == family) << family.toStdString();
  }
}

TEST(Theme, EmojiInTheBundledFacesAreDrawnInColour) {
  if (!theme::AppFonts::hasEmojiFace()) {
    GTEST_SKIP() << "the colour emoji face is not installed (scripts/bootstrap installs it)";
  }
  struct Face {
    const char* name;
    QFont font;
  };
  const std::vector<Face> faces{
      {"sans", theme::AppFonts::sans(20)},
      {"sans bold", theme::AppFonts::sans(20, 700)},
      {"mono (the title bar's subtitle)", theme::AppFonts::mono(20)},
  };
  // Each on its own: left to the system's fallback order, some emoji (the
  // grinning face) land in a face that draws them in black and white.
  const std::vector<const char*> emoji{"\U0001F680", "\U0001F600", "\U0001F389"};
  for (const Face& face : faces) {
    for (const char* glyph : emoji) {
      SCOPED_TRACE(std::string(face.name) + " " + glyph);
      // White text on black: anything coloured comes from the emoji face.
      QLabel label(QStringLiteral("Ship it ") + QString::fromUtf8(glyph));
      // Plain text keeps the label from interpreting its content as rich text.
      label.setTextFormat(Qt::PlainText);
      theme::AppTheme::setTextLook(&label, face.font, Qt::white);
      label.adjustSize();
      QImage image(label.size(), QImage::Format_RGB32);
      // A black background with white text keeps every non-emoji pixel grey, with a saturation of
      // zero.
      image.fill(Qt::black);
      label.render(&image);
      int coloured = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QColor c = QColor::fromRgb(image.pixel(x, y));
          // Only pixels that are both strongly saturated and bright count; grey antialiasing
          // around the white text has no saturation.
          coloured += c.hsvSaturation() > 120 && c.value() > 80 ? 1 : 0;
        }
      }
      EXPECT_GT(coloured, 40) << "the emoji shows as a colour glyph, not a box or a mono glyph";
    }
  }
}

TEST(MaterialIconsTest, NamesResolveToGlyphsOfTheBundledFont) {
  const QFontMetrics metrics(theme::AppFonts::icons(20));
  for (const char* name : {"refresh", "error_outline", "chevron_right", "insert_chart", "link",
                           "settings", "extension", "smart_toy"}) {
    const QString glyph = theme::MaterialIcons::glyph(QString::fromLatin1(name));
    // Each known name must map to exactly one code point.
    ASSERT_EQ(glyph.toUcs4().size(), 1) << name;
    EXPECT_TRUE(metrics.inFontUcs4(glyph.toUcs4().front())) << name;
  }
  // Pins one name to a fixed code point, so the name table is checked directly and not only
  // against the font.
  EXPECT_EQ(theme::MaterialIcons::glyph(u"refresh").toUcs4().front(), 0xE5D5u);
  // An unknown name gives an empty string, not a placeholder glyph.
  EXPECT_TRUE(theme::MaterialIcons::glyph(u"no_such_icon").isEmpty());
}

TEST(PulsingDotTest, DefaultsToSizeSixAndPulsesUpAndBack) {
  std::unique_ptr<theme::PulsingDot> dot(theme::AppTheme::animatedDot(Qt::green));
  EXPECT_EQ(dot->dotSize(), 6);
  dot->show();
  EXPECT_TRUE(dot->isPulsing());
  // At scale 1.6 a six-pixel dot spans 9.6 pixels, so the widget must be at least that wide.
  EXPECT_GE(dot->width(), 6 * 1.6) << "room for the largest scale";

  // Out to nearly 1.6 times, then back towards 1.0: it runs both ways.
  ASSERT_TRUE(
      test_support::waitUntil([&] { return dot->scale() > 1.55; }, std::chrono::seconds(3)));
  // Together with the wait above, the scale must first rise past 1.55 and then fall below 1.05
  // within three seconds each.
  ASSERT_TRUE(
      test_support::waitUntil([&] { return dot->scale() < 1.05; }, std::chrono::seconds(3)));
  EXPECT_GE(dot->scale(), 1.0);
  EXPECT_TRUE(dot->isPulsing());
}

TEST(PulsingDotTest, StopsWhileUnseenAndMovesAgainWhenSeen) {
  QWidget window;
  window.resize(60, 40);
  // The holder sits between the window and the dot, so hiding it hides the dot while the window
  // stays visible.
  auto* holder = new QWidget(&window);
  auto* dot = theme::AppTheme::animatedDot(Qt::green);
  dot->setParent(holder);
  EXPECT_FALSE(dot->isPulsing()) << "never shown: it does not move";
  window.show();
  ASSERT_TRUE(dot->isPulsing());
  ASSERT_TRUE(test_support::waitUntil([&] { return dot->scale() > 1.2; }));

  struct Unseen {
    const char* name;
    std::function<void()> hide;
    std::function<void()> show;
  };
  const std::vector<Unseen> ways{
      {"its parent hidden", [&] { holder->hide(); }, [&] { holder->show(); }},
      {"the window minimised", [&] { window.showMinimized(); }, [&] { window.showNormal(); }},
      {"the window hidden", [&] { window.hide(); }, [&] { window.show(); }},
  };
  for (const Unseen& way : ways) {
    SCOPED_TRACE(way.name);
    way.hide();
    // Pausing may wait for an event, so the test waits for it instead of checking at once.
    ASSERT_TRUE(test_support::waitUntil([&] { return !dot->isPulsing(); }));
    const qreal paused = dot->scale();
    const int requests = dot->repaintRequests();
    // Over 300 ms both the scale and the repaint count must stay frozen.
    test_support::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(dot->scale(), paused) << "no ticks while unseen";
    EXPECT_EQ(dot->repaintRequests(), requests) << "no repaints while unseen";
    way.show();
    ASSERT_TRUE(test_support::waitUntil([&] { return dot->isPulsing(); }));
    ASSERT_TRUE(test_support::waitUntil([&] { return dot->repaintRequests() > requests; }))
        << "it moves again";
  }
  window.hide();
  // The dots from earlier tests were destroyed with their unique_ptrs, so hiding this window
  // leaves no dot visible and the shared clock is expected to stop.
  EXPECT_FALSE(theme::PulseClock::instance().isRunning()) << "no dot seen: the clock sleeps";
}

TEST(PulsingDotTest, RepaintsOnlyWhenTheDrawnCircleChanges) {
  // Diameter 6 to 9.6 device pixels in half-pixel steps: 7 or 8 distinct
  // circles per 1.2 s run instead of one per animation frame.
  EXPECT_EQ(theme::PulsingDot::diameterStep(6, 1.0, 1.0), 12);
  // 6 × 1.6 = 9.6 px is 19 half-pixel steps, against 12 at scale 1.0.
  EXPECT_EQ(theme::PulsingDot::diameterStep(6, 1.6, 1.0), 19);
  EXPECT_EQ(theme::PulsingDot::diameterStep(6, 1.6, 2.0), 38) << "finer on a high-density screen";
  // 6 × 1.3 × 2 = 15.6 and 6 × 1.301 × 2 = 15.612 fall on the same step.
  EXPECT_EQ(theme::PulsingDot::diameterStep(6, 1.3, 1.0),
            theme::PulsingDot::diameterStep(6, 1.301, 1.0))
      << "a change the eye cannot see is the same step";

  std::unique_ptr<theme::PulsingDot> dot(theme::AppTheme::animatedDot(Qt::green));
  QElapsedTimer clock;
  clock.start();
  dot->show();
  test_support::spinFor(std::chrono::milliseconds(2400)); // one run out and back
  const int requests = dot->repaintRequests();
  // At most one request per step of each run begun (started, so partly
  // counted), however slowly or quickly the runs went.
  const auto runs = clock.elapsed() / theme::PulsingDot::kPeriodMs + 1;
  EXPECT_GE(requests, 5) << "it does still move";
  // Steps 12 to 19 are 8 distinct circles per run; with 3 runs the ceiling is 3 × 8 + 2 = 26.
  EXPECT_LE(requests, runs * 8 + 2) << "about one repaint per visible step, not per frame";
}

// Its own steps repaint the dot alone, over its copy of what lies beneath,
// and what the window then shows is what a full repaint would show. A dot
// that moved, or whose window changed size, is drawn with its background
// again.
TEST(PulsingDotTest, StepsRepaintTheDotAloneOverWhatLiesBeneath) {
  // A gradient under the dot, so a wrong copy would show.
  class Gradient final : public QWidget {
  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
      // Counts every paint of the window, so the test can tell a full repaint from one of the dot
      // alone.
      ++paints;
      QPainter painter(this);
      QLinearGradient gradient(0, 0, width(), height());
      gradient.setColorAt(0, Qt::darkBlue);
      gradient.setColorAt(1, Qt::darkRed);
      painter.fillRect(rect(), gradient);
    }

  public:
    int paints = 0;
  };
  Gradient window;
  window.resize(80, 60);
  auto* dot = theme::AppTheme::animatedDot(Qt::green);
  dot->setParent(&window);
  dot->move(30, 20);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // repaintsAlone counts the dot's own steps, which are drawn without repainting the window
  // beneath.
  ASSERT_TRUE(test_support::waitUntil([&] { return dot->repaintsAlone() >= 3; }))
      << "the steps never repainted the dot alone";
  const int windowPaints = window.paints;
  const int alone = dot->repaintsAlone();
  test_support::spinFor(std::chrono::milliseconds(600));
  ASSERT_GT(dot->repaintsAlone(), alone);
  // Over 600 ms the gradient may repaint at most once, so nearly all steps must be drawn by the
  // dot alone.
  EXPECT_LE(window.paints - windowPaints, 1)
      << "nothing under the dot repaints for its steps (once a pulse at most)";

  // What the window's buffer shows now is what a full repaint gives.
  const auto* buffer = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
  // The comparison reads the raster backing store's QImage directly; without one there is nothing
  // to read.
  ASSERT_NE(buffer, nullptr);
  const qreal dpr = window.devicePixelRatioF();
  // Converts the dot's logical geometry to device pixels at the window's ratio and rounds it
  // outward to whole pixels.
  const QRect at = QRectF(QPointF(dot->pos()) * dpr, QSizeF(dot->size()) * dpr).toAlignedRect();
  const QImage shown = buffer->copy(at).convertToFormat(QImage::Format_RGB32);
  // grab repaints that rectangle from scratch, the reference the buffer must match.
  const QImage fresh = window.grab(dot->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), fresh.size());
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      // Counts pixels that are off by more than 2 from the fresh repaint.
      differing += near(shown.pixel(x, y), fresh.pixel(x, y), 2) ? 0 : 1;
    }
  }
  EXPECT_EQ(differing, 0) << "the dot's rectangle differs from a full repaint";

  // Moved: the next step is drawn over the new background, then alone again.
  dot->move(10, 30);
  const int paintsBeforeMove = window.paints;
  // After the move, the window must repaint at least once to give the dot its new background.
  ASSERT_TRUE(test_support::waitUntil([&] { return window.paints > paintsBeforeMove; }));
  const int aloneAfterMove = dot->repaintsAlone();
  // After that repaint, the dot must go back to drawing its steps alone.
  ASSERT_TRUE(test_support::waitUntil([&] { return dot->repaintsAlone() > aloneAfterMove; }));
}

TEST(MeshBackgroundTest, GlowBoxesHangOverTheWindowEdges) {
  const std::vector<theme::Glow> glows =
      theme::meshGlows(QSizeF(1280, 800), theme::Brightness::Dark);
  ASSERT_EQ(glows.size(), 3u);
  // Full width, 400 high, and starting 120 above the window, so its top hangs over the edge; the
  // radius is 1.2 × 400 = 480.
  EXPECT_EQ(glows[0].box, QRectF(0, -120, 1280, 400));
  EXPECT_EQ(glows[0].center, QPointF(640, -120));
  EXPECT_DOUBLE_EQ(glows[0].radius, 1.2 * 400);
  // A 320 square whose left edge is 1280 + 80 − 320 = 1040, so it reaches 80 past the right edge.
  EXPECT_EQ(glows[1].box, QRectF(1280 + 80 - 320, -40, 320, 320));
  // A 280 square from x = −40, with its top at 800 + 60 − 280 = 580, so it ends 60 below the
  // window.
  EXPECT_EQ(glows[2].box, QRectF(-40, 800 + 60 - 280, 280, 280));
  // 0.06 × 255 = 15.3, which rounds to alpha 15.
  EXPECT_EQ(glows[2].color.alpha(), qRound(0.06 * 255));

  const std::vector<theme::Glow> light =
      theme::meshGlows(QSizeF(1280, 800), theme::Brightness::Light);
  ASSERT_EQ(light.size(), 1u);
  // The light theme has a single glow with radius 1.1 × 300 = 330.
  EXPECT_DOUBLE_EQ(light[0].radius, 1.1 * 300);
}

TEST(ShadowBlur, SpreadsASquareSoftlyAndKeepsItsWeight) {
  QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // An opaque 20 × 20 square covering pixels 30 to 49 on both axes.
  for (int y = 30; y < 50; ++y) {
    for (int x = 30; x < 50; ++x) {
      image.setPixel(x, y, qRgba(0, 0, 0, 255));
    }
  }
  const auto totalAlpha = [](const QImage& img) {
    long sum = 0;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        sum += qAlpha(img.pixel(x, y));
      }
    }
    return sum;
  };
  const long before = totalAlpha(image);
  theme::gaussianBlur(image, 4);

  EXPECT_EQ(image.size(), QSize(80, 80));
  // The blur may move alpha around but must keep the total within 3 %.
  EXPECT_NEAR(static_cast<double>(totalAlpha(image)), static_cast<double>(before), before * 0.03);
  // Pixel 26 lies four pixels outside the square's left edge, within reach of a radius-4 blur.
  EXPECT_GT(qAlpha(image.pixel(26, 40)), 0) << "the edge spreads outward";
  EXPECT_LT(qAlpha(image.pixel(30, 40)), 200) << "and softens";
  EXPECT_GT(qAlpha(image.pixel(40, 40)), 240) << "the middle stays solid";
  EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
  // Four pixels above the square must match four pixels to its left, so the blur treats both axes
  // alike.
  EXPECT_EQ(qAlpha(image.pixel(40, 26)), qAlpha(image.pixel(26, 40))) << "same both ways";
}

TEST(ShadowPainter, ALargeShadowInNinePiecesMatchesTheWholeBlur) {
  // The reference: the rounded rectangle drawn and blurred whole.
  struct Case {
    QSizeF size;
    qreal dpr;
  };
  const qreal radius = 10;
  const qreal blur = 16;
  // The margin the shadow spreads into around the shape; the same margin is used for both the
  // image size and the rectangle's offset.
  const int reach = theme::shadowReach(blur);
  const QColor color = QColor::fromRgba(0x59000000);
  // A wide shape at ratio 1, a tall one at ratio 2, and a small 40 × 30 one.
  for (const Case& c : {Case{{420, 260}, 1.0}, Case{{300, 900}, 2.0}, Case{{40, 30}, 1.0}}) {
    SCOPED_TRACE(c.size.width());
    // For example, 420 wide at ratio 1 gives 420 + 2 × reach pixels.
    const QSize pixels = ((c.size + QSizeF(2 * reach, 2 * reach)) * c.dpr).toSize();
    QImage reference(pixels, QImage::Format_ARGB32_Premultiplied);
    reference.setDevicePixelRatio(c.dpr);
    reference.fill(Qt::transparent);
    {
      QPainter p(&reference);
      p.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      path.addRoundedRect(QRectF(QPointF(reach, reach), c.size), radius, radius);
      p.fillPath(path, color);
    }
    // The reference is blurred with a radius scaled by the device pixel ratio, since the image
    // holds that many pixels per logical unit.
    theme::gaussianBlur(reference, (blur * 0.57735 + 0.5) * c.dpr);

    QImage painted(pixels, QImage::Format_ARGB32_Premultiplied);
    painted.setDevicePixelRatio(c.dpr);
    painted.fill(Qt::transparent);
    {
      QPainter p(&painted);
      theme::ShadowPainter shadow;
      // The painter is given the same rectangle, radius, colour, blur and ratio as the reference.
      shadow.paint(p, QRectF(QPointF(reach, reach), c.size), radius, color, {}, blur, c.dpr);
    }
    int worst = 0;
    QPoint where;
    for (int y = 0; y < pixels.height(); ++y) {
      for (int x = 0; x < pixels.width(); ++x) {
        const int d = std::abs(qAlpha(reference.pixel(x, y)) - qAlpha(painted.pixel(x, y)));
        if (d > worst) {
          worst = d;
          where = {x, y};
        }
      }
    }
    // Compares alpha only; no pixel may differ by more than 2, and where points to the worst one.
    EXPECT_LE(worst, 2) << "at " << where.x() << "," << where.y();
  }
}

} // namespace

namespace {

TEST(Assets, LogoAndToolLogosAreCompiledIn) {
  // The ":/" prefix loads from Qt's compiled-in resources, so no file on disk is needed.
  const QImage logo(QStringLiteral(":/assets/quillmark-logo.png"));
  ASSERT_FALSE(logo.isNull());
  EXPECT_EQ(logo.width(), logo.height()) << "the logo is square";
  for (const char* tool :
       {"aider", "claude", "cline", "continue", "copilot", "cursor", "warp", "windsurf"}) {
    // Each tool's logo is looked up by name under the icons resource folder.
    const QImage logo(QStringLiteral(":/assets/icons/%1.png").arg(QLatin1String(tool)));
    EXPECT_FALSE(logo.isNull()) << tool;
  }
}

} // namespace
