/*
 * Turns camera settings into capture values, strengths and localised on-screen texts, reads
 * catalogue fields, and sizes output pictures and their watermark. Localised texts come from the
 * string table through L and are filled in by substitute, which replaces one placeholder
 * literally. The language key is worked out once per process and kept behind a once-flag; a test
 * key, when set, is used in its place. fixOrientationForImage hands its work to
 * ImageHelper::imageFromImage, which in turn uses mirroredOrientationFromOrientation.
 */
#include "ZRCameraHelper.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "ImageHelper.h"
#include "kit/Bundle.h"

namespace {

std::string L(const std::string& key) { return kit::Bundle::localizedString(key); }

struct LanguageKey {
  std::once_flag once;
  std::string key;
  std::mutex testMu;
  std::optional<std::string> testKey;
};

// Allocated once and never deleted, so the state stays usable while static objects are being
// destroyed.
LanguageKey& languageKey() {
  static auto* k = new LanguageKey();
  return *k;
}

}  // namespace

std::int64_t ZRCameraHelper::captureFlashModeFromZRMode(std::uint64_t mode) {
  return mode == ZRFlashModeOn ? kCaptureFlashModeOn : kCaptureFlashModeOff;
}

std::int64_t ZRCameraHelper::deviceFromZRMode(bool usingBackCamera) {
  return usingBackCamera ? kCaptureDevicePositionBack : kCaptureDevicePositionFront;
}

std::string ZRCameraHelper::presetWithCamera(bool) { return kCaptureSessionPresetPhoto; }

std::int64_t ZRCameraHelper::secondsFormDelayMode(std::uint64_t mode) {
  // Indexed by the delay mode: mode 2 gives 5 seconds, and any mode above 3 gives 0.
  static constexpr std::int64_t kSeconds[] = {0, 3, 5, 10};
  return mode < 4 ? kSeconds[mode] : 0;
}

double ZRCameraHelper::valueForBeautyValue(std::uint64_t level) {
  // Level 3 gives 75; levels from 5 up give 0.
  static constexpr double kStrength[] = {0, 25, 50, 75, 100};
  return level < 5 ? kStrength[level] : 0;
}

// Maps -1..1 onto 0..1: -1 gives 0, 0 gives 0.5 and 1 gives 1.
double ZRCameraHelper::valueForBrightnessProgress(double b) { return (b + 1) * 0.5; }

std::string ZRCameraHelper::substitute(const std::string& text, const std::string& placeholder,
                                       const std::string& value) {
  // Only the first occurrence is replaced; text without the placeholder comes back unchanged.
  auto pos = text.find(placeholder);
  if (pos == std::string::npos) return text;
  return text.substr(0, pos) + value + text.substr(pos + placeholder.size());
}

std::string ZRCameraHelper::messageForBrightness(double brightness) {
  char number[32];
  // Brightness times 50, cut toward zero and right-aligned in four columns: 0.37 gives 18, written
  // as two spaces then 18. The fixed prefix is added after substitution.
  std::snprintf(number, sizeof number, "%4d", static_cast<int>(std::trunc(brightness * 50.0)));
  return "\xEE\xA0\x80 " + substitute(L("Lum: %4d"), "%4d", number);
}

std::string ZRCameraHelper::messageForVignette(bool on) {
  return substitute(L("vignette: %@"), "%@", L(on ? "on" : "off"));
}

std::string ZRCameraHelper::messageForBlur(bool on) { return substitute(L("blur: %@"), "%@", L(on ? "on" : "off")); }

std::string ZRCameraHelper::messageForTouchMode(bool on) { return L(on ? "Touch enabled" : "Touch disabled"); }

std::string ZRCameraHelper::messageForDelayMode(std::uint64_t mode) {
  switch (mode) {
    case ZRDelayMode3s:
      return L("3s");
    case ZRDelayMode5s:
      return L("5s");
    case ZRDelayMode10s:
      return L("10s");
    default:
      return L("off");
  }
}

// Flash modes other than on and off give no message.
std::optional<std::string> ZRCameraHelper::messageForFlashMode(std::uint64_t mode) {
  if (mode == ZRFlashModeOn) return L("flash on");
  if (mode == ZRFlashModeOff) return L("flash close");
  return std::nullopt;
}

std::string ZRCameraHelper::messageForCameraMode(bool usingBackCamera) { return L(usingBackCamera ? "Back" : "Front"); }

std::optional<std::string> ZRCameraHelper::messageForRatioMode(double) { return std::nullopt; }

std::string ZRCameraHelper::titleForBeautyLevel(std::uint64_t level) {
  // Levels count from 0 and titles from 1, so level 0 reads as 1.
  return substitute(L("level:%@"), "%@", std::to_string(level + 1));
}

