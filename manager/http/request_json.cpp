#include "manager/http/request_json.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace manager::http {

namespace {

using Json = nlohmann::ordered_json;
// The ordered map is a vector of members; members are appended to it
// directly, since its own insert looks every earlier key up (quadratic).
using Members = Json::object_t::Container;

// Up to this many members, duplicates are looked for pair by pair.
constexpr std::size_t kSmallObject = 16;

Members& membersOf(Json& object) {
  return static_cast<Members&>(object.get_ref<Json::object_t&>());
}

bool hasDuplicateKeys(const Members& members) {
  const std::size_t n = members.size();
  if (n <= kSmallObject) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (members[i].first == members[j].first) {
          return true;
        }
      }
    }
    return false;
  }
  std::vector<const std::string*> keys(n);
  std::transform(members.begin(), members.end(), keys.begin(),
                 [](const auto& member) { return &member.first; });
  std::sort(keys.begin(), keys.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  return std::adjacent_find(keys.begin(), keys.end(),
                            [](const std::string* a, const std::string* b) { return *a == *b; }) !=
         keys.end();
}

// Merges repeated keys as the ordered map's own insert would: the first
// occurrence keeps its place and takes the last occurrence's value.
void mergeDuplicateKeys(Members& members) {
  Members merged;
  merged.reserve(members.size());
  std::map<std::string_view, std::size_t> placeOf;
  for (auto& [key, value] : members) {
    const auto found = placeOf.find(key);
    if (found != placeOf.end()) {
      merged[found->second].second = std::move(value);
      continue;
    }
    merged.emplace_back(key, std::move(value));
    // `merged` never reallocates (reserved), so the view stays valid.
    placeOf.emplace(merged.back().first, merged.size() - 1);
  }
  members.swap(merged);
}

// Builds the value from the parser's events, counting against the limits.
class Builder final {
public:
  explicit Builder(const RequestJson::Limits& limits) : limits_(limits) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string& /*text*/) {
    return add(Json(value));
  }
  bool string(std::string& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t& /*value*/) { return refuse("not valid JSON"); }

  bool start_object(std::size_t /*unknown*/) { return open(Json::object()); }
  bool start_array(std::size_t /*unknown*/) { return open(Json::array()); }

  bool key(std::string& key) {
    if (++open_.back().members > limits_.maxObjectMembers) {
      return refuse("too large: an object has more than " +
                    std::to_string(limits_.maxObjectMembers) + " members");
    }
    key_ = std::move(key);
    return true;
  }

  bool end_object() {
    Members& members = membersOf(*open_.back().value);
    if (hasDuplicateKeys(members)) {
      mergeDuplicateKeys(members);
    }
    open_.pop_back();
    return true;
  }

  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return refuse("not valid JSON");
  }

  [[nodiscard]] Json& root() { return root_; }
  [[nodiscard]] const std::string& why() const { return why_; }

private:
  struct Open {
    Json* value = nullptr;
    std::size_t members = 0;
  };

  bool refuse(std::string why) {
    if (why_.empty()) {
      why_ = std::move(why);
    }
    return false;
  }

  // Places `value` where the text has it: the root, the next element of the
  // open array, or the value of the open object's last key.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back().value;
    if (parent.is_array()) {
      auto& elements = parent.get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    Members& members = membersOf(parent);
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  bool add(Json value) {
    if (++values_ > limits_.maxValues) {
      return refuse("too large: more than " + std::to_string(limits_.maxValues) + " values in all");
    }
    (void)place(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (open_.size() >= limits_.maxDepth) {
      return refuse("nested deeper than " + std::to_string(limits_.maxDepth) + " levels");
    }
    if (++values_ > limits_.maxValues) {
      return refuse("too large: more than " + std::to_string(limits_.maxValues) + " values in all");
    }
    // The parent does not grow while this value is open, so the pointer
    // stays valid until end_object/end_array.
    open_.push_back({place(std::move(container)), 0});
    return true;
  }

  const RequestJson::Limits& limits_;
  Json root_;
  std::vector<Open> open_;
  std::string key_;
  std::size_t values_ = 0;
  std::string why_;
};

} // namespace

std::optional<Json> RequestJson::parse(std::string_view text, std::string& why) {
  return parse(text, why, Limits{});
}

std::optional<Json> RequestJson::parse(std::string_view text, std::string& why,
                                       const Limits& limits) {
  Builder builder(limits);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    why = builder.why().empty() ? std::string("not valid JSON") : builder.why();
    return std::nullopt;
  }
  return std::move(builder.root());
}

} // namespace manager::http
