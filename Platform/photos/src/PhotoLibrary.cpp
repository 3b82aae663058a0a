/*
 * Keeps the album, a folder in the app's data directory, and reads and writes photos in it. A save
 * writes a hidden ".part" file, flushes it, and then publishes it under a fresh IMG_ name that
 * never replaces an existing file; finishInterruptedSaves later publishes or removes whatever a
 * killed save left. Albums are listed newest first and referred to by assets-library URLs that
 * carry the file name, which referencedFileName reads back. Decoding reduces large pictures during
 * decode, then rotates pixels to their upright orientation and resamples them with an area filter.
 */
#include "kit/PhotoLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>

#include "ScaledJPEG.h"
#include "kit/AssetsLibrary.h"
#include "kit/Bundle.h"
#include "kit/DataFile.h"
#include "kit/Dispatch.h"
#include "kit/Log.h"
#include "kit/Router.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

const char* const kURLPrefix = "assets-library://asset/asset.";

bool isPictureExtension(std::string ext) {
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::tolower);
  return s;
}

std::string uppered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  return s;
}

// A name that stays in the album folder: one plain, visible file name of a picture.
bool safeAlbumFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
  return isPictureExtension(fs::path(name).extension().string());
}

// Local time down to milliseconds, then 16 bits of the pid mixed with a per-process random salt,
// then a 16-bit counter that wraps after 65536 names. Uniqueness is not guaranteed, so the callers
// retry on EEXIST.
std::string uniqueStem() {
  static std::atomic<unsigned> sequence{0};
  static const unsigned salt = std::random_device{}();
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "IMG_%04d%02d%02d_%02d%02d%02d%03d_%x%04x", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, (unsigned(::getpid()) ^ salt) & 0xffff,
                sequence++ & 0xffff);
  return buf;
}

std::optional<PhotoAsset> assetAt(const fs::path& p) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link in the album is not an asset, unlike in
  // AssetsLibrary's listing.
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  PhotoAsset a;
  a.localIdentifier = p.stem().string();
  a.path = p;
  a.creationDate = double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9;
  return a;
}

// A picture file under the pixel cap, JPEGs and PNGs decoded at a reduced size when
// `denominatorFor` allows it, transparency composed over white.
ImagePtr decodeReduced(const fs::path& path, const std::function<int(int, int)>& denominatorFor,
                       photos_detail::StoredSize* stored = nullptr) {
  return photos_detail::decodeCapped(path, denominatorFor, stored);
}

}  // namespace

std::string PhotoAsset::referenceURL() const {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // For "/album/IMG_1.jpg" the type is "JPG", giving prefix + "JPG?id=IMG_1&ext=JPG".
  const std::string type = Router::percentEncode(uppered(ext));
  std::string url = std::string(kURLPrefix) + type + "?id=" + Router::percentEncode(localIdentifier) + "&ext=" + type;
  // The extension is named in upper case and read back in lower case; any other spelling
  // ("photo.JPG") is carried whole.
  if (ext != lowered(ext)) url += "&name=" + Router::percentEncode(path.filename().string());
  return url;
}

PhotoLibrary& PhotoLibrary::shared() {
  // Allocated once and never deleted, so it stays usable even while statics are being destroyed.
  static PhotoLibrary* library = new PhotoLibrary();
  return *library;
}

fs::path PhotoLibrary::albumDir() const {
  fs::path dir = Paths::dataDir() / "Album";
  std::error_code ec;
  // The folder is made on every call if missing; its permissions are set to owner-only only when
  // this call created it.
  if (fs::create_directories(dir, ec)) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return dir;
}

PhotoLibrary::SaveResult PhotoLibrary::saveImageNow(const ImagePtr& image, double quality) {
  if (!image) return {std::nullopt, "no picture"};
  // The pixels are turned upright before encoding, so the file holds upright pixels.
  const auto jpeg = applyOrientation(image)->encodeJPEG(quality);
  if (jpeg.empty()) return {std::nullopt, "encoding failed"};
  return writeFile(jpeg.data(), jpeg.size(), "jpg");
}

PhotoLibrary::SaveResult PhotoLibrary::saveJPEGDataNow(const std::vector<std::uint8_t>& jpeg) {
  if (Image::sniff(jpeg.data(), jpeg.size()) != ImageFileType::JPEG) return {std::nullopt, "not a JPEG file"};
  return writeFile(jpeg.data(), jpeg.size(), "jpg");
}

