// The read-only resource folder (the "bundle"), the string table and the data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class Bundle {
 public:
  // $ZORVI_RESOURCES, else the "Resources" folder next to the executable.
  static const std::filesystem::path& resourceDir();
  static void setResourceDirForTesting(const std::filesystem::path& dir);
  // A file inside the resource folder; nullopt for absolute names, "..", or a missing file.
  static std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type = "");
  // The same check without requiring that the file exists.
  static std::optional<std::filesystem::path> resolveInside(const std::string& relative);
  // Localised text of a key from the string tables "strings/<lang>.json" in the resource
  // folder (one JSON object of key -> text per language), tried in preferredLocalizations()
  // order; the key itself when no table has it.
  static std::string localizedString(const std::string& key);
  // Preferred localisations from LANGUAGE, LC_ALL, LANG (lower case, e.g. "zh-hans"), then "en".
  static std::vector<std::string> preferredLocalizations();
  static std::string shortVersionString();
};

class Paths {
 public:
  // $ZORVI_HOME, else $XDG_DATA_HOME/zorvi, else ~/.local/share/zorvi; created on demand.
  static std::filesystem::path dataDir();
  // Makes sure the data folder exists and is a folder this process can write in. False, with
  // the folder and the reason in *problem ("<folder>: Not a directory"), when it cannot be used:
  // the program must not start without it.
  static bool prepareDataDir(std::string* problem = nullptr);
  // A private (0700) folder inside the data folder.
  static std::filesystem::path tempDir();
  // Tests: point the data folder somewhere else (also resets cached paths).
  static void setDataDirForTesting(const std::filesystem::path& dir);
};

}  // namespace kit
