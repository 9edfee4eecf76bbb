/*
 * For each model name, writes which priced entry the Pricer resolves it to and that entry's rates,
 * using the formatting helpers here. Local models are reported as free. Names that resolve to
 * nothing are reported as unpriced and set the status to 1. An entry with several conditional
 * price sets lists each one under its condition and marks the one in force at the given time.
 */
#include "manager/runtime/prices_command.h"

#include "manager/pricing/price_database.h"
#include "manager/pricing/pricer.h"
#include "manager/util/timestamps.h"

#include <cstdio>
#include <optional>
#include <ostream>

namespace manager::runtime {

namespace {

// %.6g keeps up to six significant digits and drops trailing zeros: 3 prints "3" and 0.075 prints
// "0.075".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Puts a comma before each digit whose count of remaining digits is a multiple of three. For
// 200000 (six digits), only index 3 qualifies, giving "200,000".
std::string thousands(std::int64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[i];
  }
  return grouped;
}

// "$3 ($6 over 200,000 input tokens)".
std::string rate(const pricing::Rate& r) {
  std::string text = "$";
  text += number(r.base());
  for (const pricing::Rate::Tier& tier : r.tiers()) {
    text += " ($";
    text += number(tier.price);
    text += " over ";
    text += thousands(tier.start);
    text += " input tokens)";
  }
  return text;
}

// Keeps the date part of the formatted timestamp.
std::string day(std::int64_t ms) {
  return util::Timestamps::format(ms).substr(0, 10);
}

// Builds "from DAY", "daily HH:MM-HH:MM UTC", or both joined by a comma. A constraint with neither
// is the fallback set and reads "otherwise".
std::string when(const pricing::PriceConstraint& c) {
  std::string text;
  if (c.startMs) {
    text = "from " + day(*c.startMs);
  }
  if (c.dailySeconds) {
    const auto clock = [](int s) {
      char t[16];
      // Seconds since midnight become hours and minutes: 37800 gives 37800/3600 = 10 and 630 % 60
      // = 30, so "10:30".
      std::snprintf(t, sizeof t, "%02d:%02d", s / 3600, s / 60 % 60);
      return std::string(t);
    };
    text += (text.empty() ? "" : ", ") + std::string("daily ") + clock(c.dailySeconds->first) +
            "-" + clock(c.dailySeconds->second) + " UTC";
  }
  return text.empty() ? "otherwise" : text;
}

void printRates(const pricing::PriceSet& set, std::ostream& out) {
  // Pointers to the set's optional rates, so only those present are printed, always in this order.
  const std::pair<const char*, const std::optional<pricing::Rate>*> rows[] = {
      {"input", &set.input},
      {"output", &set.output},
      {"cache read", &set.cacheRead},
      {"cache write", &set.cacheWrite},
      {"cache write (5 min)", &set.cacheWrite5m},
      {"cache write (1 hour)", &set.cacheWrite1h}};
  for (const auto& [label, value] : rows) {
    if (*value) {
      out << "    " << label << ": " << rate(**value) << " per million tokens\n";
    }
  }
  // A zero or negative request charge prints nothing.
  if (set.perThousandRequests > 0) {
    out << "    requests: $" << number(set.perThousandRequests) << " per thousand\n";
  }
}

} // namespace

int PricesCommand::report(const pricing::Pricer& pricer, const std::vector<std::string>& models,
                          std::int64_t atMs, std::ostream& out) {
  out << "Prices from " << pricer.source() << ", in force on " << day(atMs) << ".\n";
  int status = 0;
  for (const std::string& model : models) {
    out << '\n' << model << '\n';
    // Checked before resolving, so a local model is free even if some entry would match its name.
    if (pricing::Pricer::isLocalModel(model)) {
      out << "  a locally hosted model: free\n";
      continue;
    }
    const pricing::PricedModel* entry = pricer.resolve(model);
    if (entry == nullptr) {
      out << "  no price: its requests are counted as unpriced, at $0\n";
      status = 1;
      continue;
    }
    out << "  " << entry->providerId << " / " << entry->id;
    if (!entry->name.empty()) {
      out << " (" << entry->name << ")";
    }
    out << '\n';
    // The address comparison below marks the set in force; it relies on pricesAt returning a
    // reference to one of the entry's own sets.
    const pricing::PriceSet& current = entry->pricesAt(atMs);
    for (const pricing::ConditionalPrice& price : entry->prices) {
      // With a single set there is no condition to show, so only its rates are printed.
      if (entry->prices.size() > 1) {
        out << "  " << when(price.constraint) << (&price.prices == &current ? " (in force)" : "")
            << '\n';
      }
      printRates(price.prices, out);
    }
  }
  return status;
}

} // namespace manager::runtime