// Either returns the published asset with an empty error, or no asset with a message that is also
// logged.
PhotoLibrary::SaveResult PhotoLibrary::writeFile(const std::uint8_t* data, std::size_t size, const std::string& ext) {
  const fs::path dir = albumDir();
  auto fail = [](const std::string& what, int err) {
    SaveResult r{std::nullopt, what + ": " + std::strerror(err)};
    KLOG_ERROR("Album: %s", r.error.c_str());
    return r;
  };
  // Hidden temporary file, created exclusively.
  fs::path tmp;
  int fd = -1;
  // O_EXCL never reuses an existing file; a name collision gets up to 100 new names, any other
  // error fails at once.
  for (int i = 0; i < 100 && fd < 0; ++i) {
    tmp = dir / ("." + uniqueStem() + ".part");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return fail("cannot create a file in the album", errno);
  }
  if (fd < 0) return fail("cannot create a file in the album", EEXIST);
  std::size_t done = 0;
  int err = 0;
  // Partial writes continue from where they stopped, EINTR is retried, and a write of zero bytes
  // counts as a full disk.
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) {
      err = ENOSPC;
      break;
    }
    done += std::size_t(n);
  }
  // The data is flushed to storage before the file gets its visible name; a failed close is an
  // error too.
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return fail("writing the photo failed", err);
  }
  // Publish under a name that nobody has; an existing file is never replaced.
  for (int i = 0; i < 100; ++i) {
    const fs::path final = dir / (uniqueStem() + "." + ext);
    // publishNoReplace reports an errno value; EEXIST just means the name is taken, so another is
    // tried.
    const int r = DataFile::publishNoReplace(tmp, final);
    if (r == EEXIST) continue;
    if (r != 0) {
      ::unlink(tmp.c_str());
      return fail("naming the photo failed", r);
    }
    auto asset = assetAt(final);
    // The asset is read back from disk, so its date is the file's own modification time.
    if (!asset) return fail("the saved photo vanished", ENOENT);
    KLOG_INFO("Album: saved %s", final.filename().c_str());
    return {asset, ""};
  }
  ::unlink(tmp.c_str());
  return fail("no free name for the photo", EEXIST);
}

namespace {

std::shared_ptr<DispatchQueue>& saveQueue() {
  // One queue for all saves, created on first use.
  static std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("kit.photos.save");
  return queue;
}

}  // namespace

void PhotoLibrary::saveImage(ImagePtr image, SaveCompletion completion) {
  // The shared library is never destroyed, so capturing this stays valid; the completion runs on
  // the main queue.
  saveQueue()->async([this, image = std::move(image), completion = std::move(completion)] {
    SaveResult r = saveImageNow(image);
    if (completion) onMain([r, completion] { completion(r); });
  });
}

// A save's completion is on the main queue before its task ends.
bool PhotoLibrary::waitForSaves(double timeoutSeconds) { return saveQueue()->waitUntilIdle(timeoutSeconds); }

