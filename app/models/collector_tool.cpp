/*
 * Holds the fixed table of the eight configurable coding tools, giving each its key inside the
 * application, its display label and the manager's collector id.
 */
#include "models/collector_tool.h"

namespace models {

const std::array<CollectorTool, 8>& collectorTools() {
  // Built once on first call. Every caller sees this order, and the count 8 appears in both this
  // definition and the declaration, so adding a tool means changing both.
  static const std::array<CollectorTool, 8> tools = {{
      {QStringLiteral("cursor"), QStringLiteral("Cursor"), QStringLiteral("CURSOR")},
      {QStringLiteral("claude"), QStringLiteral("Claude Code"), QStringLiteral("CLAUDE_CODE")},
      {QStringLiteral("warp"), QStringLiteral("Warp/Oz"), QStringLiteral("WARP")},
      {QStringLiteral("windsurf"), QStringLiteral("Windsurf"), QStringLiteral("WINDSURF")},
      {QStringLiteral("cline"), QStringLiteral("Cline"), QStringLiteral("CLINE")},
      {QStringLiteral("aider"), QStringLiteral("Aider"), QStringLiteral("AIDER")},
      {QStringLiteral("continue"), QStringLiteral("Continue"), QStringLiteral("CONTINUE")},
      {QStringLiteral("copilot"), QStringLiteral("GitHub Copilot"),
       QStringLiteral("GITHUB_COPILOT")},
  }};
  return tools;
}

} // namespace models
