/*
 * Turns a model name, a request time and a request's token counts into a USD cost. costUsd answers
 * zero for empty requests and locally hosted names. Otherwise resolve looks the name up in the
 * shared database and remembers the answer, misses included. One mutex guards both that cache and
 * the set of names already logged as unpriced.
 */
#include "manager/pricing/pricer.h"

#include "manager/pricing/price_database.h"
#include "manager/util/ascii_case.h"
#include "manager/util/logger.h"


namespace manager::pricing {

namespace {

// Logs can name any number of distinct models; remembering them is a cache,
// not a record, so it is emptied rather than allowed to grow without end.
constexpr std::size_t kMaxRemembered = 4096;

} // namespace

Pricer::Pricer(std::shared_ptr<const PriceDatabase> database, std::string source)
    : database_(std::move(database)), source_(std::move(source)) {}

Pricer::~Pricer() = default;

std::shared_ptr<const Pricer> Pricer::builtIn() {
  static const auto pricer =
      std::make_shared<const Pricer>(PriceDatabase::builtIn(), "the built-in price database");
  return pricer;
}

bool Pricer::isLocalModel(std::string_view model) {
  const std::string name = util::lowerAscii(model);
  // Prefixes are matched against the lowercased name, so "Ollama/x" counts as local too.
  for (const std::string_view prefix : {"ollama/", "local/", "local-", "lm-studio/", "llamafile/"}) {
    if (name.compare(0, prefix.size(), prefix) == 0) {
      return true;
    }
  }
  return name == "local" || name.find("localhost") != std::string::npos ||
         name.find("127.0.0.1") != std::string::npos || name.find("0.0.0.0") != std::string::npos;
}

const PricedModel* Pricer::resolve(std::string_view model) const {
  const std::string key(model);
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = resolved_.find(key); it != resolved_.end()) {
      return it->second;
    }
  }
  const PricedModel* found = database_->find(model);
  const std::lock_guard lock(mutex_);
  // At the cap the whole map is dropped, and later names are simply looked up again.
  if (resolved_.size() >= kMaxRemembered) {
    resolved_.clear();
  }
  // A nullptr is remembered too, so an unknown name is not searched for again.
  resolved_.emplace(key, found);
  return found;
}

std::optional<double> Pricer::costUsd(std::string_view model, std::int64_t occurredMs,
                                      const RequestUsage& usage) const {
  if (usage.empty() || isLocalModel(model)) {
    return 0.0;
  }
  const PricedModel* entry = resolve(model);
  if (entry == nullptr) {
    bool first = false;
    {
      const std::lock_guard lock(mutex_);
      if (reported_.size() >= kMaxRemembered) {
        reported_.clear();
      }
      // emplace's flag is true only for the first miss since the set was last cleared, so a name
      // logs at most once per fill of the set.
      first = reported_.emplace(model).second;
    }
    if (first) {
      util::Logger::info("no price for model \"" + std::string(model.substr(0, 256)) + "\" in " +
                         source_ + "; its requests count as unpriced");
    }
    return std::nullopt;
  }
  return entry->pricesAt(occurredMs).costUsd(usage);
}

} // namespace manager::pricing
