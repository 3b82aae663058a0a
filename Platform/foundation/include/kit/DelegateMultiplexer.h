// Forwards delegate messages to several delegates of one interface.
//
// Delegates are held weakly, in a list. Whether a delegate handles a message is asked through
// a predicate (interfaces with optional operations expose a query for them):
//
//   kit::DelegateMultiplexer<ListDelegate> mux;
//   mux.add(screen); mux.add(listDelegate);
//   bool any = mux.respondsTo([](ListDelegate& d) { return d.handlesDidSelect(); });
//   mux.forEach([](auto& d) { return d.handlesDidSelect(); },
//               [&](auto& d) { d.didSelect(index); });
//   auto h = mux.call([](auto& d) { return d.handlesHeight(); },
//                     [&](auto& d) { return d.heightForRow(row); });   // last answer
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace kit {

template <class Delegate>
class DelegateMultiplexer {
 public:
  DelegateMultiplexer() = default;
  explicit DelegateMultiplexer(const std::vector<std::shared_ptr<Delegate>>& delegates) {
    for (const auto& d : delegates) add(d);
  }

  // Appends a delegate; one already in the list stays where it is.
  void add(const std::shared_ptr<Delegate>& delegate) {
    if (!delegate) return;
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& w : list_)
      if (!w.owner_before(delegate) && !delegate.owner_before(w) && !w.expired()) return;
    list_.push_back(delegate);
  }
  void remove(const Delegate* delegate) {
    std::lock_guard<std::mutex> lk(mu_);
    list_.erase(std::remove_if(list_.begin(), list_.end(),
                               [&](const std::weak_ptr<Delegate>& w) {
                                 auto d = w.lock();
                                 return !d || d.get() == delegate;
                               }),
                list_.end());
  }
  void removeAll() {
    std::lock_guard<std::mutex> lk(mu_);
    list_.clear();
  }

  // The delegates still alive, in list order.
  std::vector<std::shared_ptr<Delegate>> delegates() const {
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<std::shared_ptr<Delegate>> out;
    for (const auto& w : list_)
      if (auto d = w.lock()) out.push_back(std::move(d));
    return out;
  }

  // True when any live delegate handles the message.
  template <class Handles>
  bool respondsTo(Handles&& handles) const {
    for (const auto& d : delegates())
      if (handles(*d)) return true;
    return false;
  }

  // Sends the message to every live delegate that handles it, in list order.
  template <class Handles, class Send>
  void forEach(Handles&& handles, Send&& send) const {
    for (const auto& d : delegates())
      if (handles(*d)) send(*d);
  }
  // Every delegate handles the message.
  template <class Send>
  void forEach(Send&& send) const {
    for (const auto& d : delegates()) send(*d);
  }

  // Like forEach, answering the result of the last delegate called (nullopt when none was).
  template <class Handles, class Send>
  auto call(Handles&& handles, Send&& send) const
      -> std::optional<std::decay_t<std::invoke_result_t<Send&, Delegate&>>> {
    std::optional<std::decay_t<std::invoke_result_t<Send&, Delegate&>>> answer;
    for (const auto& d : delegates())
      if (handles(*d)) answer = send(*d);
    return answer;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::weak_ptr<Delegate>> list_;
};

}  // namespace kit
