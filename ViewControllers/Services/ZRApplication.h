// The application queries the start and settings screens use: camera and photo access as one
// four-valued state, access requests with a success and a failure closure, the store's rating
// page, and a one-button message alert.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <kit/Permissions.h>

// 0 denied, 1 granted, 2 restricted, 3 not yet asked.
using ZRAccessState = std::int32_t;
enum : ZRAccessState { ZRAccessDenied = 0, ZRAccessGranted = 1, ZRAccessRestricted = 2, ZRAccessNotAsked = 3 };

class ZRApplication {
 public:
  // The platform's status (1 restricted, 2 denied, 3 authorised) by table; anything else 3.
  static ZRAccessState accessStateFor(kit::AuthorizationStatus status);
  static ZRAccessState hasAccessToCamera();
  static ZRAccessState hasAccessToPhotos();
  // Ask; the closure the answer selects runs on the platform's queue (not the main thread).
  // A missing closure is skipped.
  static void requestAccessToCameraWithSuccess(std::function<void()> success, std::function<void()> failure);
  static void requestAccessToPhotosWithSuccess(std::function<void()> success, std::function<void()> failure);

  // Opens the store's rating link (ZRAppAccount::rateUrl) when it can be opened and, once
  // opened, sets "haveRated" (synchronised). Main thread.
  static void rateApp();
  static bool haveRated();
  // An alert titled `text` with one button, the localised "OK". Main thread.
  static void showMessage(const std::string& text);
};
