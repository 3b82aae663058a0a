/*
 * Builds each theme colour afresh from its hex string on every call. `apply` writes appearance
 * defaults for navigation bars, switches and sliders, so only controls created after it runs carry
 * them.
 */
#include "Services/AppTheme.h"

#include <kit/ui/Controls.h>
#include <kit/ui/Graphics.h>

kit::Color AppTheme::subTitleColor() { return kit::colorFromHexString("#5c5c5c"); }
kit::Color AppTheme::progressBarColor() { return kit::colorFromHexString("#e77386"); }
kit::Color AppTheme::backgroundColor() { return kit::colorFromHexString("#eeeeee"); }
kit::Color AppTheme::appColor() { return kit::colorFromHexString("#f66481"); }

void AppTheme::apply() {
  auto& bar = kit::NavigationBar::appearance();
  // Empty background and shadow pictures: the bar draws only its background colour.
  bar.backgroundImage = nullptr;
  bar.hasBackgroundImage = true;
  bar.shadowImage = nullptr;
  bar.hasShadowImage = true;
  bar.translucent = true;
  bar.backgroundColor = kit::Color::white();
  bar.titleFont = kit::Font::systemFont(17);
  bar.titleColor = kit::colorFromHexString("#5b5b5b");
  // Each channel is divided by 255 to give components from 0 to 1; the zero offset keeps the
  // shadow directly under the title text.
  bar.titleShadowColor = kit::Color::rgba(91 / 255.0, 80 / 255.0, 103 / 255.0, 1);
  bar.titleShadowOffset = {0, 0};

  // Switch and slider tints both come from appColor, so its one hex string recolours both.
  kit::Switch::appearance().onTintColor = appColor();
  kit::Slider::appearance().tintColor = appColor();
}