ZRContentType ZRCameraHelper::contentTypeFromString(const std::optional<std::string>& type) {
  // Any other text, and a missing one, gives ZRContentTypeOther.
  if (!type) return ZRContentTypeOther;
  if (*type == "download") return ZRContentTypeDownload;
  if (*type == "public") return ZRContentTypePublic;
  if (*type == "locked") return ZRContentTypeLocked;
  return ZRContentTypeOther;
}

ZRContentType ZRCameraHelper::contentTypeFromJson(const nlohmann::json& value) {
  // A non-string value, null included, counts as Other.
  if (!value.is_string()) return ZRContentTypeOther;
  return contentTypeFromString(value.get<std::string>());
}

const std::string& ZRCameraHelper::localizedLanguageKey() {
  auto& k = languageKey();
  {
    std::lock_guard<std::mutex> lk(k.testMu);
    if (k.testKey) return *k.testKey;
  }
  std::call_once(k.once, [&k] {
    auto langs = kit::Bundle::preferredLocalizations();
    // With no preferred localisation the key is "en"; the key is lower-cased byte by byte.
    std::string key = langs.empty() ? "en" : langs.front();
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    k.key = key;
  });
  return k.key;
}

void ZRCameraHelper::setLocalizedLanguageKeyForTesting(const std::string& key) {
  auto& k = languageKey();
  std::lock_guard<std::mutex> lk(k.testMu);
  if (key.empty())
    k.testKey.reset();
  else
    k.testKey = key;
}

std::optional<std::string> ZRCameraHelper::localizedNameFrom(const nlohmann::json& value) {
  if (value.is_string()) return kit::Bundle::localizedString(value.get<std::string>());
  if (!value.is_object()) return std::nullopt;
  // The language key is tried first, then "en"; when the key is itself "en", the same entry is
  // looked up twice.
  for (const std::string& key : {localizedLanguageKey(), std::string("en")}) {
    auto it = value.find(key);
    // An entry of the wrong type counts as absent.
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

kit::Size ZRCameraHelper::maxOutputSizeForRatio(double r) {
  const double m = maxOutputLength();
  // A ratio above 1 keeps the height at 2048, so 1.5 gives 1365.3 x 2048. Otherwise the width
  // stays at 2048, so 0.75 gives 2048 x 1536.
  if (r > 1) return {(m / r), m};
  return {m, m * r};
}

kit::Rect ZRCameraHelper::waterMarkInFrame(const kit::Rect& frame, double q, bool direction) {
  const double W = frame.size.width, H = frame.size.height;
  // The mark's height grows with the frame, w = h / q, and the margin is a tenth of h + w.
  // Example: a 1000 x 2000 frame at the origin with q 0.5 gives h 100, w 200 and margin 30. The
  // mark sits at y 1870, with x 30 (bottom left) when direction is true, else x 770 (bottom
  // right).
  const double h = W / 20 + H / 40;
  const double w = h / q;
  const double m = (h + w) / 10;
  const double x = direction ? frame.origin.x + m : frame.origin.x + W - w - m;
  const double y = frame.origin.y + H - h - m;
  return {x, y, w, h};
}

std::int64_t ZRCameraHelper::mirroredOrientationFromOrientation(std::int64_t o) {
  // Entries pair up (0 with 4, 1 with 5, 2 with 7, 3 with 6), so mirroring twice gives back the
  // starting orientation; values outside 0..7 give 0.
  static constexpr std::int64_t kMirrored[] = {4, 5, 7, 6, 0, 1, 3, 2};
  return (o >= 0 && o < 8) ? kMirrored[o] : 0;
}

kit::ImagePtr ZRCameraHelper::fixOrientationForImage(const kit::ImagePtr& image, bool mirrored) {
  if (!image) return nullptr;
  if (image->orientation() == kit::ImageOrientation::Up && !mirrored) return image;
  const auto o = static_cast<std::int64_t>(image->orientation());
  // For side-swapping orientations the upright width is the stored height. The region is the whole
  // upright picture in points and the output size is its pixel size, so every pixel is kept at
  // scale 1.
  const bool swapped = o == 2 || o == 3 || o == 6 || o == 7;
  const double w = swapped ? image->height() : image->width();
  const double h = swapped ? image->width() : image->height();
  const double scale = image->scale() > 0 ? image->scale() : 1.0;
  return ImageHelper::imageFromImage(image, {0, 0, w / scale, h / scale}, {w, h}, mirrored);
}

const std::vector<std::string>& ZRCameraHelper::adAnimationFrameNames() {
  // Built once, on first use, as a function-local static; the counts add up to 32 frames.
  static const std::vector<std::string> frames = [] {
    std::vector<std::string> f;
    auto add = [&f](const char* name, int n) { f.insert(f.end(), n, name); };
    add("ad_01", 1);
    add("ad_02", 5);
    add("ad_01", 5);
    add("ad_02", 1);
    add("ad_01", 1);
    add("ad_02", 1);
    add("ad_01", 2);
    add("ad_08", 2);
    add("ad_09", 2);
    add("ad_10", 2);
    add("ad_01", 10);
    return f;
  }();
  return frames;
}
