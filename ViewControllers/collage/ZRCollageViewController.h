// The collage result screen: the composed collage with white borders between the cells (for
// templates without covers), a selected cell that can be shot again, and the finish that writes
// the collage to the album and returns to the camera or opens the share screen. Main thread.
//
// The composition itself runs on a background queue (ZRCollageComposer); the screen shows the
// busy indicator until the picture arrives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <kit/Image.h>
#include <kit/ui/Controls.h>

#include "Services/ZRCollageShot.h"
#include "Services/ZRViewController.h"

class ZRCollage;
class ZRCollageBorderView;
class ZRCollageSelectedView;

class ZRCollageViewController : public ZRViewController {
 public:
  // The screen the camera pushes when every cell has its shot: the shots are copied and drawn
  // on a background queue at once. The camera's collage screen factory.
  static kit::ViewControllerPtr screenWithShots(const std::vector<ZRCollageShot>& shots,
                                                const std::shared_ptr<ZRCollage>& collage,
                                                std::weak_ptr<ZRCollageViewControllerDelegate> delegate);
  ~ZRCollageViewController() override;

  // -- set by the creator before the screen loads
  const std::shared_ptr<ZRCollage>& collage() const { return collage_; }
  void setCollage(std::shared_ptr<ZRCollage> collage) { collage_ = std::move(collage); }
  const kit::ImagePtr& image() const { return image_; }
  // Also shows the picture once the screen has loaded.
  void setImage(kit::ImagePtr image);
  void setCollageDelegate(std::weak_ptr<ZRCollageViewControllerDelegate> d) { collageDelegate_ = std::move(d); }
  // True while a composition for this screen is in work.
  bool isComposing() const { return composing_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  // -- actions
  // Saves the collage (borders when shown, the watermark when that setting is on), then opens
  // the share screen (`share`) or returns to the camera. Without a picture: an alert, nothing
  // saved, the screen stays.
  void completeEdit(bool share);
  // The picture to save, before the watermark; null while there is no collage.
  kit::ImagePtr resultImage() const;
  // The watermark stamped at the bottom left, or at the bottom right when the template carries
  // the emoji sticker there. A mark of no size leaves the picture as it was.
  kit::ImagePtr mergedImageOnMainImage(const kit::ImagePtr& picture, const kit::ImagePtr& mark) const;
  void showBorder(bool show);
  // Moves the selection frame to cell `index`; -1 clears it.
  void showSelected(std::int64_t index);
  // A tap at `point` in the picture's coordinates.
  void onTapAt(kit::Point point);

  // -- state
  std::int64_t selectedIndex() const { return selectedIndex_; }
  const std::shared_ptr<ZRCollageBorderView>& borderView() const { return borderView_; }
  const std::shared_ptr<ZRCollageSelectedView>& selectedView() const { return selectedView_; }
  const std::shared_ptr<kit::ImageView>& imageView() const { return imageView_; }
  const kit::ViewPtr& containerView() const { return containerView_; }
  const kit::ViewPtr& bottomBarView() const { return bottomBarView_; }
  std::shared_ptr<kit::Button> borderBtn() const { return borderBtn_.lock(); }
  const std::shared_ptr<kit::Button>& completeBtn() const { return completeBtn_; }

 private:
  void addTopBar();
  void addBottomBar();
  void layoutScreen();
  // The template's cell rectangle scaled to the picture view.
  kit::Rect cellFrame(std::size_t index) const;
  void layoutCells();
  std::weak_ptr<ZRCollageViewController> weakSelf();

  std::shared_ptr<ZRCollageBorderView> borderView_;
  std::shared_ptr<ZRCollageSelectedView> selectedView_;
  std::int64_t selectedIndex_ = -1;
  bool firstFlag_ = false;
  kit::ViewPtr topBarView_;
  kit::ViewPtr bottomBarView_;
  kit::ViewPtr containerView_;
  std::shared_ptr<kit::ImageView> imageView_;
  std::vector<kit::ViewPtr> cellViews_;  // the tappable cells, "collage-cell:N"
  std::shared_ptr<ZRCollage> collage_;
  kit::ImagePtr image_;
  std::weak_ptr<ZRCollageViewControllerDelegate> collageDelegate_;
  std::weak_ptr<kit::Button> borderBtn_;
  std::shared_ptr<kit::Button> completeBtn_;
  bool composing_ = false;
};
