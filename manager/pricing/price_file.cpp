/*
 * Chooses the price source when a manager starts. It uses prices.json in the data directory if
 * that file reads and parses, and otherwise the built-in pricer. readFile checks the file's type
 * and size before reading it whole, and load turns any failure into a logged fallback.
 */
#include "manager/pricing/price_file.h"

#include "manager/pricing/price_database.h"
#include "manager/pricing/pricer.h"
#include "manager/util/logger.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace manager::pricing {

namespace {

// The maintained database is well under a megabyte; anything this large is
// not a price file.
constexpr std::uintmax_t kMaxFileBytes = 32u * 1024 * 1024;

std::string readFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw std::runtime_error("not a regular file");
  }
  if (std::filesystem::file_size(path, error) > kMaxFileBytes) {
    throw std::runtime_error("larger than 32 MB");
  }
  // Binary mode keeps the bytes unchanged, so the database digest reflects the file exactly.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    throw std::runtime_error("cannot be read");
  }
  return text.str();
}

} // namespace

std::shared_ptr<const Pricer> PriceFile::load(const std::string& dataDir) {
  const std::filesystem::path path = std::filesystem::path(dataDir) / kFileName;
  std::error_code error;
  // A missing data directory or file falls back without logging; only a file that exists but fails
  // is logged.
  if (dataDir.empty() || !std::filesystem::exists(path, error)) {
    return Pricer::builtIn();
  }
  try {
    auto database = std::make_shared<const PriceDatabase>(PriceDatabase::fromJson(readFile(path)));
    util::Logger::info("prices from " + path.string() + " (" +
                       std::to_string(database->modelCount()) + " models)");
    return std::make_shared<const Pricer>(std::move(database), path.string());
  } catch (const std::exception& failure) {
    util::Logger::error("ignoring the price file " + path.string() + ": " + failure.what() +
                        "; using the built-in prices");
    return Pricer::builtIn();
  }
}

} // namespace manager::pricing
