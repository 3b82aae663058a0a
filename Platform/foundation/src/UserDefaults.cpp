/*
 * A persistent key-value store kept as one JSON object in one file. Values live in memory under a
 * mutex; setters only mark the store dirty, and synchronize, setObjectAndSynchronize or the
 * destructor write the whole object atomically with mode 0600. A file that exists but cannot be
 * read as an object is moved aside and the store starts empty. The typed getters coerce whatever
 * value is stored and return zero, false or empty when nothing fits.
 */
#include "kit/UserDefaults.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "kit/Bundle.h"
#include "kit/DataFile.h"
#include "kit/Log.h"

namespace fs = std::filesystem;

namespace kit {
namespace {

constexpr const char* kFileName = "defaults.json";

// The errno every write fails with while a test asks for it; 0 otherwise.
std::atomic<int> gWriteErrorForTesting{0};

std::string lowerCase(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Made on the first call, with the data directory as it is then; resetStandardForTesting points it
// at the current one.
UserDefaults& UserDefaults::standardUserDefaults() {
  static UserDefaults shared(Paths::dataDir() / kFileName);
  return shared;
}

void UserDefaults::resetStandardForTesting() { standardUserDefaults().reloadFrom(Paths::dataDir() / kFileName); }

void UserDefaults::failWritesForTesting(int error) { gWriteErrorForTesting = error; }

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
  std::lock_guard<std::mutex> lk(mu_);
  load();
}

// Unsaved changes are written here; a failure is only logged.
UserDefaults::~UserDefaults() {
  std::lock_guard<std::mutex> lk(mu_);
  if (dirty_) writeLocked();
}

// Discards unsaved changes before reading the new file.
void UserDefaults::reloadFrom(fs::path file) {
  std::lock_guard<std::mutex> lk(mu_);
  file_ = std::move(file);
  values_ = Value::object();
  dirty_ = false;
  load();
}

// A missing file leaves the current values in place.
void UserDefaults::load() {
  DataFile::Parsed parsed = DataFile::readObject(file_);
  if (parsed.status == DataFile::Status::Ok) {
    values_ = std::move(parsed.value);
    return;
  }
  // Keep the bad file for inspection and start from defaults.
  if (parsed.status != DataFile::Status::Missing) DataFile::moveAside(file_, parsed.status, "user defaults");
}

// The caller holds `mu_`. A failed directory creation is ignored and shows up as a failed write;
// on failure `dirty_` stays set, so a later synchronize tries again.
bool UserDefaults::writeLocked() {
  std::error_code ec;
  fs::path dir = file_.parent_path();
  if (!dir.empty()) fs::create_directories(dir, ec);
  // Invalid UTF-8 in a string is replaced rather than failing the whole write.
  std::string data = values_.dump(1, ' ', false, Value::error_handler_t::replace);
  data.push_back('\n');
  std::string error;
  const int failWith = gWriteErrorForTesting.load();
  if (failWith != 0) error = std::strerror(failWith);
  if (failWith != 0 || !DataFile::writeAtomically(file_, data, 0600, &error)) {
    KLOG_ERROR("user defaults: writing %s failed: %s", file_.filename().c_str(), error.c_str());
    return false;
  }
  dirty_ = false;
  return true;
}

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> lk(mu_);
  if (!dirty_) return true;
  return writeLocked();
}

// On a failed write the key is restored, or removed when it was absent, and the dirty flag is
// reset to its earlier value, so memory keeps no change the file refused. Other pending changes
// are written along with this one.
bool UserDefaults::setObjectAndSynchronize(const std::string& key, const Value& value) {
  std::lock_guard<std::mutex> lk(mu_);
  const bool wasDirty = dirty_;
  const auto it = values_.find(key);
  const Value previous = it != values_.end() ? *it : Value();  // null: absent
  setLocked(key, value);
  dirty_ = true;
  if (writeLocked()) return true;
  setLocked(key, previous);
  dirty_ = wasDirty;
  return false;
}

Value UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = values_.find(key);
  return it == values_.end() ? Value() : *it;
}

bool UserDefaults::hasKey(const std::string& key) const {
  std::lock_guard<std::mutex> lk(mu_);
  return values_.contains(key);
}

// "Yes", "TRUE" and "1" give true; "on" gives false; 0.5 gives true.
bool UserDefaults::boolForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string()) {
    std::string s = lowerCase(v.get<std::string>());
    return s == "true" || s == "yes" || s == "1";
  }
  return false;
}

// Floats are truncated toward zero; strings take their leading number, so "42abc" gives 42, while
// "abc" or an out-of-range number gives 0.
std::int64_t UserDefaults::integerForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d)) return 0;
    // Just below 2^63, so the cast below stays in range.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(s.c_str(), &end, 10);
    return (end == s.c_str() || errno == ERANGE) ? 0 : n;
  }
  return 0;
}

// Strings take their leading number: "3.5kg" gives 3.5 and "kg" gives 0.
double UserDefaults::doubleForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? 0.0 : d;
  }
  return 0.0;
}

// Numbers come back as JSON text, so 3 gives "3"; booleans, arrays and objects give "".
std::string UserDefaults::stringForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return "";
}

// Null when the key holds anything but an array; dictionaryForKey does the same for objects.
Value UserDefaults::arrayForKey(const std::string& key) const {
  Value v = objectForKey(key);
  return v.is_array() ? v : Value();
}

Value UserDefaults::dictionaryForKey(const std::string& key) const {
  Value v = objectForKey(key);
  return v.is_object() ? v : Value();
}

// A copy of the whole store.
Value UserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lk(mu_);
  return values_;
}

void UserDefaults::setObject(const std::string& key, const Value& value) {
  std::lock_guard<std::mutex> lk(mu_);
  setLocked(key, value);
}

// A null or discarded value removes the key and marks the store dirty only if the key was present.
void UserDefaults::setLocked(const std::string& key, const Value& value) {
  if (value.is_null() || value.is_discarded()) {
    if (values_.erase(key)) dirty_ = true;
    return;
  }
  values_[key] = value;
  dirty_ = true;
}

void UserDefaults::setBool(const std::string& key, bool value) { setObject(key, Value(value)); }
void UserDefaults::setInteger(const std::string& key, std::int64_t value) { setObject(key, Value(value)); }
void UserDefaults::setDouble(const std::string& key, double value) {
  // JSON has no NaN or infinity: store null-free finite values only.
  setObject(key, std::isfinite(value) ? Value(value) : Value(0.0));
}
void UserDefaults::setString(const std::string& key, const std::string& value) { setObject(key, Value(value)); }

void UserDefaults::removeObject(const std::string& key) {
  std::lock_guard<std::mutex> lk(mu_);
  setLocked(key, Value());
}

}  // namespace kit
