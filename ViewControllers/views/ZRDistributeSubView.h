// A row of views with equal gaps: before the first, between neighbours and after the last,
// whatever the views' widths. Each call adds its spacers and constraints, so a row is laid out
// once. The views' widths and vertical places come from their own constraints. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <kit/ui/View.h>

// Between the container's own left and right edges.
void distributeSpacingHorizontallyWith(const kit::ViewPtr& container, const std::vector<kit::ViewPtr>& views);
// Between two given edges (attributes of any view). Nothing for an empty list.
void distributeSpacingHorizontallyWith(const kit::ViewPtr& container, const std::vector<kit::ViewPtr>& views,
                                       const kit::ViewAttribute& left, const kit::ViewAttribute& right);
// Alignment 0 is the row above; any other does nothing.
void distributeViews(const kit::ViewPtr& container, const std::vector<kit::ViewPtr>& views, unsigned align);
// A 1 x 1 clear view that takes no touches.
kit::ViewPtr ZR_Spacer();

// A view with the background white at alpha 0.7, configured by the closure.
class ZRBlurContainerView : public kit::View {
 public:
  static std::shared_ptr<ZRBlurContainerView> createViewWithBlock(
      const std::function<void(ZRBlurContainerView&)>& block);
};

// Writes "UIViewForMemoryTest dealloc" to the log when released.
class UIViewForMemoryTest : public kit::View {
 public:
  ~UIViewForMemoryTest() override;
};
