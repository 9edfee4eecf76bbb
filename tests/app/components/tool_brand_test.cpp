/*
 * Checks how a tool name turns into a brand and how the icon widget draws that brand. A name is
 * first normalized to a key, the key picks a row of label, bundled asset path, colour and fallback
 * glyph, and a key with no row gets one shared fallback row. ToolIcon shows the row's logo when
 * the file loads; otherwise it draws the row's glyph in the row's colour. The pixel tests render
 * the widget, save the image for a person to look at, and then count pixels near an expected
 * colour.
 */
#include "components/tool_brand.h"
#include "components/tool_icon.h"
#include "support/pixels.h"
#include "theme/colors.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using components::ToolBrand;
using components::ToolIcon;

// Normalizing upper-cases the name, and maps the listed spellings of one tool to a single key;
// other names are only upper-cased, so "copilot" stays separate from the underscored key and a
// space survives ("claude code" gives "CLAUDE CODE", not the underscored key).
TEST(ToolBrand, NormalizeTool) {
  const struct {
    const char* tool;
    const char* key;
  } cases[] = {
      {"cursor", "CURSOR"},
      {"Claude", "CLAUDE_CODE"},
      {"claude", "CLAUDE_CODE"},
      {"CLAUDE_CODE", "CLAUDE_CODE"},
      {"claude_code", "CLAUDE_CODE"},
      {"github_copilot", "GITHUB_COPILOT"},
      {"copilot", "COPILOT"},
      {"claude code", "CLAUDE CODE"},
      {"", ""},
      {"Windsurf", "WINDSURF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolBrand::normalizeTool(QString::fromLatin1(c.tool)), QString::fromLatin1(c.key))
        << c.tool;
  }
}

// Lookup goes through normalization, so mixed or upper case finds the same row. "copilot" and the
// empty name have no row of their own and get the fallback: label "Tool", no asset, the slate
// colour and the "smart_toy" glyph.
TEST(ToolBrand, TableRowsAndTheFallbackRow) {
  const struct {
    const char* tool;
    const char* label;
    const char* asset;
    QRgb color;
    const char* glyph;
  } cases[] = {
      {"CURSOR", "Cursor", "assets/icons/cursor.png", 0xFF6C71C4, "auto_fix_high"},
      {"claude", "Claude Code", "assets/icons/claude.png", 0xFFD97757, "psychology"},
      {"warp", "Warp", "assets/icons/warp.png", 0xFF38BDF8, "bolt"},
      {"windsurf", "Windsurf", "assets/icons/windsurf.png", 0xFF34D399, "air"},
      {"cline", "Cline", "assets/icons/cline.png", 0xFFA78BFA, "code"},
      {"aider", "Aider", "assets/icons/aider.png", 0xFF859900, "assistant"},
      {"continue", "Continue", "assets/icons/continue.png", 0xFF5BCFF0, "play_arrow"},
      {"GitHub_Copilot", "GitHub Copilot", "assets/icons/copilot.png", 0xFF94A3B8, "auto_awesome"},
      {"copilot", "Tool", "", 0xFF64748B, "smart_toy"},
      {"", "Tool", "", 0xFF64748B, "smart_toy"},
  };
  for (const auto& c : cases) {
    const ToolBrand& brand = ToolBrand::forTool(QString::fromLatin1(c.tool));
    EXPECT_EQ(brand.label, QString::fromLatin1(c.label)) << c.tool;
    EXPECT_EQ(brand.asset, QString::fromLatin1(c.asset)) << c.tool;
    EXPECT_EQ(brand.color, c.color) << c.tool;
    // colorFor must agree with the row forTool returns, the fallback row included.
    EXPECT_EQ(ToolBrand::colorFor(QString::fromLatin1(c.tool)), c.color) << c.tool;
    EXPECT_EQ(brand.fallbackGlyph, QString::fromLatin1(c.glyph)) << c.tool;
  }
}

// The share of the icon's pixels that are close to the colour.
double shareOf(const QImage& image, QRgb color) {
  // Every pixel is compared with a tolerance of 40. For a 40 by 40 render, 200 matching pixels
  // give 200 / 1600 = 0.125, which passes the 0.1 threshold used below.
  int hits = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      hits += test_support::near(image.pixel(x, y), color, 40) ? 1 : 0;
    }
  }
  return static_cast<double>(hits) / (image.width() * image.height());
}

