// The square top-bar buttons (back, share) and the bar helpers that place a bar button item
// behind a fixed spacer of width -11, so the button sits closer to the screen edge. Button
// pictures come in pairs named "<name>－normal" and "<name>－pressed" (full-width hyphen).
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <kit/ui/Controls.h>
#include <kit/ui/Screen.h>

class ZRTopBarButton : public kit::Button {
 public:
  // A 40 x 40 button at (0, 0), handed to configure (when given) before it is returned.
  static std::shared_ptr<ZRTopBarButton> createButtonWithBlock(const std::function<void(ZRTopBarButton&)>& configure);
  // "back－normal" / "back－pressed".
  static std::shared_ptr<ZRTopBarButton> backBtn();
  // "share－normal" / "share－pressed".
  static std::shared_ptr<ZRTopBarButton> shareBtn();
  // A button showing the picture pair of `name` ("<name>－normal", "<name>－pressed").
  static std::shared_ptr<ZRTopBarButton> withImagePair(const std::string& name);
};

// The full-width hyphen pair of a picture name.
std::string ZRNormalImageName(const std::string& name);
std::string ZRPressedImageName(const std::string& name);

// UINavigationItem(space): a fixed space of width -11 (negative: it moves the item outwards).
kit::BarButtonItemPtr ZRBarSpacer();
// [spacer, item] as the item's left (right) bar button items; nullptr clears them, spacer and all.
void ZR_setLeftBarButtonItem(kit::NavigationItem& navigationItem, kit::BarButtonItemPtr item);
void ZR_setRightBarButtonItem(kit::NavigationItem& navigationItem, kit::BarButtonItemPtr item);

// UIViewController(ios7BarButtonSpace): the same rule on a screen's own navigation item.
namespace ZRBarButtonSpace {
inline bool needAdjustNavigationBarBtnSpace(const kit::ViewController&) { return true; }
void setLeftBarButtonItem(kit::ViewController& screen, kit::BarButtonItemPtr item);
void setRightBarButtonItem(kit::ViewController& screen, kit::BarButtonItemPtr item);
void enableLeftBarButtonItem(kit::ViewController& screen, bool enabled);
void enableRightBarButtonItem(kit::ViewController& screen, bool enabled);
void enableBarButtonItem(kit::ViewController& screen, bool enabled);
}  // namespace ZRBarButtonSpace

// A plain navigation bar pinned to the top of `screenView` at the bar's own height (44),
// holding one navigation item with `title`, which it answers. Screens put their buttons on
// that item with ZR_setLeftBarButtonItem / ZR_setRightBarButtonItem.
std::shared_ptr<kit::NavigationItem> ZRAddTopBar(const kit::ViewPtr& screenView, const std::string& title,
                                                 std::shared_ptr<kit::NavigationBar>* barOut = nullptr);
// The back button (identifier "back") as the item's left button: a tap pops `screen` (held
// weakly) off its navigation stack. Answers the button.
std::shared_ptr<ZRTopBarButton> ZRSetBackButton(kit::NavigationItem& navigationItem, kit::ViewController& screen);
