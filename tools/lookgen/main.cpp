// Writes every look image into a folder: zr_lookgen --out <dir> [--only <file>]... [--list]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "LookRecipe.h"
#include "kit/Image.h"

namespace lookgen {

// Uses a function-local static so that LOOKGEN_RECIPE initializers in other translation units find
// the vector constructed on first use, whatever order static initialization runs in.
std::vector<Recipe>& recipes() {
  static std::vector<Recipe> all;
  return all;
}

// Always returns true; the macro stores the result in a static bool, which forces the registration
// to run during static initialization.
bool addRecipe(Recipe recipe) {
  recipes().push_back(std::move(recipe));
  return true;
}

}  // namespace lookgen

namespace {

std::string lower(std::string s) {
  // Casts to unsigned char first, because passing a negative char to std::tolower is undefined.
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// 24-bit bottom-up BMP (the readers expect what the common tools write).
bool writeBMP(const std::filesystem::path& path, const lookgen::Canvas& c) {
  const int w = c.width(), h = c.height();
  // Each row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
  const std::size_t stride = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
  // The 54 bytes are the 14-byte file header plus the 40-byte info header.
  const std::uint32_t dataSize = std::uint32_t(stride * h), fileSize = 54 + dataSize;
  std::vector<std::uint8_t> out(fileSize, 0);
  auto put16 = [&](std::size_t o, std::uint32_t v) {
    out[o] = std::uint8_t(v);
    out[o + 1] = std::uint8_t(v >> 8);
  };
  auto put32 = [&](std::size_t o, std::uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o + 2, v >> 16);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, fileSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, std::uint32_t(w));
  // A positive height marks the rows as stored bottom-up.
  put32(22, std::uint32_t(h));
  put16(26, 1);
  put16(28, 24);
  put32(34, dataSize);
  put32(38, 2835);
  put32(42, 2835);
  const auto& px = c.bytes();
  for (int y = 0; y < h; ++y) {
    // Canvas row y goes to file row h - 1 - y to match that bottom-up order.
    std::uint8_t* row = out.data() + 54 + stride * std::size_t(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
      // The file stores blue, green, red; the canvas alpha is dropped.
      row[x * 3] = p[2];
      row[x * 3 + 1] = p[1];
      row[x * 3 + 2] = p[0];
    }
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  // The stream state reports a failed open or write.
  return bool(f);
}

bool writeRecipe(const lookgen::Recipe& r, const std::filesystem::path& dir) {
  lookgen::Canvas canvas(r.width, r.height);
  r.draw(canvas);
  const std::filesystem::path path = dir / r.fileName;
  // Creating the parent folders lets a fileName contain subfolders.
  std::filesystem::create_directories(path.parent_path());
  const std::string ext = lower(path.extension().string());
  bool written = false;
  if (ext == ".bmp") {
    written = writeBMP(path, canvas);
  } else {
    // An unknown extension leaves `written` false after the message, so the recipe counts as
    // failed.
    kit::ImagePtr img = kit::Image::createFromStraightRGBA(r.width, r.height, canvas.bytes().data());
    if (!img) return false;
    if (ext == ".png")
      written = img->writePNG(path);
    else if (ext == ".jpg" || ext == ".jpeg")
      written = img->writeJPEG(path, 1.0);
    else
      std::fprintf(stderr, "lookgen: unknown extension of %s\n", r.fileName.c_str());
  }
  if (!written) return false;
  // The looks refuse an image that is not exactly its stated size: check what was written.
  kit::ImagePtr back = kit::Image::decodeFile(path);
  if (!back || back->width() != r.width || back->height() != r.height) {
    std::fprintf(stderr, "lookgen: %s does not read back as %dx%d\n", r.fileName.c_str(), r.width, r.height);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path out;
  std::set<std::string> only;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    // Any unrecognised argument, or --out or --only without a value, prints the usage and exits
    // with 2.
    if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
      out = argv[++i];
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only.insert(argv[++i]);
    else if (!std::strcmp(argv[i], "--list"))
      list = true;
    else {
      std::fprintf(stderr, "usage: zr_lookgen --out <dir> [--only <file>]... | --list\n");
      return 2;
    }
  }
  std::map<std::string, int> seen;
  for (const auto& r : lookgen::recipes()) {
    // Duplicate file names are rejected before any file is written.
    if (++seen[r.fileName] > 1) {
      std::fprintf(stderr, "lookgen: two recipes for %s\n", r.fileName.c_str());
      return 1;
    }
  }
  if (list) {
    for (const auto& r : lookgen::recipes()) std::printf("%s %dx%d\n", r.fileName.c_str(), r.width, r.height);
    return 0;
  }
  if (out.empty()) {
    std::fprintf(stderr, "lookgen: --out is required\n");
    return 2;
  }
  int failed = 0;
  for (const auto& r : lookgen::recipes()) {
    // --only matches exact file names; a name that matches no recipe is ignored.
    if (!only.empty() && !only.count(r.fileName)) continue;
    if (!writeRecipe(r, out)) {
      std::fprintf(stderr, "lookgen: could not write %s\n", r.fileName.c_str());
      ++failed;
    }
  }
  // A failed recipe does not stop the remaining ones; the exit status is 1 if any failed.
  return failed ? 1 : 0;
}
