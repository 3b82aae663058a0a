/*
 * Lays out a row of views with equal gaps by adding n + 1 spacer views to the container and
 * chaining spacers and views left to right with constraints. Also holds small view helpers: a
 * clear spacer view, a translucent container set up through a closure, and a view that logs when
 * it is destroyed.
 */
#include "views/ZRDistributeSubView.h"

#include <kit/Log.h>
#include <kit/ui/Layout.h>

void distributeSpacingHorizontallyWith(const kit::ViewPtr& container, const std::vector<kit::ViewPtr>& views) {
  // Uses the container's own edges as the row's bounds.
  distributeSpacingHorizontallyWith(container, views, container->left(), container->right());
}

void distributeSpacingHorizontallyWith(const kit::ViewPtr& container, const std::vector<kit::ViewPtr>& views,
                                       const kit::ViewAttribute& left, const kit::ViewAttribute& right) {
  if (!container || views.empty()) {
    // A null container returns without logging; an empty list with a container logs a warning and
    // adds nothing.
    if (container) KLOG_WARN("distributeSpacingHorizontallyWith: no views to place");
    return;
  }
  // n + 1 square spacers share the free width: S0 | V0 | S1 | V1 ... | Sn.
  std::vector<kit::ViewPtr> spacers;
  // The loop runs views.size() + 1 times, so three views get four spacers.
  for (size_t i = 0; i <= views.size(); ++i) {
    auto spacer = kit::View::create();
    container->addSubview(spacer);
    spacers.push_back(spacer);
  }
  const auto& first = spacers.front();
  for (auto& spacer : spacers)
    spacer->makeConstraints([&](kit::ConstraintMaker& make) { make.width().equalTo(spacer->height()); });
  first->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().equalTo(left);
    // Only the first spacer follows the first view vertically; each later spacer follows the view
    // to its left.
    make.centerY().equalTo(views.front()->centerY());
  });
  for (size_t i = 0; i < views.size(); ++i) {
    const auto& view = views[i];
    const auto& before = spacers[i];
    const auto& after = spacers[i + 1];
    view->makeConstraints([&](kit::ConstraintMaker& make) { make.left().equalTo(before->right()); });
    after->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().equalTo(view->right());
      make.centerY().equalTo(view->centerY());
      make.width().equalTo(first->width());
    });
  }
  spacers.back()->makeConstraints([&](kit::ConstraintMaker& make) { make.right().equalTo(right); });
}

void distributeViews(const kit::ViewPtr& container, const std::vector<kit::ViewPtr>& views, unsigned align) {
  // Any other alignment adds no spacers and no constraints.
  if (align == 0) distributeSpacingHorizontallyWith(container, views);
}

kit::ViewPtr ZR_Spacer() {
  // The spacer starts as a 1 x 1 frame; constraints added later can resize it.
  auto spacer = kit::View::create({0, 0, 1, 1});
  spacer->setBackgroundColor(kit::Color::clear());
  spacer->setUserInteractionEnabled(false);
  return spacer;
}

std::shared_ptr<ZRBlurContainerView> ZRBlurContainerView::createViewWithBlock(
    const std::function<void(ZRBlurContainerView&)>& block) {
  auto view = std::make_shared<ZRBlurContainerView>();
  view->setBackgroundColor(kit::Color::white().withAlpha(0.7));
  if (block) block(*view);
  return view;
}

UIViewForMemoryTest::~UIViewForMemoryTest() { KLOG_INFO("UIViewForMemoryTest dealloc"); }
