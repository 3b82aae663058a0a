// The outbox of the services a desktop does not have: each request is one JSON file in
// <data>/Outbox/<service>/, written to a hidden temporary file and renamed into place.
#pragma once

#include <filesystem>
#include <string>

#include "kit/Value.h"

namespace kit::outbox {

// Writes record (with "time" added) as <data>/Outbox/<service>/<UTC time>-<seq>-<kind>.json;
// the path written, or empty on failure (logged).
std::filesystem::path write(const std::string& service, const std::string& kind, Value record);

// The current UTC time as "2026-12-14T00:12:03.250Z".
std::string isoTimeNow();

}  // namespace kit::outbox
