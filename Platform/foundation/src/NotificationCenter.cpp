/*
 * Broadcasts named notifications to handlers. Observers live in a shared Hub, and each observer's
 * Impl has its own recursive mutex held during delivery, so removal on another thread waits for a
 * running handler while a handler may still remove itself. The Impl holds the Hub weakly, so an
 * observer may outlive its center. post copies the matching observers before delivering, so
 * handlers can add or remove observers without the hub lock held.
 */
#include "kit/NotificationCenter.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kit {

struct NotificationObserver::Impl {
  std::string name;
  NotificationCenter::Handler handler;
  std::weak_ptr<NotificationCenter::Hub> hub;
  std::recursive_mutex deliver;  // held while delivering, so removal waits for a delivery
  // Cleared once by remove; delivery skips inactive observers.
  bool active = true;
};

struct NotificationCenter::Hub {
  mutable std::mutex mu;
  std::vector<std::shared_ptr<NotificationObserver::Impl>> observers;

  void erase(const NotificationObserver::Impl* impl) {
    std::lock_guard<std::mutex> lk(mu);
    // Matches by Impl address, so only this observer's entry goes.
    observers.erase(std::remove_if(observers.begin(), observers.end(), [&](const auto& o) { return o.get() == impl; }),
                    observers.end());
  }
};

NotificationObserver::NotificationObserver(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

NotificationObserver::~NotificationObserver() { remove(); }

void NotificationObserver::remove() {
  if (!impl_) return;
  NotificationCenter::Handler dropped;
  {
    std::lock_guard<std::recursive_mutex> lk(impl_->deliver);
    if (!impl_->active) return;
    impl_->active = false;
    // The handler may be running on this very thread: keep it alive until it returns.
    dropped = std::move(impl_->handler);
    impl_->handler = nullptr;
  }
  // The hub lock is taken only after deliver is released, so remove never holds both.
  if (auto hub = impl_->hub.lock()) hub->erase(impl_.get());
}

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter();  // never destroyed
  return *center;
}

NotificationCenter::NotificationCenter() : hub_(std::make_shared<Hub>()) {}
NotificationCenter::~NotificationCenter() = default;

std::shared_ptr<NotificationObserver> NotificationCenter::addObserver(const std::string& name, Handler handler) {
  auto impl = std::make_shared<NotificationObserver::Impl>();
  impl->name = name;
  impl->handler = std::move(handler);
  impl->hub = hub_;
  {
    std::lock_guard<std::mutex> lk(hub_->mu);
    hub_->observers.push_back(impl);
  }
  return std::make_shared<NotificationObserver>(std::move(impl));
}

void NotificationCenter::post(const Notification& n) {
  std::vector<std::shared_ptr<NotificationObserver::Impl>> targets;
  {
    std::lock_guard<std::mutex> lk(hub_->mu);
    // An observer with an empty name receives every notification.
    for (const auto& o : hub_->observers)
      if (o->name.empty() || o->name == n.name) targets.push_back(o);
  }
  for (const auto& o : targets) {
    std::lock_guard<std::recursive_mutex> lk(o->deliver);
    // Checked under deliver, so an observer removed before this point receives nothing.
    if (!o->active || !o->handler) continue;
    Handler h = o->handler;  // the handler may remove its own observation
    h(n);
  }
}

void NotificationCenter::post(const std::string& name, std::any object, Value userInfo) {
  post(Notification{name, std::move(object), std::move(userInfo)});
}

// Counts only observers with exactly this name; empty-name observers are counted only when asked
// for the empty name.
std::size_t NotificationCenter::observerCount(const std::string& name) const {
  std::lock_guard<std::mutex> lk(hub_->mu);
  return static_cast<std::size_t>(
      std::count_if(hub_->observers.begin(), hub_->observers.end(), [&](const auto& o) { return o->name == name; }));
}

}  // namespace kit
