// Property observation: observable objects announce changes by property name; an Observer
// delivers them to closures and ends its observations when destroyed.
//
//   class Param : public kit::Observable {
//    public:
//     void setBrightness(double b) { setValue("brightness", brightness_, b); }
//     std::any valueForKey(const std::string& k) const override {
//       if (k == "brightness") return brightness_;
//       return {};
//     }
//   };
//   observer.observe(param, "brightness", kit::ObserveNew | kit::ObserveInitial,
//                    [](const kit::Change& c) { use(c.get<double>()); });
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kit {

enum ObserveOptions : unsigned {
  ObserveNew = 1,      // deliver the new value (changes are always delivered)
  ObserveOld = 2,      // also deliver the value before the change
  ObserveInitial = 4,  // deliver once at once, while observe() runs (no old value)
};

class Observable;

struct Change {
  Observable* object = nullptr;
  std::string key;
  std::any newValue;  // empty when the object does not expose the key
  std::any oldValue;  // only with ObserveOld, never for the initial delivery
  bool initial = false;
  std::shared_ptr<void> observer;  // the observing object, when it is still alive

  template <class T>
  T get(T fallback = T{}) const {
    if (auto* p = std::any_cast<T>(&newValue)) return *p;
    return fallback;
  }
  template <class T>
  T getOld(T fallback = T{}) const {
    if (auto* p = std::any_cast<T>(&oldValue)) return *p;
    return fallback;
  }
};

namespace detail {
struct ObservationHub;
struct Observation;
}  // namespace detail

class Observable {
 public:
  Observable();
  // Copies start with no observers.
  Observable(const Observable&);
  Observable& operator=(const Observable&);
  virtual ~Observable();

  // The current value of a key, for initial deliveries and willChange/didChange(key).
  virtual std::any valueForKey(const std::string& key) const { return {}; }

 protected:
  // Setters call these around storing a value, every time (also when it is unchanged).
  void willChange(const std::string& key);
  void didChange(const std::string& key);
  // The same with explicit values.
  void didChange(const std::string& key, std::any newValue, std::any oldValue = {});
  // Stores `value` into `field` and notifies observers of `key`.
  template <class T, class U>
  void setValue(const std::string& key, T& field, U&& value) {
    T old = field;
    field = std::forward<U>(value);
    didChange(key, std::any(field), std::any(std::move(old)));
  }

 private:
  friend class Observer;
  std::shared_ptr<detail::ObservationHub> hub_;
};

// Owns observations. Made for an observing object (held weakly, handed to the closures in
// Change::observer). Observed objects are held strongly unless retainObserved is false.
// Handlers run on the thread that changed the value. The Observer itself is used by its owner
// from one thread at a time. Ending an observation (unobserve, destruction) waits for a
// delivery of it that is running on another thread, so a handler must never wait for the
// thread that may destroy its Observer.
class Observer {
 public:
  using Handler = std::function<void(const Change&)>;

  explicit Observer(std::weak_ptr<void> observingObject = {}, bool retainObserved = true);
  ~Observer();
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  // A second observe() of the same object and key replaces the earlier handler.
  void observe(const std::shared_ptr<Observable>& object, const std::string& key, unsigned options, Handler handler);
  void observe(const std::shared_ptr<Observable>& object, const std::vector<std::string>& keys, unsigned options,
               const Handler& handler);
  // An object that is not shared: never retained; it must outlive the observation or end it.
  void observe(Observable& object, const std::string& key, unsigned options, Handler handler);

  void unobserve(const Observable& object, const std::string& key);
  void unobserve(const Observable& object);
  void unobserveAll();
  std::size_t count() const;

 private:
  void add(Observable& object, std::shared_ptr<Observable> retained, const std::string& key, unsigned options,
           Handler handler);

  std::weak_ptr<void> observing_;
  bool retainObserved_;
  std::vector<std::shared_ptr<detail::Observation>> observations_;
};

// Storage of objects attached to an owner under a string key, released with the owner.
class Object {
 public:
  Object() = default;
  Object(const Object&) {}  // attachments belong to one object and are not copied
  Object& operator=(const Object&) { return *this; }
  virtual ~Object();

  // Attaching nullptr releases what the key held.
  void setAttached(const std::string& key, std::shared_ptr<void> value);
  std::shared_ptr<void> attached(const std::string& key) const;
  template <class T>
  std::shared_ptr<T> attached(const std::string& key) const {
    return std::static_pointer_cast<T>(attached(key));
  }

 private:
  std::map<std::string, std::shared_ptr<void>> items_;
  mutable std::mutex mu_;
};

}  // namespace kit
