// The base the camera screen stands on: the shared edit base screen when the build has it,
// else a narrow interim one with the same names for what the camera uses (its settings, the
// edit status with the bar buttons' selection, the tip label, the bars and the shuffle
// button). The interim base opens no panels; it goes once the edit base is in the tree.
#pragma once

#if __has_include("ZREditBaseViewController.h")
#include "ZREditBaseViewController.h"
using ZRCameraEditBase = ZREditBaseViewController;
#else

#include <cstdint>
#include <memory>
#include <string>

#include <kit/Dispatch.h>
#include <kit/Observable.h>
#include <kit/ui/Controls.h>

#include "ZREditParam.h"
#include "ZRViewController.h"

class ZRCameraEditBase : public ZRViewController {
 public:
  void viewDidLoad() override;

  const ZREditParamPtr& param() const { return param_; }
  void setParam(ZREditParamPtr p) { param_ = std::move(p); }
  std::uint64_t editStatus() const { return editStatus_; }
  // Marks the button of the status selected; the panels come with the edit base.
  void enterEditStatus(std::uint64_t status);
  void showTip(const std::string& text);
  void hideTip();
  const std::unique_ptr<kit::Observer>& tipObserver() const { return tipObserver_; }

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
  const std::shared_ptr<kit::Button>& randomBtn() const { return randomBtn_; }
  void collageSelectionUpdated() {}

 private:
  ZREditParamPtr param_;
  std::uint64_t editStatus_ = 0;
  std::unique_ptr<kit::Observer> tipObserver_;
  std::shared_ptr<kit::Label> tipLabel_;
  std::shared_ptr<kit::Cancellable> hideTip_;
  kit::ViewPtr topBarView_, bottomBarView_;
  std::shared_ptr<kit::Button> filterBtn_, collageBtn_, beautyBtn_, randomBtn_;
};

#endif
