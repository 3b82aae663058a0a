// Typed key-value settings kept in one JSON file under the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "kit/Value.h"

namespace kit {

class UserDefaults {
 public:
  // The shared store over Paths::dataDir()/"defaults.json".
  static UserDefaults& standardUserDefaults();
  // Tests: the shared store forgets what it holds and reloads from the current data folder.
  static void resetStandardForTesting();
  // Tests: every store's writes fail with the errno `error` (ENOSPC: a full disk), as the disk
  // would fail them, until called with 0.
  static void failWritesForTesting(int error);

  // A store over an explicit file; loads it at once. A corrupt or unreadable file is moved
  // aside ("<name>.corrupt-<time>") with a log line and the store starts empty.
  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();  // writes pending changes
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // Getters answer false / 0 / "" / null when the key is missing or holds another kind.
  // Numbers convert between each other; bool also reads 0/1 and "true"/"yes"/"1" strings.
  bool boolForKey(const std::string& key) const;
  std::int64_t integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  std::string stringForKey(const std::string& key) const;  // numbers are written out
  Value arrayForKey(const std::string& key) const;         // null unless a list
  Value dictionaryForKey(const std::string& key) const;    // null unless a dictionary
  Value objectForKey(const std::string& key) const;        // null when missing
  bool hasKey(const std::string& key) const;

  void setBool(const std::string& key, bool value);
  void setInteger(const std::string& key, std::int64_t value);
  void setDouble(const std::string& key, double value);
  void setString(const std::string& key, const std::string& value);
  // Null removes the key.
  void setObject(const std::string& key, const Value& value);
  void removeObject(const std::string& key);
  Value dictionaryRepresentation() const;

  // Writes the file atomically (temporary file, flush, rename) when something changed.
  // False on failure (logged); the previous file is then left as it was and the changes stay
  // pending in memory, for the next synchronize or the destructor.
  bool synchronize();
  // Sets `key` (null removes it) and writes the file at once, for a value that a promise to the
  // user rests on. False when the write fails: the key then has its previous value again, so the
  // store never answers what the file does not hold; other pending changes stay pending.
  bool setObjectAndSynchronize(const std::string& key, const Value& value);

  const std::filesystem::path& file() const { return file_; }

 private:
  void load();
  bool writeLocked();
  // Sets `key` (null or discarded removes it), marking the store changed when it is; mu_ held.
  void setLocked(const std::string& key, const Value& value);
  void reloadFrom(std::filesystem::path file);

  std::filesystem::path file_;
  mutable std::mutex mu_;
  Value values_ = Value::object();
  bool dirty_ = false;
};

}  // namespace kit
