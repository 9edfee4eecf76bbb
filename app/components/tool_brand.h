#pragma once

#include <QRgb>
#include <QString>
#include <QStringView>

namespace components {

// A coding tool's display name, logo and colour, looked up by the tool's name
// as the manager writes it (any letter case).
struct ToolBrand {
  QString label;
  QString asset; // path among the application's assets; empty when the tool has no logo
  QRgb color = 0;
  QString fallbackGlyph; // Material Icons name drawn when there is no usable logo

  // Upper case, with "CLAUDE" read as "CLAUDE_CODE".
  [[nodiscard]] static QString normalizeTool(QStringView tool);
  // Never fails: a tool outside the table gets the plain "Tool" brand.
  [[nodiscard]] static const ToolBrand& forTool(QStringView tool);
  [[nodiscard]] static QRgb colorFor(QStringView tool);
};

} // namespace components
