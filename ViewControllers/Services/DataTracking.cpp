/*
 * Forwards analytics calls to the event-analytics client and turns setting values into the string
 * parameters that events carry; nothing is kept between calls.
 */
#include "Services/DataTracking.h"

#include <charconv>

#include <kit/services/Analytics.h>

#include "Services/ZRAppAccount.h"

void DataTracking::startDataTracking(const std::map<std::string, std::string>&) {
  kit::EventAnalytics::startWithAppKey(ZRAppAccount::eventsKey());
}

void DataTracking::logEvent(const std::string& name, const std::optional<Parameters>& parameters) {
  if (parameters)
    kit::EventAnalytics::logEvent(name, *parameters);
  else
    kit::EventAnalytics::logEvent(name);
}

// Level 5 is matched before the default, so levels 3, 4 and anything from 6 up all report "1.0".
std::string DataTracking::valueFroBeautyLevel(std::uint64_t level) {
  switch (level) {
    case 0:
      return "0.25";
    case 1:
      return "0.50";
    case 2:
      return "0.75";
    case 5:
      return "0";
    default:
      return "1.0";
  }
}

std::string DataTracking::valueForDelayMode(std::uint64_t mode) {
  switch (mode) {
    case 1:
      return "3";
    case 2:
      return "5";
    case 3:
      return "10";
    default:
      return "0";
  }
}

std::string DataTracking::valueForRatio(double ratio) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, ratio);
  // to_chars writes the shortest text that reads back to the same double, e.g. 0.75 gives "0.75";
  // a reported error gives "0".
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}
