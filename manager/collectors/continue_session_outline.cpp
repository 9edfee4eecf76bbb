/*
 * Reads a whole Continue session record with simdjson's on-demand parser in one pass over its
 * top-level members, without building a tree. read() hands the first occurrence of each recognised
 * member to a helper: textOf copies text members, rawOf keeps "usage" as a view of its JSON text,
 * and itemsOf keeps one view per "history" element. Each helper returns simdjson's error code, and
 * any failure makes read() return nullopt. The views point into `record`, which must outlive the
 * outline.
 */
#include "manager/collectors/continue_session_outline.h"

#include "manager/collectors/log_parser.h"

#include <simdjson.h>
#include <utility>

namespace manager::collectors {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// The capacity given to padded_string_view in read() promises kDocumentPadding readable bytes
// after the record, and simdjson needs at least SIMDJSON_PADDING there.
static_assert(LogParser::kDocumentPadding >= simdjson::SIMDJSON_PADDING);

// The JSON text of a value, a view into the document.
error_code rawOf(od::value& value, std::string_view& raw) {
  // A container's raw_json() walks to its matching closing bracket, so an object or array yields
  // its whole text; any other value is a single token.
  od::json_type type{};
  if (const error_code error = value.type().get(type)) {
    return error;
  }
  if (type == od::json_type::object) {
    od::object object;
    if (const error_code error = value.get_object().get(object)) {
      return error;
    }
    return object.raw_json().get(raw);
  }
  if (type == od::json_type::array) {
    od::array array;
    if (const error_code error = value.get_array().get(array)) {
      return error;
    }
    return array.raw_json().get(raw);
  }
  raw = value.raw_json_token();
  return simdjson::SUCCESS;
}

// A text member; a value of another type reads as empty.
error_code textOf(od::value& value, std::string& text) {
  od::json_type type{};
  if (const error_code error = value.type().get(type)) {
    return error;
  }
  // Strings are unescaped into the buffer of the parser local to read(), which is gone on return,
  // so the text is copied. A number, null or other non-string leaves the view empty and yields "".
  std::string_view view;
  if (type == od::json_type::string) {
    if (const error_code error = value.get_string().get(view)) {
      return error;
    }
  }
  text.assign(view);
  return simdjson::SUCCESS;
}

error_code itemsOf(od::value& value, std::vector<std::string_view>& items) {
  od::array array;
  if (const error_code error = value.get_array().get(array)) {
    return error;
  }
  for (auto element : array) {
    od::value item;
    std::string_view raw;
    if (const error_code error = std::move(element).get(item)) {
      return error;
    }
    if (const error_code error = rawOf(item, raw)) {
      return error;
    }
    items.push_back(raw);
  }
  return simdjson::SUCCESS;
}

} // namespace

std::optional<ContinueSessionOutline> ContinueSessionOutline::read(std::string_view record) {
  od::parser parser;
  od::document doc;
  od::object root;
  const simdjson::padded_string_view padded(record.data(), record.size(),
                                            record.size() + LogParser::kDocumentPadding);
  if (parser.iterate(padded).get(doc) != simdjson::SUCCESS ||
      doc.get_object().get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  ContinueSessionOutline outline;
  bool history = false;
  bool usage = false;
  bool session = false;
  bool title = false;
  bool model = false;
  bool workspace = false;
  // Marks a member as read, and says whether it was the first of its name.
  const auto first = [](bool& seen) { return !std::exchange(seen, true); };
  for (auto member : root) {
    od::field field;
    std::string_view key;
    if (std::move(member).get(field) != simdjson::SUCCESS ||
        field.unescaped_key().get(key) != simdjson::SUCCESS) {
      return std::nullopt;
    }
    od::value& value = field.value();
    error_code error = simdjson::SUCCESS;
    // The key is compared before first() runs, so a flag is only set by a member of its own name.
    if (key == "history" && first(history)) {
      error = itemsOf(value, outline.history);
    } else if (key == "usage" && first(usage)) {
      error = rawOf(value, outline.usage);
    } else if (key == "sessionId" && first(session)) {
      error = textOf(value, outline.sessionId);
    } else if (key == "title" && first(title)) {
      error = textOf(value, outline.title);
    } else if (key == "chatModelTitle" && first(model)) {
      error = textOf(value, outline.chatModelTitle);
    } else if (key == "workspaceDirectory" && first(workspace)) {
      error = textOf(value, outline.workspaceDirectory);
    }
    if (error != simdjson::SUCCESS) {
      return std::nullopt;
    }
  }
  // Nothing may follow the object: a location still in bounds is more content.
  const char* rest = nullptr;
  if (!history || doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) {
    return std::nullopt;
  }
  return outline;
}

} // namespace manager::collectors
