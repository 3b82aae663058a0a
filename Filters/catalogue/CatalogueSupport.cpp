/*
 * Implements the catalogue helpers: reading and storing user-defaults dictionaries, posting
 * notifications, parsing JSON files without exceptions, loosely converting JSON values to strings,
 * floats and booleans, building and adjusting look filters by class name, drawing random numbers,
 * and resolving file names so they stay inside a root folder. Failures are logged and returned as
 * null, nullopt or false rather than thrown.
 */
#include "CatalogueSupport.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>

#include "base/ZRAdjustableFilter.h"
#include "base/ZRLookFilter.h"
#include "base/ZRLookRegistry.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"

namespace fs = std::filesystem;

namespace zr_catalogue {

kit::Value defaultsDictionary(const std::string& key) {
  kit::Value d = kit::UserDefaults::standardUserDefaults().dictionaryForKey(key);
  // A stored string, array or nothing at all becomes an empty object, so callers can find,
  // contains and index without checking the kind.
  return d.is_object() ? d : kit::Value::object();
}

bool storeDefaults(const std::string& key, const kit::Value& value) {
  if (kit::UserDefaults::standardUserDefaults().setObjectAndSynchronize(key, value)) return true;
  KLOG_ERROR("user defaults: could not write %s", key.c_str());
  return false;
}

void postNotification(const std::string& name, const kit::Value& object) {
  // A non-null object is wrapped in std::any as a kit::Value, so observers must any_cast to that
  // type.
  if (object.is_null())
    kit::NotificationCenter::defaultCenter().post(name);
  else
    kit::NotificationCenter::defaultCenter().post(name, std::any(object));
}

kit::Value readJsonFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    KLOG_ERROR("cannot read %s", path.filename().c_str());
    return nullptr;
  }
  // With exceptions off, malformed input yields a discarded value instead of throwing; the next
  // check turns it into null.
  kit::Value v = kit::Value::parse(in, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) {
    KLOG_ERROR("%s is not valid JSON", path.filename().c_str());
    return nullptr;
  }
  return v;
}

std::optional<std::string> stringValue(const kit::Value& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<float> floatValue(const kit::Value& v) {
  if (v.is_number()) return v.get<float>();
  if (v.is_string()) {
    // Like a string's floatValue: leading blanks skipped, the longest number prefix, else 0.
    const std::string s = v.get<std::string>();
    return std::strtof(s.c_str(), nullptr);
  }
  return std::nullopt;
}

std::optional<bool> boolValue(const kit::Value& v) {
  if (v.is_boolean()) return v.get<bool>();
  // Compared as a double, so 0.5 counts as true, where an integer conversion would have given
  // false.
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // Blanks, one sign and leading zeros are skipped before the deciding character: " -007" gives
    // true, "000" gives false, "0.5" stops at '.' and gives false, "no" gives false.
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    const char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
  }
  return std::nullopt;
}

kit::GPUFilterPtr makeLookFilter(const std::string& className) {
  kit::GPUFilterPtr f = ZRLookRegistry::create(className);
  if (!f) KLOG_ERROR("no look filter could be made for class \"%s\"", className.c_str());
  return f;
}

void setLookIntensity(const kit::GPUFilterPtr& filter, double intensity) {
  // A null filter, or one not derived from ZRAdjustableFilter, is left as it is without a log
  // line.
  if (auto* adjustable = dynamic_cast<ZRAdjustableFilter*>(filter.get())) adjustable->setIntensity_insta(intensity);
}

std::optional<double> lookIntensity(const kit::GPUFilterPtr& filter) {
  if (auto* look = dynamic_cast<ZRLookFilter*>(filter.get())) return look->intensity_insta();
  return std::nullopt;
}

std::uint32_t randomUInt32() {
  // Each thread has its own generator, seeded once, so no lock is needed.
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<std::uint32_t>(gen());
}

std::optional<fs::path> resolveInside(const fs::path& root, const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  const fs::path rel(name);
  // Also refuses names with a root name but no root directory, such as a drive-relative "C:x" on
  // Windows.
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  // ".." parts are refused by their text alone, before the file system is touched.
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  const fs::path full = (root / rel).lexically_normal();
  std::error_code ec;
  // weakly_canonical resolves symbolic links in the existing part of each path, so a link inside
  // root that points elsewhere shows up as a different prefix.
  const fs::path realRoot = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path realFull = fs::weakly_canonical(full, ec);
  if (ec) return std::nullopt;
  auto r = realRoot.begin();
  auto f = realFull.begin();
  // The prefix is compared part by part: root /res/collage against /res/collage2/x fails because
  // "collage" differs from "collage2", though a plain string prefix test would pass.
  for (; r != realRoot.end(); ++r, ++f) {
    // Empty parts, such as the one a trailing separator produces, are skipped.
    if (r->empty()) continue;
    if (f == realFull.end() || *r != *f) return std::nullopt;
  }
  // Returns the lexically normal path, not the resolved one.
  return full;
}

}  // namespace zr_catalogue
