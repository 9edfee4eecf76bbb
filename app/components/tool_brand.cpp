/*
 * Maps a tool name to its brand: a display label, a logo asset path, a colour and a fallback
 * glyph. A constant table is turned into a hash on first use, keyed by the upper-case tool key.
 * Lookups normalise the name first, and a name missing from the hash gets one shared fallback
 * brand. Every returned reference points into a function-local static, so it stays valid for the
 * rest of the program.
 */
#include "components/tool_brand.h"

#include "theme/colors.h"

#include <QHash>

namespace components {
namespace {

struct Entry {
  const char* key;
  const char* label;
  const char* asset;
  QRgb color;
  const char* glyph;
};

// Each key must already be upper case to match normalizeTool's output. The label, asset and glyph
// strings are read as Latin-1.
constexpr Entry kTable[] = {
    {"CURSOR", "Cursor", "assets/icons/cursor.png", theme::fixed::kBrandCursor, "auto_fix_high"},
    {"CLAUDE_CODE", "Claude Code", "assets/icons/claude.png", theme::fixed::kBrandClaudeCode,
     "psychology"},
    {"WARP", "Warp", "assets/icons/warp.png", theme::fixed::kBrandWarp, "bolt"},
    {"WINDSURF", "Windsurf", "assets/icons/windsurf.png", theme::fixed::kBrandWindsurf, "air"},
    {"CLINE", "Cline", "assets/icons/cline.png", theme::fixed::kBrandCline, "code"},
    {"AIDER", "Aider", "assets/icons/aider.png", theme::fixed::kBrandAider, "assistant"},
    {"CONTINUE", "Continue", "assets/icons/continue.png", theme::fixed::kBrandContinue,
     "play_arrow"},
    {"GITHUB_COPILOT", "GitHub Copilot", "assets/icons/copilot.png", theme::fixed::kBrandCopilot,
     "auto_awesome"},
};

ToolBrand makeBrand(const Entry& entry) {
  return {QString::fromLatin1(entry.label), QString::fromLatin1(entry.asset), entry.color,
          QString::fromLatin1(entry.glyph)};
}

const QHash<QString, ToolBrand>& brands() {
  // A function-local static is built once, on the first call, and C++ makes that initialisation
  // thread-safe.
  static const QHash<QString, ToolBrand> table = [] {
    QHash<QString, ToolBrand> result;
    for (const Entry& entry : kTable) {
      // QHash::insert replaces an earlier value, so a repeated key would keep its last entry.
      result.insert(QString::fromLatin1(entry.key), makeBrand(entry));
    }
    return result;
  }();
  return table;
}

const ToolBrand& unknownBrand() {
  // The empty asset marks that there is no logo, so callers fall back to the glyph.
  static const ToolBrand brand{QStringLiteral("Tool"), QString(), theme::fixed::kBrandUnknown,
                               QStringLiteral("smart_toy")};
  return brand;
}

} // namespace

QString ToolBrand::normalizeTool(QStringView tool) {
  // Upper-casing makes lookups case-insensitive. Only one alias is then rewritten to its longer
  // key.
  QString upper = tool.toString().toUpper();
  if (upper == QLatin1String("CLAUDE")) {
    return QStringLiteral("CLAUDE_CODE");
  }
  return upper;
}

const ToolBrand& ToolBrand::forTool(QStringView tool) {
  const auto it = brands().constFind(normalizeTool(tool));
  // The iterator is compared with the end of the same static hash that it was taken from.
  return it == brands().constEnd() ? unknownBrand() : it.value();
}

QRgb ToolBrand::colorFor(QStringView tool) {
  return forTool(tool).color;
}

} // namespace components
