// Small shared tables and conversions: capture values, beauty strengths, delays, on-screen
// setting messages, output sizes, the watermark frame, content types and localised names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/Image.h"
#include "kit/ui/Geometry.h"

// Type of a filter or collage pack, from the catalogue's "type" text.
enum ZRContentType : std::uint64_t {
  ZRContentTypePublic = 0,
  ZRContentTypeDownload = 1,
  ZRContentTypeLocked = 3,
  ZRContentTypeOther = 4,
};

enum ZRFlashMode : std::uint64_t { ZRFlashModeOff = 0, ZRFlashModeOn = 1 };
enum ZRDelayMode : std::uint64_t {
  ZRDelayModeOff = 0,
  ZRDelayMode3s = 1,
  ZRDelayMode5s = 2,
  ZRDelayMode10s = 3,
};
using ZRBeautyLevel = std::uint64_t;

// Capture device values handed to the camera.
constexpr std::int64_t kCaptureFlashModeOff = 0;
constexpr std::int64_t kCaptureFlashModeOn = 1;
constexpr std::int64_t kCaptureDevicePositionBack = 1;
constexpr std::int64_t kCaptureDevicePositionFront = 2;
inline constexpr const char* kCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";

class ZRCameraHelper {
 public:
  // Capture settings.
  static std::int64_t captureFlashModeFromZRMode(std::uint64_t mode);
  static std::int64_t deviceFromZRMode(bool usingBackCamera);
  static std::string presetWithCamera(bool usingBackCamera);
  static std::int64_t secondsFormDelayMode(std::uint64_t mode);
  static double valueForBeautyValue(std::uint64_t level);
  static double valueForBrightnessProgress(double brightness);

  // On-screen messages. Localised texts are filled in by plain substitution of their one
  // placeholder ("%@" or "%4d"), never used as a printf format.
  static std::string messageForBrightness(double brightness);
  static std::string messageForVignette(bool on);
  static std::string messageForBlur(bool on);
  static std::string messageForTouchMode(bool on);
  static std::string messageForDelayMode(std::uint64_t mode);
  static std::optional<std::string> messageForFlashMode(std::uint64_t mode);
  static std::string messageForCameraMode(bool usingBackCamera);
  static std::optional<std::string> messageForRatioMode(double ratio);
  static std::string titleForBeautyLevel(std::uint64_t level);

  // Catalogue.
  static ZRContentType contentTypeFromString(const std::optional<std::string>& type);
  static ZRContentType contentTypeFromJson(const nlohmann::json& value);
  // First preferred localisation, lower-cased; worked out once per process.
  static const std::string& localizedLanguageKey();
  static void setLocalizedLanguageKeyForTesting(const std::string& key);
  // A language object gives its entry under the language key, else "en"; a string gives its
  // string-table text; anything else (or a non-string entry) gives nothing.
  static std::optional<std::string> localizedNameFrom(const nlohmann::json& value);

  // Output pictures.
  static double maxOutputLength() { return 2048.0; }
  static kit::Size maxOutputSizeForRatio(double heightOverWidth);
  static kit::Rect waterMarkInFrame(const kit::Rect& frame, double waterRatio, bool direction = true);
  static std::int64_t mirroredOrientationFromOrientation(std::int64_t orientation);
  // The picture turned upright (scale 1), mirrored when asked; itself when it is upright and
  // no mirror is asked for.
  static kit::ImagePtr fixOrientationForImage(const kit::ImagePtr& image, bool mirrored);

  // Animated app-wall icon: the interface image names of its 32 frames, 0.1 s each.
  static const std::vector<std::string>& adAnimationFrameNames();
  static constexpr double kAdAnimationDuration = 3.2;

  // Replaces the first occurrence of `placeholder` in `text` by `value`.
  static std::string substitute(const std::string& text, const std::string& placeholder, const std::string& value);
};
