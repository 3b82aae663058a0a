#pragma once

namespace kit {
// The application's short version ("1.0.0").
const char* versionString();
}  // namespace kit
