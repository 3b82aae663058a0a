/*
 * Key-value observation: each Observable owns a hub listing the observations registered on it, and
 * an Observer creates Observation records and keeps its own list of them so it can end them later.
 * A change is announced by willChange, which captures the old value only when some observation of
 * the key asked for it, and then didChange, which snapshots the key's observations and delivers a
 * Change to each. Each observation's recursive mutex is held during delivery, so ending it from
 * another thread waits for a running handler. A copied Observable gets a fresh, empty hub, so
 * observers of the source never see the copy.
 */
#include "kit/Observable.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace kit {
namespace detail {

// One registration of one handler on one key of one object, shared by the observer's list and the
// hub's list; `object` is used only for matching in unobserve, and `retained` keeps the object
// alive only when the observer asked for that.
struct Observation {
  Observable* object = nullptr;
  std::shared_ptr<Observable> retained;
  std::weak_ptr<ObservationHub> hub;
  std::string key;
  unsigned options = 0;
  Observer::Handler handler;
  std::weak_ptr<void> observing;
  std::recursive_mutex deliver;  // held while delivering, so ending waits for a delivery
  // Cleared once, under `deliver`, by end(); deliver() checks it, so no handler runs after end()
  // returns on another thread.
  bool active = true;

  void end();
};

struct ObservationHub {
  std::mutex mu;
  std::vector<std::shared_ptr<Observation>> observations;
  // A multimap so repeated willChange calls on one key each keep a value; each didChange consumes
  // one of them.
  std::multimap<std::string, std::any> pendingOld;  // willChange values awaiting didChange

  // Returns shared_ptr copies, so delivery runs without `mu` held and an observation erased during
  // delivery stays alive until the loop is done.
  std::vector<std::shared_ptr<Observation>> forKey(const std::string& key) {
    std::lock_guard<std::mutex> lk(mu);
    std::vector<std::shared_ptr<Observation>> out;
    for (const auto& o : observations)
      if (o->key == key) out.push_back(o);
    return out;
  }
  // Only when this is true does willChange pay for reading the old value.
  bool wantsOld(const std::string& key) {
    std::lock_guard<std::mutex> lk(mu);
    return std::any_of(observations.begin(), observations.end(),
                       [&](const auto& o) { return o->key == key && (o->options & ObserveOld); });
  }
  void erase(const Observation* o) {
    std::lock_guard<std::mutex> lk(mu);
    observations.erase(
        std::remove_if(observations.begin(), observations.end(), [&](const auto& x) { return x.get() == o; }),
        observations.end());
  }
};

// Does nothing on a second call. Taking `deliver` waits for a delivery running on another thread;
// the same thread may re-enter because the mutex is recursive. The handler and the retained object
// are destroyed only after the lock is released.
void Observation::end() {
  Observer::Handler dropped;
  std::shared_ptr<Observable> release;
  {
    std::lock_guard<std::recursive_mutex> lk(deliver);
    if (!active) return;
    active = false;
    dropped = std::move(handler);
    handler = nullptr;
  }
  // The hub is gone when the observed object was already destroyed; then there is nothing to
  // erase.
  if (auto h = hub.lock()) h->erase(this);
  release = std::move(retained);  // may destroy the observed object, outside every lock
}

// Takes the change by value, so stripping oldValue here leaves the other observers' copies intact.
// `observer` is null when the observing object no longer exists.
void deliver(Observation& o, Change change) {
  std::lock_guard<std::recursive_mutex> lk(o.deliver);
  if (!o.active || !o.handler) return;
  if (!(o.options & ObserveOld)) change.oldValue.reset();
  change.observer = o.observing.lock();
  Observer::Handler h = o.handler;  // the handler may end its own observation
  h(change);
}

}  // namespace detail

using detail::Observation;
using detail::ObservationHub;

// Both constructors make a new hub: observations belong to one object and are never copied.
Observable::Observable() : hub_(std::make_shared<ObservationHub>()) {}
Observable::Observable(const Observable&) : hub_(std::make_shared<ObservationHub>()) {}
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): copies nothing, so a self-assignment is safe
Observable& Observable::operator=(const Observable&) { return *this; }
Observable::~Observable() = default;

// With no observation of the key asking for ObserveOld, nothing is read or stored.
void Observable::willChange(const std::string& key) {
  if (!hub_->wantsOld(key)) return;
  std::any old = valueForKey(key);
  std::lock_guard<std::mutex> lk(hub_->mu);
  hub_->pendingOld.emplace(key, std::move(old));
}

// When no willChange stored a value for the key, the delivered old value is an empty std::any.
void Observable::didChange(const std::string& key) {
  std::any old;
  {
    std::lock_guard<std::mutex> lk(hub_->mu);
    auto it = hub_->pendingOld.find(key);
    if (it != hub_->pendingOld.end()) {
      old = std::move(it->second);
      hub_->pendingOld.erase(it);
    }
  }
  didChange(key, valueForKey(key), std::move(old));
}

