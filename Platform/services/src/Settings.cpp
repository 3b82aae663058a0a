/*
 * Serves service settings from one Value object loaded lazily on first access. The bundled
 * settings.json object is read first, then top-level keys from the data folder's settings.json
 * override it. mutex_ guards loading and lookups; loadLocked is const with mutable state and must
 * run under that lock.
 */
#include "kit/services/Settings.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "kit/Bundle.h"
#include "kit/DataFile.h"
#include "kit/Log.h"

namespace kit {

namespace {

// The JSON object of the resource file, or nullopt. Says why in the log, never what the file holds.
std::optional<Value> readResourceObject(const std::filesystem::path& file) {
  // A file that cannot be opened gives nullopt without a log line.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DataFile::Parsed parsed = DataFile::parseJSON(text);
  // Anything but an object, such as an array or broken JSON, is rejected; only the file name is
  // logged.
  if (parsed.status != DataFile::Status::Ok || !parsed.value.is_object()) {
    KLOG_WARN("settings: %s is not a JSON object; ignored", file.filename().c_str());
    return std::nullopt;
  }
  return std::move(parsed.value);
}

}  // namespace

ServiceSettings& ServiceSettings::shared() {
  static ServiceSettings* settings = new ServiceSettings();
  return *settings;
}

void ServiceSettings::loadLocked() const {
  if (loaded_) return;
  // Set before reading, so a failed load is not retried until reloadForTesting.
  loaded_ = true;
  values_ = Value::object();
  if (auto file = Bundle::pathForResource("settings.json")) {
    if (auto v = readResourceObject(*file)) values_ = std::move(*v);
  } else {
    KLOG_WARN("settings: no settings.json among the resources");
  }
  // The data folder's copy is outside input: a file that is no dictionary is moved aside.
  const auto local = Paths::dataDir() / "settings.json";
  DataFile::Parsed parsed = DataFile::readObject(local);
  if (parsed.status == DataFile::Status::Ok) {
    // Shallow merge: a local key replaces the whole bundled value, so a nested object is swapped,
    // not combined.
    for (auto& [key, value] : parsed.value.items()) values_[key] = value;
  } else if (parsed.status != DataFile::Status::Missing) {
    // Any other failure moves the local file aside, so it is not read again.
    DataFile::moveAside(local, parsed.status, "settings");
  }
}

std::string ServiceSettings::string(const std::string& key, const std::string& fallback) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = values_.find(key);
  // A present but non-string value, such as the number 5, also yields the fallback.
  if (it == values_.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

Value ServiceSettings::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = values_.find(key);
  // A missing key gives a null Value.
  return it == values_.end() ? Value() : *it;
}

void ServiceSettings::reloadForTesting() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
  loadLocked();
}

}  // namespace kit
