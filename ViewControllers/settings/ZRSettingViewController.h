// The settings screen, pushed from the camera's setting overlay: under a bar with a back button,
// the logo, the version, a self-scrolling carousel of nine pictures and seven rows (the shop,
// the save-original and watermark switches of the camera settings, feedback by mail, rating,
// an invitation through the social network, the web page). The app-wall icon sits at the top
// right while its switch is on. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kit/Value.h>
#include <kit/services/MailComposer.h>
#include <kit/services/SocialNetwork.h>
#include <kit/ui/Controls.h>
#include <kit/ui/Lists.h>

#include "Services/ZRViewController.h"
#include "views/ArrayDataSource.h"

// A row: {"key": unsigned number, "title": localised title}.
using ZRSettingRow = kit::Value;

// The row cell's class by name only: the table uses the platform's own cell class.
class ZRSettingTVCell : public kit::TableViewCell {};

class ZRSettingViewController : public ZRViewController,
                                public kit::CarouselDataSource,
                                public kit::CarouselDelegate,
                                public kit::MailComposeDelegate,
                                public kit::AppInviteDialogDelegate {
 public:
  // Row keys (there is no 4).
  enum RowKey : std::uint64_t {
    kStore = 0,
    kSaveOriginal = 1,
    kWatermark = 2,
    kFeedback = 3,
    kRate = 5,
    kInvite = 6,
    kShowGirl = 7
  };
  // The tag of the "like" picture in the rate row's content view.
  static constexpr int kLikeImageTag = 35762;
  static constexpr int kCarouselItems = 9;

  void viewDidLoad() override;
  void setupViews();

  // The seven rows in their order, made anew on each call.
  static std::vector<std::shared_ptr<ZRSettingRow>> opts();

  // Row actions.
  void onFeedback();
  void onShare(kit::View* sender);
  void onShowGirl();

  // Carousel.
  int numberOfItems(kit::CarouselView& c) override { return kCarouselItems; }
  kit::ViewPtr viewForItem(kit::CarouselView& c, int index, kit::ViewPtr reusing) override;
  std::optional<double> itemWidth(kit::CarouselView& c) override;
  double valueForOption(kit::CarouselView& c, Option option, double defaultValue) override;
  void didSelectItem(kit::CarouselView& c, int index) override { onShowGirl(); }

  // App invite.
  void appInviteDialogDidComplete(const kit::Value& results) override {}
  void appInviteDialogDidFail(const std::string& error) override;

  // Mail: the composer is dismissed, animated, whatever the result.
  void mailComposeControllerDidFinish(kit::MailComposeViewController& controller, kit::MailComposeResult result,
                                      const std::string& error) override;

  const std::shared_ptr<ArrayDataSource<ZRSettingRow>>& arraySource() const { return arraySource_; }
  const std::shared_ptr<ArrayDataDelegate<ZRSettingRow>>& arrayDelegate() const { return arrayDelegate_; }
  const std::shared_ptr<kit::CarouselView>& carousel() const { return carousel_; }
  const std::shared_ptr<kit::NavigationBar>& topBar() const { return topBar_; }
  const std::shared_ptr<kit::TableView>& tableView() const { return table_; }

 private:
  void configureCell(kit::CollectionViewCell& cell, const std::shared_ptr<ZRSettingRow>& row);
  void didSelectRow(const std::shared_ptr<ZRSettingRow>& row);

  std::shared_ptr<ArrayDataSource<ZRSettingRow>> arraySource_;
  std::shared_ptr<ArrayDataDelegate<ZRSettingRow>> arrayDelegate_;
  std::shared_ptr<kit::CarouselView> carousel_;
  std::shared_ptr<kit::NavigationBar> topBar_;
  std::shared_ptr<kit::TableView> table_;
};
