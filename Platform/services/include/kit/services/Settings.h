// The service settings: keys, ids and addresses of the outside services, in one JSON object.
// Read from "settings.json" in the resource folder, then from <data>/settings.json, whose
// top-level keys replace the resource file's; a data-folder copy that is not a regular file
// holding a JSON dictionary (of bounded nesting) is moved aside with a log line. Values are
// never written to the log.
// Thread-safe: any thread may read; the first read loads the files.
#pragma once

#include <mutex>
#include <string>

#include "kit/Value.h"

namespace kit {

class ServiceSettings {
 public:
  static ServiceSettings& shared();

  // The string under key; fallback when the key is missing or not a string.
  std::string string(const std::string& key, const std::string& fallback = "") const;
  // The value under key; null when missing.
  Value value(const std::string& key) const;

  // Reads both files again (tests change the data folder or its copy of the file).
  void reloadForTesting();

 private:
  ServiceSettings() = default;
  void loadLocked() const;

  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable Value values_ = Value::object();
};

}  // namespace kit
