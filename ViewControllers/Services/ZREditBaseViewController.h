// The common base of the camera screen and the still-photo screens: the screen's edit settings,
// the edit status that says which panel is open (filter strip, beauty panel, collage strip),
// the panels themselves (made on first show, sliding up from behind the bottom bar), the
// shuffle button, the two brightness bars along the screen's edges and the tip label that
// names each change of the settings for a moment.
//
// Subclasses build the top and bottom bars and the panel buttons in their own viewDidLoad,
// after this one, and hand them over through the fields below. Main thread only, except
// param(), which is read atomically by the still-photo screens' operation queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <kit/Dispatch.h>
#include <kit/Observable.h>
#include <kit/UI.h>

#include "Services/ZRViewController.h"
#include "ZREditParam.h"

class ZRFilterContainerView;
class ZRBeautyView;
class ZRCollageCollectionView;

// Which panel is open.
enum class ZREditStatus : std::uint64_t {
  None = 0,
  Filter = 1,
  Beauty = 2,
  Collage = 3,
};

class ZREditBaseViewController : public ZRViewController {
 public:
  ZREditBaseViewController();
  ~ZREditBaseViewController() override;

  // The screen's settings: set by the creator before the view loads, else made at load.
  ZREditParamPtr param() const { return param_.load(); }
  void setParam(ZREditParamPtr p) { param_.store(std::move(p)); }

  ZREditStatus editStatus() const { return editStatus_; }
  // Opens the panel of `status` (closing the open one); the current status does nothing.
  void enterEditStatus(ZREditStatus status);

  void showFilterUI(bool show);
  void showBeautyUI(bool show);
  void showCollageUI(bool show);
  // Selects the current filter in the filter strip and scrolls it into view.
  void _filterSelectionUpdated();

  void setupBrightnessOverlayView();
  // Shows both bars, or fades them out; a shown pair fades out 1.0 s after the last change.
  void showBrightnessUI(bool show);
  void observeTips();
  // The text in the tip label for 1.0 s.
  void showTip(const std::string& text);
  void hideTip();

  void viewDidLoad() override;

  // Whether this is the camera screen (its events and panels say "camera", every other
  // screen's "preview"): by default, whether the class is ZRCameraViewController.
  virtual bool isCameraScreen() const { return className() == "ZRCameraViewController"; }

  // Bars and panel buttons: set by the subclass in its viewDidLoad, already in the view.
  const kit::ViewPtr& topBarView() const { return topBarView_; }
  void setTopBarView(kit::ViewPtr v) { topBarView_ = std::move(v); }
  const kit::ViewPtr& bottomBarView() const { return bottomBarView_; }
  void setBottomBarView(kit::ViewPtr v) { bottomBarView_ = std::move(v); }
  const std::shared_ptr<kit::Button>& filterBtn() const { return filterBtn_; }
  void setFilterBtn(std::shared_ptr<kit::Button> b) { filterBtn_ = std::move(b); }
  const std::shared_ptr<kit::Button>& collageBtn() const { return collageBtn_; }
  void setCollageBtn(std::shared_ptr<kit::Button> b) { collageBtn_ = std::move(b); }
  const std::shared_ptr<kit::Button>& beautyBtn() const { return beautyBtn_; }
  void setBeautyBtn(std::shared_ptr<kit::Button> b) { beautyBtn_ = std::move(b); }

  // Made here: the shuffle button (at load; the subclass gives it its first layout), the
  // panels (on first show), the brightness bars (at load) and the tip label (on the first tip).
  const std::shared_ptr<kit::Button>& randomBtn() const { return randomBtn_; }
  const std::shared_ptr<ZRFilterContainerView>& filterView() const { return filterView_; }
  const std::shared_ptr<ZRBeautyView>& beautyView() const { return beautyView_; }
  const std::shared_ptr<ZRCollageCollectionView>& collageView() const { return collageView_; }
  const std::shared_ptr<kit::ProgressView>& brightnessProgressView() const { return brightnessLeft_; }
  const std::shared_ptr<kit::ProgressView>& brightnessProgressViewRight() const { return brightnessRight_; }
  const std::shared_ptr<kit::Label>& tipLabel() const { return tipLabel_; }
  // Owns the tip observations; a subclass adds observations of its own that show tips.
  const std::shared_ptr<kit::Observer>& tipObserver() const { return tipObserver_; }
  // Selects the current template in the collage strip, when it has been made.
  void collageSelectionUpdated();

 protected:
  // A screen whose filter strip is always shown makes it itself and hands it over here.
  void setFilterView(std::shared_ptr<ZRFilterContainerView> v) { filterView_ = std::move(v); }
  void _transitionEditStatusFrom(ZREditStatus oldStatus, ZREditStatus newStatus);
  // Lays the shuffle button out for the open panel (off screen) or none (above the bar).
  void layoutRandomButton();

 private:
  // Slides a panel in or out (common steps of the three panels).
  void animatePanel(const kit::ViewPtr& panel, double height, bool show);
  void insertPanel(const kit::ViewPtr& panel, double height);

  std::atomic<ZREditParamPtr> param_;
  ZREditStatus editStatus_ = ZREditStatus::None;
  std::shared_ptr<kit::ProgressView> brightnessLeft_, brightnessRight_;
  std::shared_ptr<ZRFilterContainerView> filterView_;
  std::shared_ptr<ZRBeautyView> beautyView_;
  std::shared_ptr<ZRCollageCollectionView> collageView_;
  kit::ViewPtr topBarView_, bottomBarView_;
  std::shared_ptr<kit::Button> filterBtn_, collageBtn_, beautyBtn_, randomBtn_;
  std::shared_ptr<kit::Observer> tipObserver_;
  std::shared_ptr<kit::Label> tipLabel_;
  std::shared_ptr<kit::Cancellable> hideBrightness_, hideTip_;
};
