/*
 * Keeps one process-wide map from class name to factory, guarded by a mutex. ZR_REGISTER_LOOK
 * fills it at start-up, and create, isRegistered and classNames read it from any thread.
 */
#include "base/ZRLookRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "kit/Log.h"

namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, ZRLookRegistry::Factory> factories;
};

// Never destroyed: background work (a collage being composed) may still make looks while the
// program's statics are torn down at exit.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

bool ZRLookRegistry::registerClass(const std::string& className, Factory factory) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  // emplace never overwrites, so the first factory registered under a name stays, and a duplicate
  // or an empty factory is refused.
  if (!factory || !r.factories.emplace(className, std::move(factory)).second) {
    KLOG_ERROR("look class registered twice or without factory: %s", className.c_str());
    return false;
  }
  return true;
}

kit::GPUFilterPtr ZRLookRegistry::create(const std::string& className) {
  Factory f;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.mu);
    auto it = r.factories.find(className);
    if (it == r.factories.end()) {
      KLOG_WARN("no look class named %s", className.c_str());
      return nullptr;
    }
    // The factory is copied and called after the lock is released, so a slow creation (shader
    // compile, image decode) does not block other lookups.
    f = it->second;
  }
  return f();
}

bool ZRLookRegistry::isRegistered(const std::string& className) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  return r.factories.count(className) > 0;
}

std::vector<std::string> ZRLookRegistry::classNames() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  std::vector<std::string> out;
  // std::map iterates in key order, which is why the list comes out sorted.
  for (auto& [name, f] : r.factories) out.push_back(name);
  return out;
}