namespace {

// A hidden file of a save in progress, or left by one that was killed.
bool isPartName(const std::string& name) {
  // The file-name rule for a save's temporary file: a leading dot and a ".part" extension.
  return name.size() > 6 && name[0] == '.' && fs::path(name).extension() == ".part";
}

// A name our saves give a photo (IMG_<date>_<time><ms>_<id><seq>.jpg).
bool isSavedPhotoName(const std::string& name) {
  return name.size() > 8 && name.compare(0, 4, "IMG_") == 0 && fs::path(name).extension() == ".jpg";
}

// A whole JPEG: its end marker last, and every scan decodes without a warning.
bool holdsWholeJPEG(const fs::path& file, const struct stat& st) {
  // The file is read in a single call, so a short read counts as not whole; O_NOFOLLOW refuses
  // links and O_NONBLOCK keeps a special file from blocking the open.
  if (!S_ISREG(st.st_mode) || std::uintmax_t(st.st_size) > photos_detail::kMaxFileBytes) return false;
  std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read = ::read(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  ::close(fd);
  return read && bytes.size() > 4 && bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9 &&
         Image::sniff(bytes.data(), bytes.size()) == ImageFileType::JPEG &&
         Image::decodeJPEGReduced(bytes.data(), bytes.size(), [](int, int) { return 8; }) != nullptr;
}

void removeLeftover(const fs::path& file, const char* what) {
  std::error_code ec;
  if (fs::remove(file, ec))
    KLOG_WARN("Album: removed %s, %s", file.filename().c_str(), what);
  else
    KLOG_ERROR("Album: could not remove %s: %s", file.filename().c_str(), ec.message().c_str());
}

}  // namespace

// Returns how many leftover files were published as photos; leftovers that cannot be used are
// removed.
std::size_t PhotoLibrary::finishInterruptedSaves() {
  constexpr double kQuietSeconds = 60;  // an older file has no live writer
  const fs::path dir = albumDir();
  std::size_t published = 0;
  std::error_code ec;
  std::vector<fs::path> parts;
  std::vector<fs::path> photos;
  for (auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (isPartName(name))
      parts.push_back(e.path());
    else if (!name.empty() && name[0] != '.')
      photos.push_back(e.path());
  }
  if (parts.empty()) return 0;  // no save was killed: a large album costs one listing
  // A file whose modification time lies in the future never counts as quiet.
  auto quiet = [](const struct stat& st) { return double(std::time(nullptr) - st.st_mtim.tv_sec) >= kQuietSeconds; };
  // Whether a visible file of the album is `st`'s file under another name.
  auto inAlbum = [&photos](const struct stat& st) {
    struct stat other {};
    return std::any_of(photos.begin(), photos.end(), [&](const fs::path& p) {
      return ::lstat(p.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
    });
  };

  for (const fs::path& part : parts) {
    struct stat st {};
    // A part that has vanished since the listing is skipped.
    if (::lstat(part.c_str(), &st) != 0) continue;
    // A regular part changed in the last minute may still be in use by a live save, so it is left
    // alone.
    if (S_ISREG(st.st_mode) && !quiet(st)) continue;
    // Killed after it linked the photo to its name: this is a second name of a published photo.
    if (S_ISREG(st.st_mode) && st.st_nlink > 1 && inAlbum(st)) {
      removeLeftover(part, "a second name of a photo an interrupted save had published");
      continue;
    }
    // Non-regular parts fail here too and are removed.
    if (!holdsWholeJPEG(part, st)) {
      removeLeftover(part, "an incomplete file left by an interrupted save");
      continue;
    }
    // A whole photo gets a fresh name, retried on EEXIST; any other failure is logged and the part
    // stays for a later run.
    for (int i = 0; i < 100; ++i) {
      const fs::path final = dir / (uniqueStem() + ".jpg");
      const int r = DataFile::publishNoReplace(part, final);
      if (r == EEXIST) continue;
      if (r == 0) {
        ++published;
        KLOG_WARN("Album: published %s, a whole photo left by an interrupted save, as %s", part.filename().c_str(),
                  final.filename().c_str());
      } else {
        KLOG_ERROR("Album: could not publish %s: %s", part.filename().c_str(), std::strerror(r));
      }
      break;
    }
  }

  // Killed between reserving a photo's name and moving the photo there (a file system without
  // hard links; its temporary file was among the parts): an empty file under a saved photo's
  // name, which no photo ever is.
  for (const fs::path& photo : photos) {
    struct stat st {};
    if (!isSavedPhotoName(photo.filename().string()) || ::lstat(photo.c_str(), &st) != 0) continue;
    // The file must also be empty, have one name and be at least a minute old.
    if (S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1 && quiet(st))
      removeLeftover(photo, "an empty name an interrupted save had reserved");
  }
  return published;
}

// Newest first by modification time, with equal times ordered by identifier descending.
std::vector<PhotoAsset> PhotoLibrary::fetchAssets() const {
  std::vector<PhotoAsset> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(albumDir(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.' || !isPictureExtension(e.path().extension().string())) continue;
    if (auto a = assetAt(e.path())) out.push_back(*a);
  }
  std::sort(out.begin(), out.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
    if (a.creationDate != b.creationDate) return a.creationDate > b.creationDate;
    return a.localIdentifier > b.localIdentifier;
  });
  return out;
}

std::optional<PhotoAsset> PhotoLibrary::newestAsset() const {
  auto all = fetchAssets();
  if (all.empty()) return std::nullopt;
  return all.front();
}

// Reads the query items id, ext and name; a later duplicate overwrites an earlier one, and one bad
// escape in any of them makes the result empty.
std::string PhotoLibrary::referencedFileName(const std::string& url) {
  const auto q = url.find('?');
  if (q == std::string::npos) return {};
  std::optional<std::string> id, ext, name;
  bool broken = false;
  std::size_t pos = q + 1;
  while (pos <= url.size()) {
    std::size_t amp = url.find('&', pos);
    if (amp == std::string::npos) amp = url.size();
    const std::string item = url.substr(pos, amp - pos);
    auto take = [&](std::optional<std::string>& value, std::size_t keyLength) {
      value = Router::percentDecode(item.substr(keyLength));
      if (!value) broken = true;
    };
    if (item.rfind("id=", 0) == 0) take(id, 3);
    if (item.rfind("ext=", 0) == 0) take(ext, 4);
    if (item.rfind("name=", 0) == 0) take(name, 5);
    pos = amp + 1;
  }
  if (broken) return {};
  // A non-empty name wins; otherwise id and ext are joined, so "?id=IMG_1&ext=JPG" gives
  // "IMG_1.jpg".
  if (name && !name->empty()) return *name;
  if (!id || !ext || id->empty() || ext->empty()) return {};
  return *id + "." + lowered(*ext);
}

std::optional<PhotoAsset> PhotoLibrary::assetForReferenceURL(const std::string& url) const {
  if (url.rfind(kURLPrefix, 0) != 0) return std::nullopt;
  const std::string name = referencedFileName(url);
  // Whatever the URL says, only a plain visible picture name in the album folder is looked up.
  if (!safeAlbumFileName(name)) return std::nullopt;
  return assetAt(albumDir() / name);
}

// Both sides must be positive; modes other than AspectFit take the fill path.
ImagePtr PhotoLibrary::imageForAsset(const PhotoAsset& asset, int width, int height, ImageContentMode mode) {
  if (width <= 0 || height <= 0) return nullptr;
  // Reduced decoding keeps at least the target's larger side on every side of the picture.
  const double need = std::max(width, height);
  ImagePtr img = decodeReduced(asset.path, [&](int w, int h) {
    return photos_detail::reductionFor(w, h, mode == ImageContentMode::AspectFill ? need : 0, need);
  });
  if (!img) return nullptr;
  img = applyOrientation(img);
  const double sx = double(width) / img->width(), sy = double(height) / img->height();
  if (mode == ImageContentMode::AspectFit) {
    // Fit: for a decoded 4000×3000 and a 100×100 target, s = 0.025, giving 100×75.
    const double s = std::min(sx, sy);
    return resize(img, std::max(1, int(std::lround(img->width() * s))),
                  std::max(1, int(std::lround(img->height() * s))));
  }
  // Fill: the centred part of the target's shape, scaled to exactly the target.
  const double s = std::max(sx, sy);
  // Fill: with s = 1/30 the crop is 3000×3000 starting at x 500, then resized to 100×100.
  const int cw = std::clamp(int(std::lround(width / s)), 1, img->width());
  const int ch = std::clamp(int(std::lround(height / s)), 1, img->height());
  const int x0 = (img->width() - cw) / 2, y0 = (img->height() - ch) / 2;
  std::vector<std::uint8_t> px(std::size_t(cw) * ch * 4);
  for (int y = 0; y < ch; ++y) std::memcpy(&px[std::size_t(y) * cw * 4], img->pixel(x0, y0 + y), std::size_t(cw) * 4);
  return resize(Image::create(cw, ch, std::move(px)), width, height);
}

void PhotoLibrary::requestImage(const PhotoAsset& asset, int width, int height, ImageContentMode mode,
                                std::function<void(ImagePtr)> handler) const {
  // Decoding runs on the global queue; the handler runs on the main queue.
  DispatchQueue::global()->async([asset, width, height, mode, handler = std::move(handler)] {
    ImagePtr img = imageForAsset(asset, width, height, mode);
    if (handler) onMain([img, handler] { handler(img); });
  });
}

ImagePtr PhotoLibrary::newestThumbnail(int side) const { return thumbnailOfFirstReadable(fetchAssets(), side); }

ImagePtr PhotoLibrary::thumbnailOfFirstReadable(const std::vector<PhotoAsset>& newestFirst, int side) {
  const auto start = std::chrono::steady_clock::now();
  // At most kThumbnailTries files are tried, newest first, and the first that decodes wins.
  const std::size_t tries = std::min(newestFirst.size(), kThumbnailTries);
  for (std::size_t i = 0; i < tries; ++i) {
    if (auto t = imageForAsset(newestFirst[i], side, side, ImageContentMode::AspectFill)) return t;
    // The time limit is checked only after a failed decode, so one slow file can run past it, and
    // a late success is still returned.
    if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(kThumbnailSeconds)) {
      KLOG_WARN("Album: no thumbnail: the %zu newest files did not decode within %g s", i + 1, kThumbnailSeconds);
      return nullptr;
    }
  }
  return nullptr;
}

ImagePtr PhotoLibrary::imageWithURL(const std::string& url, double maxPixelSize) {
  // assetForReferenceURL still demands the full asset prefix and a safe album name.
  if (url.rfind("assets-library:", 0) == 0) {
    auto a = shared().assetForReferenceURL(url);
    return a ? decodeFile(a->path, maxPixelSize) : nullptr;
  }
  if (url.rfind("file://", 0) == 0) {
    const auto path = AssetsLibrary::pathForFileURL(url);
    return path ? decodeFile(*path, maxPixelSize) : nullptr;
  }
  // Any other scheme is refused; a string without "://" is taken as a file path.
  if (url.find("://") != std::string::npos) return nullptr;
  return decodeFile(url, maxPixelSize);
}

ImagePtr PhotoLibrary::decodeFile(const fs::path& path, double maxPixelSize) {
  // A value below 1 or NaN gives nullptr.
  if (!(maxPixelSize >= 1)) return nullptr;
  photos_detail::StoredSize stored;
  ImagePtr img = decodeReduced(
      path, [&](int w, int h) { return photos_detail::reductionFor(w, h, 0, std::floor(maxPixelSize)); }, &stored);
  if (!img) return nullptr;
  const int storedW = stored.width, storedH = stored.height;
  const int longSide = std::max(storedW, storedH);
  if (longSide > maxPixelSize) {
    // Shrink in stored orientation (fewer pixels to turn), then turn. The size follows from
    // the stored size, whatever reduction the decoder used.
    const double s = maxPixelSize / longSide;
    ImagePtr small =
        resize(img, std::max(1, int(std::floor(storedW * s + 0.5))), std::max(1, int(std::floor(storedH * s + 0.5))));
    if (!small) return nullptr;
    // The orientation tag is carried over so applyOrientation below can still turn the shrunk
    // pixels.
    img = small->withScale(1.0, img->orientation());
  }
  return applyOrientation(img);
}

ImagePtr PhotoLibrary::applyOrientation(const ImagePtr& image) {
  // Already upright images, and null, are returned as they are.
  if (!image || image->orientation() == ImageOrientation::Up) return image;
  const int w = image->width(), h = image->height();
  const ImageOrientation o = image->orientation();
  const bool turns = o == ImageOrientation::Left || o == ImageOrientation::Right ||
                     o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored;
  const int ow = turns ? h : w, oh = turns ? w : h;
  std::vector<std::uint8_t> px(std::size_t(ow) * oh * 4);
  // Each pixel is four bytes moved as one 32-bit value; each output pixel (u, v) reads its source
  // pixel (x, y).
  const auto* src = reinterpret_cast<const std::uint32_t*>(image->bytes());
  auto* dst = reinterpret_cast<std::uint32_t*>(px.data());
  for (int v = 0; v < oh; ++v) {
    for (int u = 0; u < ow; ++u) {
      int x = u, y = v;
      switch (o) {
        case ImageOrientation::Up:
          break;
        case ImageOrientation::UpMirrored:
          x = w - 1 - u;
          break;
        case ImageOrientation::Down:
          x = w - 1 - u;
          y = h - 1 - v;
          break;
        case ImageOrientation::DownMirrored:
          y = h - 1 - v;
          break;
        case ImageOrientation::Right:
          x = v;
          // E.g. w 3, h 2: output (0, 0) reads source (0, 1), the bottom-left pixel, as a
          // clockwise turn needs.
          y = h - 1 - u;
          break;  // turn clockwise
        case ImageOrientation::Left:
          x = w - 1 - v;
          y = u;
          break;  // anticlockwise
        case ImageOrientation::LeftMirrored:
          x = v;
          y = u;
          break;  // transpose
        case ImageOrientation::RightMirrored:
          x = w - 1 - v;
          y = h - 1 - u;
          break;
      }
      dst[std::size_t(v) * ow + u] = src[std::size_t(y) * w + x];
    }
  }
  // The result is marked Up and keeps the source's scale.
  return Image::create(ow, oh, std::move(px), image->scale(), ImageOrientation::Up);
}

namespace {

// Weights of one output position over the input positions it covers.
struct Taps {
  // first and count give the input range of each output; weights holds them packed in output
  // order.
  std::vector<int> first, count;
  std::vector<float> weights;  // count entries per output, packed
};

Taps areaTaps(int in, int out) {
  Taps t;
  t.first.resize(out);
  t.count.resize(out);
  const double scale = double(in) / out;
  // Shrinking: output i covers input [i * scale, (i + 1) * scale) and each input is weighted by
  // its overlap. For in 5, out 2, output 0 gets inputs 0, 1, 2 at 0.4, 0.4, 0.2.
  if (scale >= 1.0) {
    for (int i = 0; i < out; ++i) {
      const double a = i * scale, b = (i + 1) * scale;
      const int f = int(std::floor(a)), l = std::min(in - 1, int(std::ceil(b)) - 1);
      t.first[i] = f;
      t.count[i] = l - f + 1;
      for (int k = f; k <= l; ++k) t.weights.push_back(float((std::min(b, k + 1.0) - std::max(a, double(k))) / scale));
    }
  } else {  // enlarging: bilinear between the two nearest centres
    for (int i = 0; i < out; ++i) {
      // E.g. in 2, out 4: output 1 sits at 0.25, weighting input 0 by 0.75 and input 1 by 0.25; a
      // single input gets weight 1.
      const double c = std::clamp((i + 0.5) * scale - 0.5, 0.0, in - 1.0);
      const int f = std::min(int(c), std::max(0, in - 2));
      const double fr = c - f;
      t.first[i] = f;
      t.count[i] = in > 1 ? 2 : 1;
      t.weights.push_back(float(in > 1 ? 1 - fr : 1));
      if (in > 1) t.weights.push_back(float(fr));
    }
  }
  return t;
}

}  // namespace

// Scale and orientation are carried over, not applied; a size equal to the input returns the same
// image.
ImagePtr PhotoLibrary::resize(const ImagePtr& image, int width, int height) {
  if (!image || width <= 0 || height <= 0) return nullptr;
  const int w = image->width(), h = image->height();
  if (w == width && h == height) return image;
  const Taps tx = areaTaps(w, width), ty = areaTaps(h, height);
  // Per output row: the weighted input rows into one float row, then across it. Only one
  // row of floats is ever held.
  std::vector<std::size_t> txStart(width + 1, 0);
  // txStart is a prefix sum of the counts, e.g. counts 3, 3 give 0, 3, 6, so output i's weights
  // begin at txStart[i].
  for (int i = 0; i < width; ++i) txStart[i + 1] = txStart[i] + std::size_t(tx.count[i]);
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
  std::vector<float> acc(std::size_t(w) * 4);
  const std::uint8_t* src = image->bytes();
  // wi walks the packed vertical weights across all rows, in the order areaTaps stored them.
  std::size_t wi = 0;
  for (int j = 0; j < height; ++j) {
    std::fill(acc.begin(), acc.end(), 0.f);
    for (int k = 0; k < ty.count[j]; ++k, ++wi) {
      const float wt = ty.weights[wi];
      const std::uint8_t* row = src + std::size_t(ty.first[j] + k) * w * 4;
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += row[i] * wt;
    }
    std::uint8_t* out = &px[std::size_t(j) * width * 4];
    for (int i = 0; i < width; ++i) {
      float c[4] = {0, 0, 0, 0};
      const float* wts = &tx.weights[txStart[i]];
      const float* in = &acc[std::size_t(tx.first[i]) * 4];
      for (int k = 0; k < tx.count[i]; ++k)
        for (int ch = 0; ch < 4; ++ch) c[ch] += in[k * 4 + ch] * wts[k];
      // Each channel is rounded and held to 0..255.
      for (int ch = 0; ch < 4; ++ch) out[i * 4 + ch] = std::uint8_t(std::clamp(int(c[ch] + 0.5f), 0, 255));
    }
  }
  return Image::create(width, height, std::move(px), image->scale(), image->orientation());
}

}  // namespace kit
