/*
 * Keeps the camera settings in one shared object. The object is loaded from a user-defaults
 * dictionary when constructed and written back whole on every effective change. The lenient
 * readers convert whatever type is stored into the field's type. Every setter goes through
 * `change`, which stores, saves and notifies observers. Each toggle derives the next value from
 * the current getter and calls its setter. valueForKey answers observers under the same names the
 * setters announce.
 */
#include "Services/ZRCameraSetting.h"

#include <cstdlib>
#include <string>

#include <kit/UserDefaults.h>

namespace {
const char* const kSettingKey = "CameraSettingKey";
const char* const kDelayKey = "DelayModeKey";
const char* const kTouchKey = "TouchModeKey";
const char* const kCameraKey = "CurrentCameraKey";
const char* const kRatioKey = "RatioModeKey";
const char* const kFlashKey = "FlashModeKey";
const char* const kMirrorKey = "autoMirrorFrontCamera";
const char* const kWatermarkKey = "addWatermarkKey";
const char* const kSaveOriginalKey = "autoSaveOriginalKey";

// Lenient reads, as stored values of another kind convert: numbers, bools and the leading
// number of a string; anything else (or absent) is 0 / NO.
std::int64_t integerOf(const kit::Value& dict, const char* key) {
  auto it = dict.find(key);
  if (it == dict.end()) return 0;
  const kit::Value& v = *it;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // NaN (d != d) gives 0. Other values are clamped to ±9.2e18, just inside the int64 range,
    // before the cast, so infinities cannot overflow. Fractions truncate, e.g. 2.9 gives 2.
    return d != d ? 0 : static_cast<std::int64_t>(std::max(-9.2e18, std::min(9.2e18, d)));
  }
  // strtoll reads a leading base-10 number: "12abc" gives 12 and "abc" gives 0.
  if (v.is_string()) return std::strtoll(v.get<std::string>().c_str(), nullptr, 10);
  return 0;
}

bool boolOf(const kit::Value& dict, const char* key) {
  auto it = dict.find(key);
  if (it == dict.end()) return false;
  const kit::Value& v = *it;
  if (v.is_boolean()) return v.get<bool>();
  // Any non-zero number, including 0.5, counts as YES.
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) {
    // The first non-blank character: Y, y, T, t or a digit 1-9 (after signs and zeros) is YES.
    const std::string s = v.get<std::string>();
    size_t i = s.find_first_not_of(" \t\n");
    if (i == std::string::npos) return false;
    char c = s[i];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    while (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == '0')) ++i;
    return i < s.size() && s[i] >= '1' && s[i] <= '9';
  }
  return false;
}
}  // namespace

ZRCameraSetting& ZRCameraSetting::sharedInstance() {
  // Allocated once and never deleted, so the reference stays valid even during static destruction.
  static ZRCameraSetting* instance = new ZRCameraSetting();  // never released
  return *instance;
}

ZRCameraSetting::ZRCameraSetting() {
  auto& defaults = kit::UserDefaults::standardUserDefaults();
  kit::Value info = defaults.dictionaryForKey(kSettingKey);
  // A missing or non-dictionary value is replaced by the defaults and written back at once, so
  // later launches find a stored dictionary.
  if (!info.is_object()) {
    info = defaultSettingInfo();
    defaults.setObject(kSettingKey, info);
    defaults.synchronize();
  }
  delayMode_ = static_cast<std::uint64_t>(integerOf(info, kDelayKey));
  touchMode_ = boolOf(info, kTouchKey);
  // The ratio is read as an integer, so a stored 1.5 loads as 1.
  ratioMode_ = static_cast<double>(integerOf(info, kRatioKey));
  flashMode_ = static_cast<std::uint64_t>(integerOf(info, kFlashKey));
  // The camera key holds usingBackCamera: stored true means the back camera.
  usingBackCamera_ = boolOf(info, kCameraKey);
  autoMirrorFrontCamera_ = boolOf(info, kMirrorKey);
  addWatermark_ = boolOf(info, kWatermarkKey);
  autoSaveOriginal_ = boolOf(info, kSaveOriginalKey);
}

