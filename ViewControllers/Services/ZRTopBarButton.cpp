/*
 * Makes the square top-bar buttons from pictures named with a full-width hyphen, and puts bar
 * items on a navigation item behind a negative fixed spacer. ZRAddTopBar pins a standalone bar to
 * a screen's view and answers its item, and ZRSetBackButton puts a back button on that item. The
 * ZRBarButtonSpace functions apply the same spacer rule to a screen's own navigation item and
 * switch every item on a side on or off, spacer included.
 */
#include "Services/ZRTopBarButton.h"

#include <kit/ui/Graphics.h>
#include <kit/ui/Layout.h>

#include "Services/AppTheme.h"

namespace {
constexpr double kButtonSide = 40;
// Negative, so the spacer pulls the next item outwards by 11 points instead of adding space.
constexpr double kSpacerWidth = -11;
const char* const kFullWidthHyphen = "\xEF\xBC\x8D";  // U+FF0D
}  // namespace

// For example "back" gives "back－normal" here and "back－pressed" below.
std::string ZRNormalImageName(const std::string& name) { return name + kFullWidthHyphen + "normal"; }
std::string ZRPressedImageName(const std::string& name) { return name + kFullWidthHyphen + "pressed"; }

std::shared_ptr<ZRTopBarButton> ZRTopBarButton::createButtonWithBlock(
    const std::function<void(ZRTopBarButton&)>& configure) {
  auto button = std::make_shared<ZRTopBarButton>();
  // Set-up and the 40 x 40 frame come before configure, so configure may change the frame or
  // anything else setup gave.
  button->setup();
  button->setFrame({0, 0, kButtonSide, kButtonSide});
  if (configure) configure(*button);
  return button;
}

std::shared_ptr<ZRTopBarButton> ZRTopBarButton::withImagePair(const std::string& name) {
  // Capturing `name` by reference holds, because createButtonWithBlock runs the block before it
  // returns.
  return createButtonWithBlock([&](ZRTopBarButton& b) {
    b.setImage(kit::imageNamed(ZRNormalImageName(name)), kit::StateNormal);
    b.setImage(kit::imageNamed(ZRPressedImageName(name)), kit::StateHighlighted);
  });
}

std::shared_ptr<ZRTopBarButton> ZRTopBarButton::backBtn() { return withImagePair("back"); }
std::shared_ptr<ZRTopBarButton> ZRTopBarButton::shareBtn() { return withImagePair("share"); }

kit::BarButtonItemPtr ZRBarSpacer() { return kit::BarButtonItem::fixedSpace(kSpacerWidth); }

void ZR_setLeftBarButtonItem(kit::NavigationItem& navigationItem, kit::BarButtonItemPtr item) {
  // A null item clears the side entirely, so no spacer is left behind.
  if (item)
    navigationItem.setLeftBarButtonItems({ZRBarSpacer(), std::move(item)});
  else
    navigationItem.setLeftBarButtonItems({});
}

void ZR_setRightBarButtonItem(kit::NavigationItem& navigationItem, kit::BarButtonItemPtr item) {
  if (item)
    navigationItem.setRightBarButtonItems({ZRBarSpacer(), std::move(item)});
  else
    navigationItem.setRightBarButtonItems({});
}

namespace ZRBarButtonSpace {

void setLeftBarButtonItem(kit::ViewController& screen, kit::BarButtonItemPtr item) {
  // needAdjustNavigationBarBtnSpace always answers true, so a non-null item takes the spacer path;
  // a null item goes to the plain setter, which clears the side.
  if (item && needAdjustNavigationBarBtnSpace(screen))
    ZR_setLeftBarButtonItem(screen.navigationItem(), item);
  else
    screen.navigationItem().setLeftBarButtonItem(item);
}

void setRightBarButtonItem(kit::ViewController& screen, kit::BarButtonItemPtr item) {
  if (item && needAdjustNavigationBarBtnSpace(screen))
    ZR_setRightBarButtonItem(screen.navigationItem(), item);
  else
    screen.navigationItem().setRightBarButtonItem(item);
}

void enableLeftBarButtonItem(kit::ViewController& screen, bool enabled) {
  // The spacer is one of these items, so it is switched along with the button.
  for (auto& item : screen.navigationItem().leftBarButtonItems()) item->setEnabled(enabled);
}

void enableRightBarButtonItem(kit::ViewController& screen, bool enabled) {
  for (auto& item : screen.navigationItem().rightBarButtonItems()) item->setEnabled(enabled);
}

void enableBarButtonItem(kit::ViewController& screen, bool enabled) {
  enableLeftBarButtonItem(screen, enabled);
  enableRightBarButtonItem(screen, enabled);
}

}  // namespace ZRBarButtonSpace

std::shared_ptr<kit::NavigationItem> ZRAddTopBar(const kit::ViewPtr& screenView, const std::string& title,
                                                 std::shared_ptr<kit::NavigationBar>* barOut) {
  auto bar = std::make_shared<kit::NavigationBar>();
  auto item = std::make_shared<kit::NavigationItem>(title);
  bar->pushNavigationItem(item);
  screenView->addSubview(bar);
  // The bar spans the view's full width at the top, at the theme's top-bar height.
  bar->makeConstraints([&](kit::ConstraintMaker& make) {
    make.left().top().right().equalTo(screenView);
    make.height().equalTo(AppTheme::topBarHeight());
  });
  // The bar is handed out only when asked for; the caller keeps the returned item either way.
  if (barOut) *barOut = bar;
  return item;
}

std::shared_ptr<ZRTopBarButton> ZRSetBackButton(kit::NavigationItem& navigationItem, kit::ViewController& screen) {
  auto back = ZRTopBarButton::backBtn();
  back->accessibilityIdentifier = "back";
  // The tap holds the screen only weakly, so the button never keeps its screen alive; a tap after
  // the screen is gone, or when it is off any stack, does nothing.
  std::weak_ptr<kit::Responder> weak = screen.weak_from_this();
  back->touchUpInside([weak] {
    auto s = std::dynamic_pointer_cast<kit::ViewController>(weak.lock());
    if (s && s->navigationController()) s->navigationController()->popViewController(true);
  });
  ZR_setLeftBarButtonItem(navigationItem, kit::BarButtonItem::withCustomView(back));
  return back;
}
