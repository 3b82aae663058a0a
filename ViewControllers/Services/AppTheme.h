// The application's shared look: sizes, colours and durations every screen takes from one
// place, and `apply`, which sets the shared appearance of navigation bars, switches and sliders
// once at launch, before any of them exists. Main thread.
#pragma once

#include <kit/Color.h>
#include <kit/ui/Geometry.h>

class AppTheme {
 public:
  // Sets the appearance defaults that every later navigation bar, switch and slider picks up.
  static void apply();

  // Lengths in points, durations in seconds.
  static constexpr double topBarHeight() { return 44; }
  static double camSettingOverlayHeight() { return 60; }
  static double bottomBarHeight() { return 100; }
  static double filterHeight() { return 95; }
  static kit::Size filterCellSize() { return {55, 80}; }
  static kit::Size collageCellSize() { return {60, 60}; }
  static double beautyHeight() { return 60; }
  static double collageHeight() { return 70; }
  static double overlayTransitionDuration() { return 0.3; }
  static kit::EdgeInsets filterHeaderInsets() { return {0, 50, 0, 10}; }

  // Opaque colours, made afresh from their hex strings on every call.
  static kit::Color subTitleColor();     // "#5c5c5c"
  static kit::Color progressBarColor();  // "#e77386"
  static kit::Color backgroundColor();   // "#eeeeee"
  static kit::Color appColor();          // "#f66481"
};
