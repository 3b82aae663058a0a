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

#include "ZREditParam.h"
#include "ZRViewController.h"

class ZRFilterContainerView;
class ZRBeautyView;
class ZRCollageCollectionView;

// Which panel is open.
using ZREditStatus = std::uint64_t;
enum : ZREditStatus {
  ZREditStatusNone = 0,
  ZREditStatusFilter = 1,
  ZREditStatusBeauty = 2,
  ZREditStatusCollage = 3,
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

  // The event prefix of this screen: "camera" on the camera screen, "preview" elsewhere.
  virtual bool isCameraScreen() const { return false; }

  // Views, set by the subclass (bars and buttons) or made here (panels, shuffle, bars, tip).
  std::shared_ptr<kit::ProgressView> brightnessProgressView, brightnessProgressViewRight;
  std::shared_ptr<ZRFilterContainerView> filterView;
  std::shared_ptr<ZRBeautyView> beautyView;
  std::shared_ptr<ZRCollageCollectionView> collageView;
  kit::ViewPtr topBarView, bottomBarView;
  std::shared_ptr<kit::Button> filterBtn, collageBtn, beautyBtn, randomBtn;
  std::shared_ptr<kit::Observer> tipObserver;
  std::shared_ptr<kit::Label> tipLabel;

 protected:
  void _transitionEditStatusFrom(ZREditStatus oldStatus, ZREditStatus newStatus);
  // Lays the shuffle button out for the open panel (off screen) or none (above the bar).
  void layoutRandomButton();

 private:
  // Slides a panel in or out (common steps of the three panels).
  void animatePanel(const kit::ViewPtr& panel, double height, bool show);
  void insertPanel(const kit::ViewPtr& panel, double height);

  std::atomic<ZREditParamPtr> param_;
  ZREditStatus editStatus_ = ZREditStatusNone;
  std::shared_ptr<kit::Cancellable> hideBrightness_, hideTip_;
};
