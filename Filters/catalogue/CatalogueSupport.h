// Helpers shared by the catalogue models: user-defaults flags, notifications, JSON files,
// loose value conversions and look-filter construction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ZRShopItem.h"
#include "kit/Value.h"
#include "kit/gpu/GPUFilter.h"

namespace zr_catalogue {

// The dictionary under `key` in the standard user defaults; an empty object when absent or
// not a dictionary.
kit::Value defaultsDictionary(const std::string& key);
// Stores `value` under `key` and synchronises at once.
void storeDefaults(const std::string& key, const kit::Value& value);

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
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& root,
                                                   const std::string& name);

}  // namespace zr_catalogue