void Observable::didChange(const std::string& key, std::any newValue, std::any oldValue) {
  // A snapshot: observations added by a handler during this loop are not called for this change,
  // and ended ones are skipped by deliver's `active` check.
  auto targets = hub_->forKey(key);
  if (targets.empty()) return;
  Change c;
  c.object = this;
  c.key = key;
  c.newValue = std::move(newValue);
  c.oldValue = std::move(oldValue);
  // Keep the hub alive in case a handler destroys this object.
  auto hub = hub_;
  for (const auto& o : targets) detail::deliver(*o, c);
}

// `observingObject` is handed to handlers as Change::observer; `retainObserved` decides whether
// the shared_ptr forms of observe keep the object alive.
Observer::Observer(std::weak_ptr<void> observingObject, bool retainObserved)
    : observing_(std::move(observingObject)), retainObserved_(retainObserved) {}

// Ends every observation, waiting for any delivery in progress on another thread.
Observer::~Observer() { unobserveAll(); }

void Observer::observe(const std::shared_ptr<Observable>& object, const std::string& key, unsigned options,
                       Handler handler) {
  // A null object is ignored.
  if (!object) return;
  add(*object, retainObserved_ ? object : nullptr, key, options, std::move(handler));
}

// Each key gets its own observation with a copy of the same handler.
void Observer::observe(const std::shared_ptr<Observable>& object, const std::vector<std::string>& keys,
                       unsigned options, const Handler& handler) {
  for (const auto& k : keys) observe(object, k, options, handler);
}

// This form never retains the object.
void Observer::observe(Observable& object, const std::string& key, unsigned options, Handler handler) {
  add(object, nullptr, key, options, std::move(handler));
}

// An empty handler is ignored. An existing observation of the same object and key by this observer
// is ended first, so there is at most one per pair. Both lists are updated before the initial
// delivery, so that handler may end its own observation.
void Observer::add(Observable& object, std::shared_ptr<Observable> retained, const std::string& key, unsigned options,
                   Handler handler) {
  if (!handler) return;
  unobserve(object, key);
  auto o = std::make_shared<Observation>();
  o->object = &object;
  o->retained = std::move(retained);
  o->hub = object.hub_;
  o->key = key;
  o->options = options;
  o->handler = std::move(handler);
  o->observing = observing_;
  observations_.push_back(o);
  {
    std::lock_guard<std::mutex> lk(object.hub_->mu);
    object.hub_->observations.push_back(o);
  }
  // The initial change carries the current value with `initial` set and no old value.
  if (options & ObserveInitial) {
    Change c;
    c.object = &object;
    c.key = key;
    c.newValue = object.valueForKey(key);
    c.initial = true;
    detail::deliver(*o, std::move(c));
  }
}

// The list is updated before end() runs, so a handler reached through end() sees it without the
// ended entries; stable_partition keeps the others in order.
void Observer::unobserve(const Observable& object, const std::string& key) {
  std::vector<std::shared_ptr<Observation>> ending;
  auto it = std::stable_partition(observations_.begin(), observations_.end(),
                                  [&](const auto& o) { return !(o->object == &object && o->key == key); });
  ending.assign(it, observations_.end());
  observations_.erase(it, observations_.end());
  for (auto& o : ending) o->end();
}

void Observer::unobserve(const Observable& object) {
  std::vector<std::shared_ptr<Observation>> ending;
  auto it = std::stable_partition(observations_.begin(), observations_.end(),
                                  [&](const auto& o) { return o->object != &object; });
  ending.assign(it, observations_.end());
  observations_.erase(it, observations_.end());
  for (auto& o : ending) o->end();
}

void Observer::unobserveAll() {
  // Moved out first, so calls made while ending see an empty list.
  auto ending = std::move(observations_);
  observations_.clear();
  for (auto& o : ending) o->end();
}

std::size_t Observer::count() const { return observations_.size(); }

// ---------------------------------------------------------------------------------------

Object::~Object() {
  // Swapped out under the lock, so the attached objects' destructors run with `mu_` released.
  std::map<std::string, std::shared_ptr<void>> items;
  {
    std::lock_guard<std::mutex> lk(mu_);
    items.swap(items_);
  }
  // Attached objects are released here, after the owner's own members.
}

// A null value removes the key; a missing key with a null value changes nothing.
void Object::setAttached(const std::string& key, std::shared_ptr<void> value) {
  std::shared_ptr<void> previous;
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = items_.find(key);
    if (it != items_.end()) {
      previous = std::move(it->second);
      if (value)
        it->second = std::move(value);
      else
        items_.erase(it);
    } else if (value) {
      items_.emplace(key, std::move(value));
    }
  }
  // `previous` is released outside the lock: its destructor may touch this object.
}

// Null when the key was never attached or was removed.
std::shared_ptr<void> Object::attached(const std::string& key) const {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second;
}

}  // namespace kit
