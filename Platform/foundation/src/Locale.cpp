/*
 * Derives an upper-case two-letter region from the first non-empty of LC_ALL, LC_MESSAGES and
 * LANG, or returns empty.
 */
#include "kit/Locale.h"

#include <cctype>
#include <cstdlib>

namespace kit {

std::string Locale::countryCode() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string s(v);
    // Example: "en_us.UTF-8" becomes "en_us", then "US"; "C" has no separator and yields empty.
    if (auto cut = s.find_first_of(".@"); cut != std::string::npos) s.resize(cut);
    auto us = s.find_first_of("_-");
    if (us == std::string::npos) return "";  // the first set variable decides
    std::string region = s.substr(us + 1);
    if (region.size() != 2 || !std::isalpha(static_cast<unsigned char>(region[0])) ||
        !std::isalpha(static_cast<unsigned char>(region[1])))
      return "";
    for (auto& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return region;
  }
  return "";
}

}  // namespace kit