kit::Value ZRCameraSetting::defaultSettingInfo() {
  // The defaults are no timer, touch shot off, front camera, ratio 1, flash off, mirroring and
  // watermark on, and the original not saved.
  return kit::Value{
      {kDelayKey, std::uint64_t{0}}, {kTouchKey, false}, {kCameraKey, false},   {kRatioKey, 1},
      {kFlashKey, std::uint64_t{0}}, {kMirrorKey, true}, {kWatermarkKey, true}, {kSaveOriginalKey, false}};
}

kit::Value ZRCameraSetting::currentSettingInfo() const {
  return kit::Value{{kDelayKey, delayMode()},        {kTouchKey, touchMode()},
                    {kCameraKey, usingBackCamera()}, {kRatioKey, ratioMode()},
                    {kFlashKey, flashMode()},        {kMirrorKey, autoMirrorFrontCamera()},
                    {kWatermarkKey, addWatermark()}, {kSaveOriginalKey, autoSaveOriginal()}};
}

void ZRCameraSetting::saveSettingInfo() {
  auto& defaults = kit::UserDefaults::standardUserDefaults();
  defaults.setObject(kSettingKey, currentSettingInfo());
  defaults.synchronize();
}

template <class T, class U>
void ZRCameraSetting::change(const char* key, std::atomic<T>& field, U value) {
  // The load and the store are two separate atomic steps, which is why setters stay on the main
  // thread. Comparing after the conversion means a call that changes nothing writes nothing, yet
  // observers still hear it with equal new and old values.
  const T old = field.load();
  const T now = static_cast<T>(value);
  if (old != now) {
    field = now;
    // Rewrites the whole dictionary, all eight fields, from the current in-memory values.
    saveSettingInfo();
  }
  didChange(key, now, old);
}

void ZRCameraSetting::setDelayMode(std::uint64_t v) { change("delayMode", delayMode_, v); }
void ZRCameraSetting::setTouchMode(bool v) { change("touchMode", touchMode_, v); }
void ZRCameraSetting::setUsingBackCamera(bool v) { change("usingBackCamera", usingBackCamera_, v); }
void ZRCameraSetting::setRatioMode(double v) { change("ratioMode", ratioMode_, v); }
void ZRCameraSetting::setFlashMode(std::uint64_t v) { change("flashMode", flashMode_, v); }
void ZRCameraSetting::setAutoMirrorFrontCamera(bool v) { change("autoMirrorFrontCamera", autoMirrorFrontCamera_, v); }
void ZRCameraSetting::setAddWatermark(bool v) { change("addWatermark", addWatermark_, v); }
void ZRCameraSetting::setAutoSaveOriginal(bool v) { change("autoSaveOriginal", autoSaveOriginal_, v); }

// Wraps through the low two bits: 3 + 1 = 4, and 4 & 3 gives 0; a stored 7 also steps to 0.
void ZRCameraSetting::toggleDelayMode() { setDelayMode((static_cast<std::uint32_t>(delayMode()) + 1) & 3); }
void ZRCameraSetting::toggleTouchMode() { setTouchMode(!touchMode()); }
void ZRCameraSetting::toggleCameraMode() { setUsingBackCamera(!usingBackCamera()); }
// Takes bit 0 of the inverse: 0 gives 1, 1 gives 0, and an out-of-range 2 gives 1.
void ZRCameraSetting::toggleFlashMode() { setFlashMode(~static_cast<std::uint32_t>(flashMode()) & 1u); }
void ZRCameraSetting::toggleAutoMirrorFrontCamera() { setAutoMirrorFrontCamera(!autoMirrorFrontCamera()); }

std::any ZRCameraSetting::valueForKey(const std::string& key) const {
  if (key == "delayMode") return delayMode();
  if (key == "touchMode") return touchMode();
  if (key == "usingBackCamera") return usingBackCamera();
  if (key == "ratioMode") return ratioMode();
  if (key == "flashMode") return flashMode();
  if (key == "autoMirrorFrontCamera") return autoMirrorFrontCamera();
  if (key == "addWatermark") return addWatermark();
  if (key == "autoSaveOriginal") return autoSaveOriginal();
  // An unknown key yields an empty std::any.
  return {};
}
