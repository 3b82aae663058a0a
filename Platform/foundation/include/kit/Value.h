// The dynamic value type of the platform layer: JSON values (null, bool, integer, double,
// string, list, dictionary), used by user defaults, notifications and parsed files.
#pragma once

#include <nlohmann/json.hpp>

namespace kit {

using Value = nlohmann::json;

}  // namespace kit
