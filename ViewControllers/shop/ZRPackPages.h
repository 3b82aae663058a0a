// The pages of one pack, opened from its shop row: the filter pack page (the pack's sample
// picture through the pack's looks, live, over a strip of them) and the collage pack page (the
// pack's preview picture). The wide button at the bottom plays the timed download, after which
// the catalogue marks the pack downloaded; once downloaded it opens the camera on the pack
// through the application's own URL. While the download plays the page takes no touch. A pack
// whose downloaded mark cannot be stored (a full disk) stays to download, with an alert.
// Main thread (the engine renders on the GPU queue).
#pragma once

#include <functional>
#include <memory>

#include "Services/ZRViewController.h"
#include "ZRCollage.h"
#include "ZREditParam.h"
#include "ZRFilter.h"
#include "ZRImageEditEngine.h"
#include "shop/ZRProgressButton.h"
#include "views/ArrayDataSource.h"

namespace kit {
class GPUImageView;
}

// One look of the filter pack page's strip.
class ZRShopFilterCell : public kit::CollectionViewCell {
 public:
  ZRShopFilterCell();
  void config(const ZRFilter& filter);
  void setSelected(bool selected) override;
  void layoutSubviews() override;

  const std::shared_ptr<kit::ImageView>& thumbImageView() const { return thumbImageView_; }
  const std::shared_ptr<kit::ImageView>& selectedImageView() const { return selectedImageView_; }
  const std::shared_ptr<kit::Label>& filterTitleLabel() const { return filterTitleLabel_; }

 private:
  std::shared_ptr<kit::ImageView> thumbImageView_;
  std::shared_ptr<kit::ImageView> selectedImageView_;
  std::shared_ptr<kit::Label> filterTitleLabel_;
};

// Both pages: the bar with the pack's title and the back button, the bottom button.
class ZRPackPageBase : public ZRViewController {
 public:
  const std::shared_ptr<ZRProgressButton>& bottomBtn() const { return bottomBtn_; }
  const std::shared_ptr<kit::NavigationBar>& navigationBar() const { return bar_; }

 protected:
  // The bar titled `title`, the back button, and the bottom button (done = `downloaded`).
  void buildFrame(const std::string& title, bool downloaded);
  virtual void onBottomBtn() = 0;
  // Touches off, the fill plays, then `markDownloaded` runs and touches come back. When it answers
  // true the button is done; when false the fill empties, the button offers the download again
  // and an alert says the download could not be completed.
  void playDownload(std::function<bool()> markDownloaded);

  std::shared_ptr<kit::NavigationBar> bar_;
  std::shared_ptr<ZRProgressButton> bottomBtn_;
};

class ZRFilterGroupDownloadViewController : public ZRPackPageBase {
 public:
  // Set before the page loads.
  ZRFilterGroupPtr group;

  void viewDidLoad() override;
  void setupCollectionViewAboveBottomView(const kit::ViewPtr& below);
  void setupPreviewViewBelow(const kit::ViewPtr& above, const kit::ViewPtr& below);
  void onBottomBtn() override;
  void downloadContent();

  const ZRImageEditEnginePtr& engine() const { return engine_; }
  const ZREditParamPtr& param() const { return param_; }
  const kit::ImagePtr& sourceImage() const { return sourceImage_; }
  // nullptr for a pack without looks.
  const std::shared_ptr<kit::CollectionView>& filterCollectionView() const { return filterCollectionView_; }
  const std::shared_ptr<kit::GPUImageView>& imageView() const { return imageView_; }

 private:
  ZRImageEditEnginePtr engine_;
  ZREditParamPtr param_;
  kit::ImagePtr sourceImage_;
  std::shared_ptr<ArrayDataSource<ZRFilter>> filterDataSource_;
  std::shared_ptr<ArrayDataDelegate<ZRFilter>> filterDelegate_;
  std::shared_ptr<kit::CollectionView> filterCollectionView_;
  std::shared_ptr<kit::GPUImageView> imageView_;
};

class ZRCollageGroupViewController : public ZRPackPageBase {
 public:
  // Set before the page loads.
  ZRCollageGroupPtr group;

  void viewDidLoad() override;
  void onBottomBtn() override;
  const std::shared_ptr<kit::ImageView>& previewView() const { return previewView_; }

 private:
  std::shared_ptr<kit::ImageView> previewView_;
};

// Joins the packs' shop rows to these pages, pushed, animated, on the stack `rootNavigation`
// answers when a row is chosen (nullptr: logged, nothing pushed).
void ZRInstallPackPages(std::function<kit::NavigationController*()> rootNavigation);
