/*
 * Turns a built Report and the heading of what was asked into one ordered JSON object: the
 * request's timezone, range and filters first, then one object per row, then the totals. Each row
 * names itself by its session, its block or its period key, lists its models, and carries the same
 * token, cost and request figures as the totals through putFigures. Rows of the active block also
 * get activity times, burn rate and projection, and a breakdown adds per-model figures sorted by
 * cost. ordered_json keeps keys in insertion order, so the order of assignments here is the order
 * of the output.
 */
#include "manager/report/report_json.h"

#include "manager/util/timestamps.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace manager::report {

namespace {

using Json = nlohmann::ordered_json;

double roundCost(double usd) {
  // Rounds to the millionth of a dollar, so 0.12345678 is written as 0.123457; only the output is
  // rounded, never the sums.
  return std::round(usd * 1e6) / 1e6;
}

Json optionalText(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

std::string modelName(const std::string& model) {
  // A request logged without a model is shown under kUnknownModel, the same name the terminal
  // table uses.
  return model.empty() ? ReportJson::kUnknownModel : model;
}

// The figures every row, model and total has.
void putFigures(Json& into, const UsageSums& sums) {
  into["tokens"] = Json{{"input", sums.input},
                        {"output", sums.output},
                        {"cacheWrite", sums.cacheWrite},
                        {"cacheRead", sums.cacheRead},
                        {"total", sums.total()}};
  into["costUsd"] = roundCost(sums.costUsd);
  into["requests"] = sums.requests;
  into["unpricedRequests"] = sums.unpriced;
}

Json rowJson(ReportKind kind, const ReportRow& row, bool breakdown) {
  Json out = Json::object();
  if (row.session) {
    out["taskId"] = row.key;
    out["title"] = row.session->title;
    out["sourceTool"] = row.session->sourceTool;
    // An empty project is written as null rather than as an empty string.
    out["project"] = row.session->project.empty() ? Json(nullptr) : Json(row.session->project);
    out["firstActivityAt"] = util::Timestamps::format(row.session->firstMs);
    out["lastActivityAt"] = util::Timestamps::format(row.session->lastMs);
  } else if (row.block) {
    const BlockInfo& block = *row.block;
    out["start"] = util::Timestamps::format(block.startMs);
    out["end"] = util::Timestamps::format(block.endMs);
    out["active"] = block.active;
  } else {
    out["period"] = row.key;
  }
  Json models = Json::array();
  for (const auto& entry : row.byModel) {
    // Names follow byModel's own iteration order, unlike the breakdown below, which is sorted by
    // cost.
    models.push_back(modelName(entry.first));
  }
  out["models"] = std::move(models);
  putFigures(out, row.sums);
  // Only Blocks reports reach the dereference of row.block, so every row of such a report is
  // relied on to carry a block.
  if (kind == ReportKind::Blocks && row.block->active) {
    const BlockInfo& block = *row.block;
    out["firstActivityAt"] =
        block.firstMs ? Json(util::Timestamps::format(*block.firstMs)) : Json(nullptr);
    out["lastActivityAt"] =
        block.lastMs ? Json(util::Timestamps::format(*block.lastMs)) : Json(nullptr);
    if (block.burn) {
      const BurnRate& burn = *block.burn;
      // Two decimals, so 1234.5678 tokens a minute is written as 1234.57.
      out["burnRate"] = Json{{"tokensPerMinute", std::round(burn.tokensPerMinute * 100) / 100},
                             {"costUsdPerHour", roundCost(burn.costUsdPerHour)}};
      out["projection"] = Json{{"remainingMinutes", burn.remainingMinutes},
                               {"totalTokens", burn.projectedTokens},
                               {"costUsd", roundCost(burn.projectedCostUsd)}};
    }
  }
  if (breakdown) {
    // Pointers into byModel avoid copying the sums; stable_sort keeps models of equal cost in
    // byModel's order.
    std::vector<const std::pair<const std::string, UsageSums>*> order;
    for (const auto& entry : row.byModel) {
      order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
      return a->second.costUsd > b->second.costUsd;
    });
    Json byModel = Json::array();
    for (const auto* entry : order) {
      Json model = Json{{"model", modelName(entry->first)}};
      putFigures(model, entry->second);
      byModel.push_back(std::move(model));
    }
    out["byModel"] = std::move(byModel);
  }
  return out;
}

} // namespace

const char* ReportJson::kindName(ReportKind kind) {
  switch (kind) {
  case ReportKind::Daily:
    return "daily";
  case ReportKind::Weekly:
    return "weekly";
  case ReportKind::Monthly:
    return "monthly";
  case ReportKind::Session:
    return "session";
  case ReportKind::Blocks:
    return "blocks";
  }
  // Reached only by a value outside the listed kinds, which is then named as daily.
  return "daily";
}

Json ReportJson::render(const Report& report, const ReportHeading& heading) {
  Json out = Json::object();
  out["report"] = kindName(report.kind);
  out["timezone"] = heading.timezone;
  out["since"] = optionalText(heading.since);
  out["until"] = optionalText(heading.until);
  out["filters"] = Json{{"sourceTool", optionalText(heading.sourceTool)},
                        {"agentId", optionalText(heading.agentId)},
                        {"model", optionalText(heading.model)},
                        {"project", optionalText(heading.project)}};
  Json rows = Json::array();
  for (const ReportRow& row : report.rows) {
    // The breakdown flag applies to every row alike.
    rows.push_back(rowJson(report.kind, row, heading.breakdown));
  }
  out["rows"] = std::move(rows);
  Json totals = Json::object();
  // The totals carry the figures alone, with no models or key.
  putFigures(totals, report.totals);
  out["totals"] = std::move(totals);
  return out;
}

} // namespace manager::report
