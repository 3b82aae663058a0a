// The one door for analytics events: screens log a name with optional string parameters and
// the event-analytics client records it. No state; callable from any thread (the capture
// completion logs off the main thread).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class DataTracking {
 public:
  using Parameters = std::map<std::string, std::string>;
  // Starts the client with ZRAppAccount::eventsKey; the launch options are not read.
  static void startDataTracking(const std::map<std::string, std::string>& launchOptions);
  // Hands the name and parameters on unchanged; no parameters stays no parameters.
  static void logEvent(const std::string& name, const std::optional<Parameters>& parameters = std::nullopt);

  // "beauty_strength": 0 "0.25", 1 "0.50", 2 "0.75", 5 "0", anything else "1.0".
  static std::string valueFroBeautyLevel(std::uint64_t level);
  // "delay_time": 1 "3", 2 "5", 3 "10", anything else "0".
  static std::string valueForDelayMode(std::uint64_t mode);
  // The shortest decimal text of the number (0.75 "0.75", 1.0 "1").
  static std::string valueForRatio(double ratio);
};