// Each known tool and one unknown name, at three sizes. Only the unknown name lacks a logo, and
// the widget is always a square of the asked size, logo or not. The row is saved for the eye only;
// no pixels are checked here.
TEST(ToolIcon, EveryBundledLogoLoads) {
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(8, 8, 8, 8);
  for (const char* tool : {"cursor", "claude", "warp", "windsurf", "cline", "aider", "continue",
                           "github_copilot", "mystery"}) {
    for (const int size : {12, 13, 32}) {
      auto* icon = new ToolIcon(QString::fromLatin1(tool), size);
      EXPECT_EQ(icon->showsLogo(), std::string(tool) != "mystery") << tool;
      EXPECT_EQ(icon->size(), QSize(size, size));
      layout->addWidget(icon);
    }
  }
  row.show();
  test_support::saveForEyes(test_support::render(row), QStringLiteral("tool_icons.png"));
}

// The unknown name falls back to the shared row, so its glyph must cover at least a tenth of the
// square in that row's slate colour.
TEST(ToolIcon, UnknownToolDrawsTheGlyphInSlate) {
  ToolIcon icon(QStringLiteral("mystery"), 40);
  EXPECT_FALSE(icon.showsLogo());
  EXPECT_EQ(icon.fallbackGlyph(), QStringLiteral("smart_toy"));
  const QImage image = test_support::render(icon);
  test_support::saveForEyes(image, QStringLiteral("tool_icon_unknown.png"));
  EXPECT_GT(shareOf(image, theme::fixed::kBrandUnknown), 0.1);
}

// A temporary root stands in for the bundled assets, passed with a trailing slash ahead of the
// relative asset path. Its claude.png holds bytes that are not an image, and it has no cursor.png,
// so both cases must reach the glyph path.
TEST(ToolIcon, MissingOrUnreadableLogoFallsBackToTheBrandGlyph) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  QDir(root.path()).mkpath(QStringLiteral("assets/icons"));
  QFile broken(root.filePath(QStringLiteral("assets/icons/claude.png")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("this is not a png");
  broken.close();

  // claude.png cannot be decoded; cursor.png does not exist at all.
  for (const auto& [tool, color] : {std::pair{"claude", theme::fixed::kBrandClaudeCode},
                                    std::pair{"cursor", theme::fixed::kBrandCursor}}) {
    ToolIcon icon(QString::fromLatin1(tool), 40, root.path() + QLatin1Char('/'));
    EXPECT_FALSE(icon.showsLogo()) << tool;
    EXPECT_EQ(icon.size(), QSize(40, 40));
    const QImage image = test_support::render(icon);
    test_support::saveForEyes(image, QStringLiteral("tool_icon_fallback_%1.png").arg(tool));
    // The glyph is drawn in the brand's own colour, not the slate of the unknown row.
    EXPECT_GT(shareOf(image, color), 0.1) << tool;
  }
}

// A 40 by 10 logo contained in a 20 by 20 square is scaled by half to 20 by 5 and centred, so it
// covers rows 7.5 to 12.5. Pixels (10,10) and (1,10) fall inside that band and must be red; (10,2)
// and (10,17) fall outside it and must not be, which rules out stretching or cropping to fill the
// square.
TEST(ToolIcon, LogoIsContainedInTheSquare) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  QDir(root.path()).mkpath(QStringLiteral("assets/icons"));
  // A wide red logo: contained, it fills the width and a band in the middle.
  QImage wide(40, 10, QImage::Format_ARGB32);
  wide.fill(Qt::red);
  ASSERT_TRUE(wide.save(root.filePath(QStringLiteral("assets/icons/warp.png"))));
  ToolIcon icon(QStringLiteral("warp"), 20, root.path() + QLatin1Char('/'));
  ASSERT_TRUE(icon.showsLogo());
  const QImage image = test_support::render(icon);
  EXPECT_TRUE(test_support::near(image.pixel(10, 10), qRgb(255, 0, 0)));
  EXPECT_TRUE(test_support::near(image.pixel(1, 10), qRgb(255, 0, 0)));
  EXPECT_FALSE(test_support::near(image.pixel(10, 2), qRgb(255, 0, 0)));
  EXPECT_FALSE(test_support::near(image.pixel(10, 17), qRgb(255, 0, 0)));
}

} // namespace
