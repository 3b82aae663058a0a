#include "ScaledJPEG.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "kit/Log.h"

namespace kit::photos_detail {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         p[3];
}

std::optional<StoredSize> jpegSize(const std::uint8_t* d, std::size_t n) {
  std::size_t i = 2;  // after SOI
  while (i + 4 <= n) {
    if (d[i] != 0xFF) return std::nullopt;
    const std::uint8_t m = d[i + 1];
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
      i += 2;
      continue;
    }
    const std::size_t len = (std::size_t(d[i + 2]) << 8) | d[i + 3];
    if (len < 2) return std::nullopt;
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      if (i + 9 > n) return std::nullopt;
      StoredSize s;
      s.height = (int(d[i + 5]) << 8) | d[i + 6];
      s.width = (int(d[i + 7]) << 8) | d[i + 8];
      s.jpeg = true;
      if (s.width <= 0 || s.height <= 0) return std::nullopt;
      return s;
    }
    if (m == 0xDA || m == 0xD9) return std::nullopt;  // scan or end before any frame
    i += 2 + len;
  }
  return std::nullopt;
}

}  // namespace

std::optional<StoredSize> pictureHeaderSize(const std::uint8_t* d, std::size_t n) {
  switch (Image::sniff(d, n)) {
    case ImageFileType::JPEG:
      return jpegSize(d, n);
    case ImageFileType::PNG: {
      if (n < 24 || std::memcmp(d + 12, "IHDR", 4) != 0) return std::nullopt;
      const std::uint32_t w = be32(d + 16), h = be32(d + 20);
      if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::nullopt;
      return StoredSize{int(w), int(h), false};
    }
    case ImageFileType::BMP: {
      if (n < 26) return std::nullopt;
      auto le32 = [&](std::size_t o) {
        return std::int32_t(std::uint32_t(d[o]) | (std::uint32_t(d[o + 1]) << 8) |
                            (std::uint32_t(d[o + 2]) << 16) | (std::uint32_t(d[o + 3]) << 24));
      };
      const std::int64_t w = le32(18), h = std::abs(std::int64_t(le32(22)));
      if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::nullopt;
      return StoredSize{int(w), int(h), false};
    }
    default:
      return std::nullopt;
  }
}

int reductionFor(int width, int height, double needShort, double needLong) {
  const int s = std::min(width, height), l = std::max(width, height);
  for (int d = 8; d > 1; d /= 2)
    if ((s + d - 1) / d >= needShort && (l + d - 1) / d >= needLong) return d;
  return 1;
}

ImagePtr decodeCapped(const std::filesystem::path& path,
                      const std::function<int(int, int)>& denominatorFor, StoredSize* stored) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  if (ec) {
    KLOG_WARN("Album: %s cannot be loaded: %s", path.c_str(), ec.message().c_str());
    return nullptr;
  }
  if (bytes > kMaxFileBytes) {
    KLOG_WARN("Album: %s cannot be loaded: the file is too large", path.c_str());
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
  if (!in || !in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()))) {
    KLOG_WARN("Album: %s cannot be read", path.c_str());
    return nullptr;
  }
  const auto size = pictureHeaderSize(data.data(), data.size());
  if (!size) {
    KLOG_WARN("Album: %s is no readable picture", path.c_str());
    return nullptr;
  }
  if (stored) *stored = *size;
  int d = 1;
  if (size->jpeg && denominatorFor) {
    d = denominatorFor(size->width, size->height);
    if (d != 2 && d != 4 && d != 8) d = 1;
  }
  const std::size_t outW = (std::size_t(size->width) + d - 1) / d;
  const std::size_t outH = (std::size_t(size->height) + d - 1) / d;
  if (outW * outH > kMaxDecodedPixels) {
    KLOG_WARN("Album: %s cannot be loaded: %dx%d pixels is over the cap", path.c_str(),
              size->width, size->height);
    return nullptr;
  }
  std::string why;
  ImagePtr img;
  if (size->jpeg)
    img = Image::decodeJPEGReduced(data.data(), data.size(), [d](int, int) { return d; }, &why);
  else
    img = Image::decodeData(data.data(), data.size());
  if (!img) KLOG_WARN("Album: %s cannot be loaded: %s", path.c_str(), why.c_str());
  return img;
}

}  // namespace kit::photos_detail
