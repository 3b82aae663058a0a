// Shared set-up of the fuzz targets: a quiet log and a private scratch folder per process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "kit/Log.h"

namespace zr_fuzz {

// Log lines are still formatted (that code runs too) but go nowhere.
inline void quietLog() {
  kit::Log::setSink([](kit::LogLevel, const std::string&) {});
}

// A folder of this process under the temporary folder, made once, emptied at exit by the
// caller's choice (the targets overwrite their few files on every input).
inline const std::filesystem::path& scratchDir() {
  static const std::filesystem::path dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path d =
        std::filesystem::path(base && *base ? base : "/tmp") / ("zorvi-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A sub-folder of scratchDir() made empty: a reader may have moved a refused file aside, so each
// input starts clean.
inline std::filesystem::path emptyScratchFolder(const std::string& name) {
  const std::filesystem::path dir = scratchDir() / name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir;
}

inline void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace zr_fuzz
