/*
 * Finds the resource folder and the per-user data folder, and looks up localized strings. Resource
 * state (the chosen folder and the cached string tables) and path state (the data folder and its
 * last error) each live in a never-freed, mutex-guarded singleton. localizedString walks
 * preferredLocalizations in order and returns the first hit, loading each language's
 * strings/<lang>.json once through resolveUnder. dataDir chooses its folder once, then checks for
 * it and creates it on every call, leaving the reason for any failure for prepareDataDir.
 */
#include "kit/Bundle.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "kit/Log.h"
#include "kit/Version.h"

namespace fs = std::filesystem;

namespace kit {
namespace {

struct BundleState {
  std::mutex mu;
  // Tells whether resourceDir has been chosen, so an empty path never has to mean "not yet".
  bool resolved = false;
  fs::path resourceDir;
  // language -> table; a language whose file is missing or unreadable maps to an empty table
  std::map<std::string, std::map<std::string, std::string>> tables;
};

BundleState& bundleState() {
  // Allocated and never deleted, so lookups made during static destruction still find it.
  static auto* s = new BundleState();
  return *s;
}

fs::path executableDir() {
  std::error_code ec;
  // On Linux this link names the running binary; when it cannot be read, the working folder is
  // used instead.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "zh_CN.UTF-8" -> "zh-hans", "en_US" -> "en", "C" -> "".
std::string normaliseLocale(std::string name) {
  // Strips the modifier, then the encoding: "sr_RS.UTF-8@latin" becomes "sr_RS", then "sr_rs"
  // after lowering and turning '-' into '_'.
  if (auto at = name.find('@'); at != std::string::npos) name.resize(at);
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  name = lower(name);
  std::replace(name.begin(), name.end(), '-', '_');
  if (name.empty() || name == "c" || name == "posix") return "";
  auto us = name.find('_');
  std::string lang = name.substr(0, us);
  std::string rest = us == std::string::npos ? "" : name.substr(us + 1);
  // The language part must be ASCII lower-case letters only, so "en_US" gives "en" while "1x_YY"
  // gives "".
  if (lang.empty() || !std::all_of(lang.begin(), lang.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return "";
  if (lang == "zh") {
    // "zh_TW" and "zh-Hant-CN" (rest "hant_cn") both give "zh-hant"; any other zh locale gives
    // "zh-hans".
    if (rest == "tw" || rest == "hk" || rest == "mo" || rest.rfind("hant", 0) == 0) return "zh-hant";
    return "zh-hans";
  }
  return lang;
}

std::optional<fs::path> resolveUnder(const fs::path& root, const std::string& relative) {
  // Empty names, embedded NULs, absolute paths and any ".." component are refused before the file
  // system is touched.
  if (relative.empty() || relative.find('\0') != std::string::npos) return std::nullopt;
  fs::path rel(relative);
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  // The lexical path is what gets returned; the canonical forms below serve only the containment
  // check.
  fs::path full = (root / rel).lexically_normal();
  // Symbolic links inside the folder must not lead out of it either.
  std::error_code ec;
  // weakly_canonical resolves links in the existing part of the path, so a link under the root
  // that points outside yields components that differ from the root's.
  fs::path realRoot = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path realFull = fs::weakly_canonical(full, ec);
  if (ec) return std::nullopt;
  auto r = realRoot.begin();
  auto f = realFull.begin();
  // Component-wise prefix test: each component of the canonical root must equal the target's
  // component at the same position.
  for (; r != realRoot.end(); ++r, ++f) {
    if (r->empty()) continue;  // trailing separator of the root
    if (f == realFull.end() || *r != *f) return std::nullopt;
  }
  return full;
}

// Callers hold st.mu. Each language is loaded once; a missing, unreadable or non-object file is
// cached as an empty table so later lookups skip the disk, and non-string values are dropped.
const std::map<std::string, std::string>& tableLocked(BundleState& st, const std::string& lang) {
  auto it = st.tables.find(lang);
  if (it != st.tables.end()) return it->second;
  std::map<std::string, std::string> table;
  auto path = resolveUnder(st.resourceDir, "strings/" + lang + ".json");
  std::error_code ec;
  if (path && fs::is_regular_file(*path, ec)) {
    std::ifstream in(*path);
    auto j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (j.is_object()) {
      for (auto& [k, v] : j.items())
        if (v.is_string()) table.emplace(k, v.get<std::string>());
    } else {
      KLOG_WARN("string table %s is not a JSON object; ignored", path->filename().c_str());
    }
  }
  return st.tables.emplace(lang, std::move(table)).first->second;
}

struct PathState {
  std::mutex mu;
  fs::path override_;
  fs::path cached;
  bool homeless = false;  // neither a data folder setting nor a home folder
  std::string problem;    // why the last attempt to make the folder failed
};

PathState& pathState() {
  static auto* s = new PathState();
  return *s;
}

// $HOME, else the home of the password database; empty when neither names one.
fs::path homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

// The reason the folder could not be made, or empty.
std::string makePrivateDir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    KLOG_ERROR("cannot create folder %s: %s", dir.c_str(), ec.message().c_str());
    return ec.message();
  }
  ::chmod(dir.c_str(), 0700);
  return {};
}

}  // namespace

const fs::path& Bundle::resourceDir() {
  auto& st = bundleState();
  std::lock_guard<std::mutex> lk(st.mu);
  if (!st.resolved) {
    const char* env = std::getenv("ZORVI_RESOURCES");
    // A non-empty ZORVI_RESOURCES wins; otherwise Resources beside the executable. The choice
    // holds for the process unless a test sets one.
    st.resourceDir = (env && *env) ? fs::path(env) : executableDir() / "Resources";
    st.resolved = true;
  }
  return st.resourceDir;
}

void Bundle::setResourceDirForTesting(const fs::path& dir) {
  auto& st = bundleState();
  std::lock_guard<std::mutex> lk(st.mu);
  st.resourceDir = dir;
  st.resolved = true;
  // The cached tables came from the previous folder, so they are dropped.
  st.tables.clear();
}

std::optional<fs::path> Bundle::resolveInside(const std::string& relative) {
  return resolveUnder(resourceDir(), relative);
}

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& type) {
  std::string file = name;
  // The type is joined with a single dot whether or not it has one: ("icon", "png") and ("icon",
  // ".png") both give "icon.png".
  if (!type.empty()) file += (type[0] == '.' ? type : "." + type);
  auto p = resolveInside(file);
  std::error_code ec;
  if (!p || !fs::exists(*p, ec)) return std::nullopt;
  return p;
}

std::vector<std::string> Bundle::preferredLocalizations() {
  std::vector<std::string> out;
  auto add = [&](const std::string& raw) {
    std::string l = normaliseLocale(raw);
    if (!l.empty() && std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
  };
  if (const char* v = std::getenv("LANGUAGE"); v && *v) {
    std::string s(v);
    size_t start = 0;
    // Using <= also visits an empty last item after a trailing colon, which normalises to "" and
    // is dropped. LANGUAGE="de:fr_FR" with LANG="en_US.UTF-8" gives de, fr, en.
    while (start <= s.size()) {
      size_t colon = s.find(':', start);
      add(s.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  if (const char* v = std::getenv("LC_ALL"); v && *v) add(v);
  if (const char* v = std::getenv("LANG"); v && *v) add(v);
  // English always comes last, so each lookup ends with its table before falling back to the key.
  if (std::find(out.begin(), out.end(), "en") == out.end()) out.push_back("en");
  return out;
}

std::string Bundle::localizedString(const std::string& key) {
  auto langs = preferredLocalizations();
  // resourceDir() locks st.mu itself and std::mutex is not recursive, so it must run before the
  // lock; tableLocked then reads st.resourceDir directly.
  resourceDir();  // resolve before taking the lock
  auto& st = bundleState();
  std::lock_guard<std::mutex> lk(st.mu);
  for (const auto& lang : langs) {
    const auto& table = tableLocked(st, lang);
    if (auto it = table.find(key); it != table.end()) return it->second;
  }
  return key;
}

std::string Bundle::shortVersionString() { return versionString(); }

fs::path Paths::dataDir() {
  auto& st = pathState();
  std::lock_guard<std::mutex> lk(st.mu);
  // Chosen once: a test override, then ZORVI_HOME, then an absolute XDG_DATA_HOME plus zorvi, then
  // ~/.local/share/zorvi; a relative XDG_DATA_HOME is skipped.
  if (st.cached.empty()) {
    if (!st.override_.empty()) {
      st.cached = st.override_;
    } else if (const char* z = std::getenv("ZORVI_HOME"); z && *z) {
      st.cached = z;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && fs::path(x).is_absolute()) {
      st.cached = fs::path(x) / "zorvi";
    } else if (fs::path home = homeDir(); !home.empty()) {
      st.cached = home / ".local" / "share" / "zorvi";
    } else {
      // No home: a relative path would land in the working folder, so this one never exists.
      st.cached = "/nonexistent/.local/share/zorvi";
      st.homeless = true;
    }
  }
  // Unlike the path, existence is checked on every call: a folder deleted in the meantime is made
  // again, and problem describes this latest attempt.
  std::error_code ec;
  if (st.homeless)
    st.problem = "no home folder (HOME is not set and the user has none)";
  else
    st.problem = fs::is_directory(st.cached, ec) ? std::string() : makePrivateDir(st.cached);
  return st.cached;
}

bool Paths::prepareDataDir(std::string* problem) {
  const fs::path dir = dataDir();
  std::string why;
  {
    std::lock_guard<std::mutex> lk(pathState().mu);
    why = pathState().problem;
  }
  std::error_code ec;
  // problem only covers creating the folder; an entry that is not a folder, or one that lacks
  // read, write or search permission for this process, is caught here.
  if (why.empty() && !fs::is_directory(dir, ec)) why = "not a folder";
  if (why.empty() && ::access(dir.c_str(), R_OK | W_OK | X_OK) != 0) why = std::strerror(errno);
  if (why.empty()) return true;
  if (problem) *problem = dir.string() + ": " + why;
  return false;
}

fs::path Paths::tempDir() {
  fs::path dir = dataDir() / "tmp";
  std::error_code ec;
  auto status = fs::symlink_status(dir, ec);
  // A link or a non-folder entry named tmp is removed first, so the folder is not made or used
  // through a link found there.
  if (fs::is_symlink(status) || (fs::exists(status) && !fs::is_directory(status))) {
    KLOG_WARN("temporary folder is not a plain folder; replacing it");
    fs::remove_all(dir, ec);
  }
  makePrivateDir(dir);
  return dir;
}

void Paths::setDataDirForTesting(const fs::path& dir) {
  auto& st = pathState();
  std::lock_guard<std::mutex> lk(st.mu);
  st.override_ = dir;
  // Clearing cached makes the next dataDir call choose the folder again.
  st.cached.clear();
  st.homeless = false;
}

}  // namespace kit
