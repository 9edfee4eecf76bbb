/*
 * Reads, changes and writes the application configuration. fromJson fills each stored key through
 * the json helpers, and the port goes through the lenient readPort. toJson writes the same keys
 * back without the admin token. copyWith copies a record and overlays each field set in an
 * AppConfigChanges. baseUrl joins scheme, host and port into the manager's address.
 */
#include "models/app_config.h"

#include "models/json_read.h"

#include <cmath>
#include <limits>

namespace models {
namespace {

using json::Json;

// The port accepts an integer, any other number truncated towards zero, or a
// text holding an optional sign and decimal digits; anything else is the
// default port. Values outside the 64-bit range cannot be a port either.
std::int64_t readPort(const Json& object) {
  const Json& value = json::valueAt(object, "port");
  // Any type other than integer, float or string, such as null, boolean, array or object, reaches
  // the default at the end.
  if (value.is_number_integer()) {
    // An unsigned value above the int64 maximum, such as 10^19, would come out of
    // get<std::int64_t> as a negative number, so it yields the default instead.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return AppConfig::kDefaultPort;
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    // Truncation towards zero: 8080.9 becomes 8080 and -3.7 becomes -3.
    const double number = std::trunc(value.get<double>());
    constexpr double kLimit = 9.2e18; // inside the int64 range, far beyond any port
    // isfinite rules out NaN and the infinities, and the bound keeps the cast defined: 1e19 gives
    // the default.
    return std::isfinite(number) && std::fabs(number) < kLimit ? static_cast<std::int64_t>(number)
                                                               : AppConfig::kDefaultPort;
  }
  if (value.is_string()) {
    const QString text = json::toQString(value.get_ref<const std::string&>());
    static const auto digitsOnly = [](QStringView digits) {
      return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(),
                                              [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    // A single leading sign is set aside for the digit check, so "+8080" and "-1" pass while
    // "80a", "" and a lone "-" fail.
    const QStringView unsigned_ = text.startsWith(u'+') || text.startsWith(u'-')
                                      ? QStringView(text).mid(1)
                                      : QStringView(text);
    bool ok = false;
    // The whole text is parsed, sign included. ok is false for values beyond the 64-bit range,
    // such as "99999999999999999999".
    const qlonglong parsed = text.toLongLong(&ok);
    // Both tests must pass: digitsOnly limits the form, and ok limits the range.
    return digitsOnly(unsigned_) && ok ? parsed : AppConfig::kDefaultPort;
  }
  return AppConfig::kDefaultPort;
}

// Only a set optional overwrites. A set but empty string still replaces the field, which is how a
// text is cleared.
template <typename T> void apply(T& field, const std::optional<T>& change) {
  if (change) {
    field = *change;
  }
}

} // namespace

QString AppConfig::baseUrl() const {
  const bool ipv6 = host_.contains(u':') && !host_.startsWith(u'[');
  const QString host = ipv6 ? u'[' + host_ + u']' : host_;
  // The two-argument arg fills %1 and %2 in one pass, so a host containing "%" cannot be mistaken
  // for a marker; the port then fills %3.
  return QStringLiteral("%1://%2:%3")
      .arg(useTls_ ? QStringLiteral("https") : QStringLiteral("http"), host)
      .arg(port_);
}

AppConfig AppConfig::copyWith(const AppConfigChanges& c) const {
  // Works on a copy, so the record copyWith is called on stays unchanged.
  AppConfig next = *this;
  apply(next.host_, c.host);
  apply(next.port_, c.port);
  // This is the only place the token is set, since fromJson leaves it empty.
  apply(next.adminToken_, c.adminToken);
  apply(next.useTls_, c.useTls);
  apply(next.managerPath_, c.managerPath);
  apply(next.autoStartBackend_, c.autoStartBackend);
  apply(next.dataDir_, c.dataDir);
  apply(next.cursorWatchPaths_, c.cursorWatchPaths);
  apply(next.claudeWatchPaths_, c.claudeWatchPaths);
  apply(next.warpWatchPaths_, c.warpWatchPaths);
  apply(next.windsurfWatchPaths_, c.windsurfWatchPaths);
  apply(next.clineWatchPaths_, c.clineWatchPaths);
  apply(next.aiderWatchPaths_, c.aiderWatchPaths);
  apply(next.continueWatchPaths_, c.continueWatchPaths);
  apply(next.copilotWatchPaths_, c.copilotWatchPaths);
  return next;
}

nlohmann::ordered_json AppConfig::toJson() const {
  const auto text = [](const QString& value) { return json::toUtf8(value); };
  // Keys are inserted in the order below. adminToken_ gets no key, so the token never reaches the
  // stored JSON.
  Json object = Json::object();
  object["host"] = text(host_);
  // Written as a JSON integer, so it reads back through the integer branch of readPort.
  object["port"] = port_;
  object["managerPath"] = text(managerPath_);
  object["autoStartBackend"] = autoStartBackend_;
  object["dataDir"] = text(dataDir_);
  object["useTls"] = useTls_;
  object["cursorWatchPaths"] = text(cursorWatchPaths_);
  object["claudeWatchPaths"] = text(claudeWatchPaths_);
  object["warpWatchPaths"] = text(warpWatchPaths_);
  object["windsurfWatchPaths"] = text(windsurfWatchPaths_);
  object["clineWatchPaths"] = text(clineWatchPaths_);
  object["aiderWatchPaths"] = text(aiderWatchPaths_);
  object["continueWatchPaths"] = text(continueWatchPaths_);
  object["copilotWatchPaths"] = text(copilotWatchPaths_);
  return object;
}

AppConfig AppConfig::fromJson(const nlohmann::ordered_json& object) {
  json::requireObject(object, "configuration");
  AppConfig config;
  // host, useTls and autoStartBackend get the same defaults as the member initialisers.
  config.host_ = json::readText(object, "host", QString::fromLatin1(kDefaultHost));
  config.port_ = readPort(object);
  config.useTls_ = json::readBool(object, "useTls", false);
  config.managerPath_ = json::readText(object, "managerPath");
  config.dataDir_ = json::readText(object, "dataDir");
  config.cursorWatchPaths_ = json::readText(object, "cursorWatchPaths");
  config.claudeWatchPaths_ = json::readText(object, "claudeWatchPaths");
  config.warpWatchPaths_ = json::readText(object, "warpWatchPaths");
  config.windsurfWatchPaths_ = json::readText(object, "windsurfWatchPaths");
  config.clineWatchPaths_ = json::readText(object, "clineWatchPaths");
  config.aiderWatchPaths_ = json::readText(object, "aiderWatchPaths");
  config.continueWatchPaths_ = json::readText(object, "continueWatchPaths");
  config.copilotWatchPaths_ = json::readText(object, "copilotWatchPaths");
  // Defaults to true, matching autoStartBackend_'s initialiser.
  config.autoStartBackend_ = json::readBool(object, "autoStartBackend", true);
  return config;
}

} // namespace models
