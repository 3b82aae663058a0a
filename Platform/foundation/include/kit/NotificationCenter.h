// Named notifications delivered to closures, synchronously on the posting thread.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>

#include "kit/Value.h"

namespace kit {

struct Notification {
  std::string name;
  std::any object;  // optional payload (sender or data), empty when none
  Value userInfo;   // optional dictionary, null when none
};

class NotificationCenter;

// Keeps one observation alive; destroying it (or remove()) ends the observation, also while
// a notification is being delivered on another thread (it waits for that delivery, so a
// handler must never wait for the thread that may destroy its token).
class NotificationObserver {
 public:
  ~NotificationObserver();
  NotificationObserver(const NotificationObserver&) = delete;
  NotificationObserver& operator=(const NotificationObserver&) = delete;
  void remove();

  struct Impl;
  explicit NotificationObserver(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();
  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  using Handler = std::function<void(const Notification&)>;
  // Observes `name` (every name when empty) until the returned token is destroyed.
  [[nodiscard]] std::shared_ptr<NotificationObserver> addObserver(const std::string& name, Handler handler);
  // Calls every observer of the name, in the order they were added, before returning.
  void post(const Notification& notification);
  void post(const std::string& name, std::any object = {}, Value userInfo = {});
  std::size_t observerCount(const std::string& name) const;

  struct Hub;

 private:
  std::shared_ptr<Hub> hub_;
};

}  // namespace kit
