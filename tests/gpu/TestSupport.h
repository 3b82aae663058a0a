// Shared helpers of the picture and GPU tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/Bundle.h"
#include "kit/Image.h"
#include "kit/Log.h"
#include "kit/testing/LogCapture.h"

namespace gputest {

using kit::test::LogCapture;

// A private temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorvi-gpu-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points the resource folder somewhere else for the lifetime of the object.
class ResourceDirOverride {
 public:
  explicit ResourceDirOverride(const std::filesystem::path& dir) : saved_(kit::Bundle::resourceDir()) {
    kit::Bundle::setResourceDirForTesting(dir);
  }
  ~ResourceDirOverride() { kit::Bundle::setResourceDirForTesting(saved_); }

 private:
  std::filesystem::path saved_;
};

inline void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An opaque picture whose every pixel is distinct: R = 10 x + 7, G = 20 y + 3, B = x ^ y.
inline kit::ImagePtr gradient(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(10 * x + 7);
      p[1] = std::uint8_t(20 * y + 3);
      p[2] = std::uint8_t((x ^ y) * 5);
      p[3] = 255;
    }
  return kit::Image::create(w, h, std::move(px));
}

}  // namespace gputest
