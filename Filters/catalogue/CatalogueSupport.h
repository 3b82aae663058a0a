// Helpers shared by the catalogue models: user-defaults flags, notifications, JSON files,
// loose value conversions and look-filter construction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ZRShopItem.h"
#include "kit/Value.h"
#include "kit/gpu/GPUFilter.h"

namespace zr_catalogue {

// The dictionary under `key` in the standard user defaults; an empty object when absent or
// not a dictionary.
kit::Value defaultsDictionary(const std::string& key);
// Stores `value` under `key` and synchronises at once. False (logged) when the write fails; the
// key then keeps its previous value in memory as in the file.
bool storeDefaults(const std::string& key, const kit::Value& value);

// The shared instance of a store: made on first use, replaceable by tests; thread-safe. Kept
// in a function-local static that is never destroyed.
template <class T>
class SharedInstance {
 public:
  std::shared_ptr<T> get() {
    std::lock_guard<std::mutex> lk(mu_);
    if (!instance_) instance_ = std::make_shared<T>();
    return instance_;
  }
  void set(std::shared_ptr<T> instance) {
    std::lock_guard<std::mutex> lk(mu_);
    instance_ = std::move(instance);
  }

 private:
  std::mutex mu_;
  std::shared_ptr<T> instance_;
};

// The user-defaults dictionaries of downloaded items: identifier -> true.
inline constexpr const char* kFilterDownloadedKey = "ZRFilterDownloadedStatus";
inline constexpr const char* kCollageDownloadedKey = "ZRCollageDownloadedStatus";

// Whether `flags` holds `id` with the value true.
inline bool isFlagTrue(const kit::Value& flags, const std::string& id) {
  auto it = flags.find(id);
  return it != flags.end() && it->is_boolean() && it->get<bool>();
}
// Whether the dictionary under `key` names every item (whatever the value).
template <class Items>
bool allDownloaded(const std::string& key, const Items& items) {
  const kit::Value flags = defaultsDictionary(key);
  for (const auto& i : items)
    if (!flags.contains(i->identifier())) return false;
  return true;
}
// The items the dictionary under `key` names, in their order.
template <class List>
List downloadedOf(const std::string& key, const List& items) {
  const kit::Value flags = defaultsDictionary(key);
  List out;
  for (const auto& i : items)
    if (flags.contains(i->identifier())) out.push_back(i);
  return out;
}
// Marks the items (or with `on` false removes them) in the dictionary under `key` and stores
// it; null items are passed over. False when it could not be stored: nothing changed.
template <class Items>
bool setDownloaded(const std::string& key, const Items& items, bool on) {
  kit::Value flags = defaultsDictionary(key);
  for (const auto& i : items) {
    if (!i) continue;
    if (on)
      flags[i->identifier()] = true;
    else
      flags.erase(i->identifier());
  }
  return storeDefaults(key, flags);
}

// Posts on the default notification centre; a null object posts none.
void postNotification(const std::string& name, const kit::Value& object = nullptr);

// Parses a JSON file (scalars at the top level allowed); null when missing or invalid.
kit::Value readJsonFile(const std::filesystem::path& path);

// A value as a string when it is one.
std::optional<std::string> stringValue(const kit::Value& v, const char* key);
// A number, or a string holding one, as a single-precision number; nullopt otherwise.
std::optional<float> floatValue(const kit::Value& v);
// A boolean, a number (non-zero) or a string whose first significant character is Y, T or a
// digit 1-9; nullopt for other kinds.
std::optional<bool> boolValue(const kit::Value& v);

// A new look filter by class name; null (and a log line) when the name is unknown.
kit::GPUFilterPtr makeLookFilter(const std::string& className);
// Sets a look filter's strength when it takes one.
void setLookIntensity(const kit::GPUFilterPtr& filter, double intensity);
// A look filter's stored strength (tests and diagnostics); nullopt when it keeps none.
std::optional<double> lookIntensity(const kit::GPUFilterPtr& filter);

std::uint32_t randomUInt32();

// `name` as a file below `root`: nullopt for empty or absolute names, ".." parts, or a path
// that leaves `root` through a symbolic link.
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& root, const std::string& name);

}  // namespace zr_catalogue
