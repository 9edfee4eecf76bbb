/*
 * Supplies fixed demo data for seeding. agents builds records with times counted back from nowMs,
 * and the other functions return lists of tools with model names, repos with file paths and tests,
 * task titles, branches, subagent names and test failure messages. Each list is a function-local
 * static, built once on its first call and handed out by reference. agents is built fresh on each
 * call, because its times depend on nowMs. Titles, names and branches mix scripts and include
 * emoji, so seeded data carries non-ASCII UTF-8.
 */
#include "manager/seed/demo_catalog.h"

namespace manager::seed {

// Each record's two times are offsets back from nowMs. With nowMs at 10,000,000,000, the first
// record holds 9,999,880,000 (two minutes back) and 6,544,000,000 (forty days back). The last
// record leaves several optional fields empty, including its first time.
std::vector<store::AgentRecord> DemoCatalog::agents(std::int64_t nowMs) {
  constexpr std::int64_t kMinute = 60'000;
  // 86,400,000 ms.
  constexpr std::int64_t kDay = 24 * 60 * kMinute;
  return {
      {"agent-ada-mbp", "Ada's MacBook Pro", "ada@example.com", "ada-mbp", "ada", "Ada L.",
       "CLAUDE_CODE,CURSOR,AIDER", nowMs - 2 * kMinute, nowMs - 40 * kDay},
      {"agent-bruno-ws", "Bruno's workstation", "bruno@example.com", "bruno-ws", "bruno",
       "Bruno M.", "CURSOR,WINDSURF,CLINE", nowMs - 5 * kMinute, nowMs - 35 * kDay},
      {"agent-chen-laptop", "陈的笔记本", "chen@example.com", "chen-laptop", "chen", "陈静",
       "CLAUDE_CODE,CONTINUE,GITHUB_COPILOT", nowMs - 1 * kMinute, nowMs - 31 * kDay},
      {"agent-elise-linux", "Élise – poste Linux", "elise@example.com", "elise-desktop", "elise",
       "Élise Ø.", "AIDER,CLINE,WARP", nowMs - 3 * 60 * kMinute, nowMs - 33 * kDay},
      {"agent-ci-runner", "CI runner", std::nullopt, "ci-runner-07", "runner", std::nullopt,
       "CLAUDE_CODE,GITHUB_COPILOT", std::nullopt, nowMs - 30 * kDay},
  };
}

// Each entry holds a short name, an upper-case key and model strings, and the same model string
// may appear under several tools. Every key in the agents' comma-separated lists is one of these
// keys.
const std::vector<DemoTool>& DemoCatalog::tools() {
  static const std::vector<DemoTool> kTools{
      {"claude",
       "CLAUDE_CODE",
       {"claude-sonnet-4-20250514", "claude-opus-4-1", "claude-3-5-haiku-20241022"}},
      {"cursor", "CURSOR", {"claude-sonnet-4-20250514", "gpt-4.1", "gpt-5"}},
      {"warp", "WARP", {"gpt-4o", "claude-sonnet-4-20250514"}},
      {"windsurf", "WINDSURF", {"gpt-4.1-mini", "gemini-2.5-pro"}},
      {"cline", "CLINE", {"deepseek-coder", "ollama/qwen2.5-coder", "claude-3-5-haiku-20241022"}},
      {"aider",
       "AIDER",
       {"ollama/qwen2.5-coder", "o4-mini", "lm-studio/deepseek-r1-distill-qwen-7b"}},
      {"continue", "CONTINUE", {"ollama/llama3.1:8b", "gemini-2.5-flash"}},
      {"copilot", "GITHUB_COPILOT", {"gpt-4o", "gpt-4.1"}},
  };
  return kTools;
}

// Each repo holds a name, a path, file paths and test names; the last repo has a single test
// entry.
const std::vector<DemoRepo>& DemoCatalog::repos() {
  static const std::vector<DemoRepo> kRepos{
      {"quillmark-web",
       "/home/dev/src/quillmark-web",
       {"src/auth/session.ts", "src/routes/login.tsx", "src/lib/api.ts",
        "src/components/Chart.tsx"},
       {"auth/session.test.ts", "routes/login.test.tsx"}},
      {"payments-api",
       "/home/dev/src/payments-api",
       {"internal/ledger/ledger.go", "internal/http/handlers.go", "cmd/server/main.go"},
       {"TestLedgerBalance", "TestRefundIdempotent"}},
      {"data-pipeline",
       "/home/dev/src/data-pipeline",
       {"pipeline/extract.py", "pipeline/transform.py", "tests/conftest.py"},
       {"test_transform_nulls", "test_extract_retry"}},
      {"mobile-app",
       "/home/dev/src/mobile-app",
       {"lib/screens/home.dart", "lib/state/cart.dart", "pubspec.yaml"},
       {"cart_test.dart", "home_widget_test.dart"}},
      {"infra",
       "/home/dev/src/infra",
       {"modules/vpc/main.tf", "envs/prod/variables.tf"},
       {"terraform validate"}},
  };
  return kRepos;
}

// Titles in several languages and scripts, some with emoji, to test text handling.
const std::vector<std::string>& DemoCatalog::titles() {
  static const std::vector<std::string> kTitles{
      "Fix login redirect loop",
      "Add pagination to the invoices endpoint",
      "Réparer la connexion OAuth après expiration du jeton",
      "修复登录超时问题",
      "Ускорить сборку тестов",
      "Añadir paginación al listado de pedidos ✨",
      "Refactor ledger balance calculation",
      "Migrate CI to the new runners",
      "ログイン画面のレイアウト崩れを直す",
      "Größere Dateien beim Upload erlauben",
      "Investigate flaky refund test",
      "Bump dependencies and fix breaking changes",
      "Write docs for the export API",
      "Handle null values in the transform step",
      "Cart badge shows stale count 🛒",
      "Split the chart component",
      "Terraform: tag every VPC resource",
      "Rate-limit the public search endpoint",
  };
  return kTitles;
}

// The last branch name holds a non-ASCII letter.
const std::vector<std::string>& DemoCatalog::branches() {
  static const std::vector<std::string> kBranches{"main", "feature/pagination", "fix/login-loop",
                                                  "chore/deps", "feat/überarbeitung"};
  return kBranches;
}

const std::vector<std::string>& DemoCatalog::subagents() {
  static const std::vector<std::string> kSubagents{"code-reviewer", "test-runner", "explorer",
                                                   "doc-writer"};
  return kSubagents;
}

// Failure messages of varied length and style, from a long assertion text to a short
// expected/actual pair.
const std::vector<std::string>& DemoCatalog::testErrors() {
  static const std::vector<std::string> kErrors{
      "AssertionError: expected 200 but received 302 after following the redirect chain twice",
      "TypeError: Cannot read properties of undefined (reading 'token')",
      "panic: runtime error: index out of range [3] with length 3",
      "KeyError: 'customer_id'",
      "Expected: 4, Actual: 5",
  };
  return kErrors;
}

} // namespace manager::seed
