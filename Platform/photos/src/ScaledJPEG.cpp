#include "ScaledJPEG.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "kit/Log.h"

namespace kit::photos_detail {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Reads `n` bytes at `offset`; false when the file holds fewer or cannot be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t n)>;

// The frame marker's size, found by walking the segments from their lengths (a large EXIF or
// colour-profile segment is skipped, not read). Anything that is not a segment where one
// belongs ends the walk.
std::optional<StoredSize> jpegSize(const ReadAt& at) {
  constexpr int kMaxSteps = 4096;
  std::uint64_t i = 2;  // after SOI
  std::uint8_t b[9];
  for (int step = 0; step < kMaxSteps; ++step) {
    if (!at(i, b, 2) || b[0] != 0xFF) return std::nullopt;
    const std::uint8_t m = b[1];
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
      i += 2;
      continue;
    }
    if (m == 0xDA || m == 0xD9) return std::nullopt;  // scan or end before any frame
    if (!at(i + 2, b + 2, 2)) return std::nullopt;
    const std::size_t len = (std::size_t(b[2]) << 8) | b[3];
    if (len < 2) return std::nullopt;
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      if (!at(i, b, 9)) return std::nullopt;
      StoredSize s;
      s.height = (int(b[5]) << 8) | b[6];
      s.width = (int(b[7]) << 8) | b[8];
      s.type = ImageFileType::JPEG;
      if (s.width <= 0 || s.height <= 0) return std::nullopt;
      return s;
    }
    i += 2 + len;
  }
  return std::nullopt;
}

std::optional<StoredSize> headerSize(const ReadAt& at) {
  std::uint8_t d[29];  // a PNG's signature and IHDR chunk, up to its interlace method
  std::size_t n = 0;
  for (const std::size_t len : {sizeof d, std::size_t(26), std::size_t(8), std::size_t(3)})
    if (at(0, d, len)) {
      n = len;
      break;
    }
  switch (Image::sniff(d, n)) {
    case ImageFileType::JPEG:
      return jpegSize(at);
    case ImageFileType::PNG: {
      if (n < 29 || std::memcmp(d + 12, "IHDR", 4) != 0) return std::nullopt;
      const std::uint32_t w = be32(d + 16), h = be32(d + 20);
      if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::nullopt;
      return StoredSize{int(w), int(h), ImageFileType::PNG, d[28] != 0};
    }
    case ImageFileType::BMP: {
      if (n < 26) return std::nullopt;
      auto le32 = [&](std::size_t o) {
        return std::int32_t(std::uint32_t(d[o]) | (std::uint32_t(d[o + 1]) << 8) | (std::uint32_t(d[o + 2]) << 16) |
                            (std::uint32_t(d[o + 3]) << 24));
      };
      const std::int64_t w = le32(18), h = std::abs(std::int64_t(le32(22)));
      if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::nullopt;
      return StoredSize{int(w), int(h), ImageFileType::BMP};
    }
    default:
      return std::nullopt;
  }
}

// An open picture file; the first bytes are kept, so the header walk of most files costs one
// read.
class PictureFile {
 public:
  explicit PictureFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~PictureFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  // Empty when the file is open and regular (a FIFO or a device is never read), else why not.
  std::string check(std::uintmax_t& size) const {
    if (fd_ < 0) return std::strerror(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    size = std::uintmax_t(st.st_size);
    return {};
  }

  bool readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (!prefixRead_) {
      prefix_.resize(kPrefixBytes);
      prefix_.resize(std::max<ssize_t>(0, preadFully(prefix_.data(), prefix_.size(), 0)));
      prefixRead_ = true;
    }
    if (offset + n <= prefix_.size()) {
      std::memcpy(out, prefix_.data() + offset, n);
      return true;
    }
    return preadFully(out, n, off_t(offset)) == ssize_t(n);
  }

  // Sequential reads from the start, for the decoder.
  long read(std::uint8_t* out, std::size_t n) {
    for (;;) {
      const ssize_t r = ::pread(fd_, out, n, off_t(pos_));
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) pos_ += std::uint64_t(r);
      return long(r);
    }
  }

 private:
  static constexpr std::size_t kPrefixBytes = 16 * 1024;
  ssize_t preadFully(std::uint8_t* out, std::size_t n, off_t offset) const {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd_, out + done, n - done, offset + off_t(done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      done += std::size_t(r);
    }
    return ssize_t(done);
  }
  int fd_;
  std::vector<std::uint8_t> prefix_;
  bool prefixRead_ = false;
  std::uint64_t pos_ = 0;
};

}  // namespace

std::optional<StoredSize> pictureHeaderSize(const std::uint8_t* d, std::size_t n) {
  return headerSize([d, n](std::uint64_t offset, std::uint8_t* out, std::size_t len) {
    if (offset > n || len > n - offset) return false;
    std::memcpy(out, d + offset, len);
    return true;
  });
}

int reductionFor(int width, int height, double needShort, double needLong) {
  const int s = std::min(width, height), l = std::max(width, height);
  for (int d = 8; d > 1; d /= 2)
    if ((s + d - 1) / d >= needShort && (l + d - 1) / d >= needLong) return d;
  return 1;
}

ImagePtr decodeCapped(const std::filesystem::path& path, const std::function<int(int, int)>& denominatorFor,
                      StoredSize* stored) {
  PictureFile file(path);
  std::uintmax_t bytes = 0;
  if (const std::string why = file.check(bytes); !why.empty()) {
    KLOG_WARN("Album: %s cannot be loaded: %s", path.c_str(), why.c_str());
    return nullptr;
  }
  if (bytes > kMaxFileBytes) {
    KLOG_WARN("Album: %s cannot be loaded: the file is too large", path.c_str());
    return nullptr;
  }
  // The header first: a file that is no picture, or too large a one, is refused after a few
  // bytes.
  const auto size = headerSize(
      [&file](std::uint64_t offset, std::uint8_t* out, std::size_t n) { return file.readAt(offset, out, n); });
  if (!size) {
    KLOG_WARN("Album: %s is no readable picture", path.c_str());
    return nullptr;
  }
  if (stored) *stored = *size;
  int d = 1;
  if ((size->type == ImageFileType::JPEG || size->type == ImageFileType::PNG) && denominatorFor) {
    d = denominatorFor(size->width, size->height);
    if (d != 2 && d != 4 && d != 8) d = 1;
  }
  const std::size_t outW = (std::size_t(size->width) + d - 1) / d;
  const std::size_t outH = (std::size_t(size->height) + d - 1) / d;
  if (outW * outH * (size->interlaced && d > 1 ? 3 : 1) > kMaxDecodedPixels) {
    KLOG_WARN("Album: %s cannot be loaded: %dx%d pixels is over the cap", path.c_str(), size->width, size->height);
    return nullptr;
  }
  std::string why;
  ImagePtr img = Image::decodeReader([&file](std::uint8_t* out, std::size_t n) { return file.read(out, n); },
                                     [d](int, int) { return d; }, &why, 1.0, ImageAlpha::OverWhite);
  if (!img) KLOG_WARN("Album: %s cannot be loaded: %s", path.c_str(), why.c_str());
  return img;
}

}  // namespace kit::photos_detail
