#pragma once

#include "state/container.h"
#include "state/node.h"
#include "state/ref.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace state {

// A holder cell: an object that publishes values through a signal. Watching
// the cell watches the object's value: every emission of the signal is a new
// value for the watchers, even when it equals the last. The object itself is
// reached with Ref::object / Container::object. When the holder is computed
// again (a cell it watched changed) a new object replaces the old one.
template <typename Object, typename Value> class Holder final {
public:
  using Make = std::function<std::unique_ptr<Object>(Ref&)>;
  using Getter = const Value& (Object::*)() const;
  using Signal = void (Object::*)();

  class State final : public Node {
  public:
    State(Container& container, Make make, Getter getter, Signal changed)
        : Node(container), make_(std::move(make)), getter_(getter), changed_(changed) {}
    ~State() override { drop(); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    [[nodiscard]] Value get() const {
      if (failure_) {
        std::rethrow_exception(failure_);
      }
      return (object_->*getter_)();
    }
    // Null when making the object failed.
    [[nodiscard]] Object* object() const { return object_; }

  protected:
    void compute(Reload /*why*/) override {
      drop();
      Ref ref(container_, *this);
      try {
        object_ = make_(ref).release();
        failure_ = nullptr;
        QObject::connect(object_, changed_, &container_, [this] { published(); });
      } catch (...) {
        failure_ = std::current_exception();
      }
      ref.close();
      published();
    }

  private:
    // The object's own coroutines may still be about to resume into it; it
    // is deleted from the event loop, and tells nobody any more.
    void drop() {
      if (object_ != nullptr) {
        QObject::disconnect(object_, nullptr, &container_, nullptr);
        object_->deleteLater();
        object_ = nullptr;
      }
    }

    Make make_;
    Getter getter_;
    Signal changed_;
    Object* object_ = nullptr;
    std::exception_ptr failure_;
  };

  Holder(Make make, Getter getter, Signal changed)
      : make_(std::move(make)), getter_(getter), changed_(changed) {}

  [[nodiscard]] std::shared_ptr<State> nodeIn(Container& container) const {
    return container.node<State>(
        this, [&] { return std::make_shared<State>(container, make_, getter_, changed_); });
  }

  [[nodiscard]] Override overrideWith(Make make) const {
    return {this,
            [make = std::move(make), getter = getter_,
             changed = changed_](Container& container) -> std::shared_ptr<Node> {
              return std::make_shared<State>(container, make, getter, changed);
            }};
  }

private:
  Make make_;
  Getter getter_;
  Signal changed_;
};

} // namespace state
