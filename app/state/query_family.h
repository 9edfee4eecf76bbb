#pragma once

#include "state/container.h"
#include "state/query_state.h"

#include <functional>
#include <memory>
#include <utility>

namespace state {

// A family of queries, one per key: `family(key)` names the member for that
// key, made when first asked for and kept for the rest of the run. Two keys
// name the same member only when they are equal by Key's == (and hash
// alike by std::hash<Key>); a key type with identity equality therefore
// makes a fresh member for every new instance.
template <typename Key, typename T> class QueryFamily final {
public:
  using Body = std::function<QCoro::Task<T>(Ref&, const Key&)>;
  using State = QueryState<T>;

  // One member: watch, read, listen to or invalidate it like a Query.
  class Member final {
  public:
    Member(const QueryFamily* family, Key key) : family_(family), key_(std::move(key)) {}

    [[nodiscard]] std::shared_ptr<State> nodeIn(Container& container) const {
      return family_->memberIn(container, key_);
    }
    [[nodiscard]] const Key& key() const { return key_; }

  private:
    const QueryFamily* family_;
    Key key_;
  };

  explicit QueryFamily(Body body) : body_(std::move(body)) {}

  [[nodiscard]] Member operator()(Key key) const { return Member(this, std::move(key)); }

private:
  [[nodiscard]] std::shared_ptr<State> memberIn(Container& container, const Key& key) const {
    return container.member<State>(this, key, [&] {
      return std::make_shared<State>(container,
                                     [body = body_, key](Ref& ref) { return body(ref, key); });
    });
  }

  Body body_;
};

} // namespace state
