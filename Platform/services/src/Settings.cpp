#include "kit/services/Settings.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "kit/Bundle.h"
#include "kit/Log.h"

namespace kit {

namespace {

// The JSON object in file, or nullopt. Says why in the log, never what the file holds.
std::optional<Value> readObject(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Value v = Value::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!v.is_object()) {
    KLOG_WARN("settings: %s is not a JSON object; ignored", file.filename().c_str());
    return std::nullopt;
  }
  return v;
}

}  // namespace

ServiceSettings& ServiceSettings::shared() {
  static ServiceSettings* settings = new ServiceSettings();
  return *settings;
}

void ServiceSettings::loadLocked() const {
  if (loaded_) return;
  loaded_ = true;
  values_ = Value::object();
  if (auto file = Bundle::pathForResource("settings.json")) {
    if (auto v = readObject(*file)) values_ = std::move(*v);
  } else {
    KLOG_WARN("settings: no settings.json among the resources");
  }
  std::error_code ec;
  auto local = Paths::dataDir() / "settings.json";
  if (std::filesystem::exists(local, ec)) {
    if (auto v = readObject(local)) {
      for (auto& [key, value] : v->items()) values_[key] = value;
    }
  }
}

std::string ServiceSettings::string(const std::string& key, const std::string& fallback) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

Value ServiceSettings::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = values_.find(key);
  return it == values_.end() ? Value() : *it;
}

void ServiceSettings::reloadForTesting() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
  loadLocked();
}

}  // namespace kit
