// The user's locale as the environment gives it.
#pragma once

#include <string>

namespace kit {

class Locale {
 public:
  // Upper-case region of LC_ALL, else LC_MESSAGES, else LANG ("tr_TR.UTF-8" -> "TR");
  // empty when none names a region.
  static std::string countryCode();
};

}  // namespace kit
