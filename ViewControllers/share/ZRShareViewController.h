// The share screen that follows a save when the person asked to share: its own top bar with
// `back`, a header confirming the save with `make-another` (back to the camera), a five-column
// grid of the nine share targets and a native advertisement card that shows once an ad's large
// picture has arrived. Everything below the bar scrolls vertically.
//
// Each target hands the picture to its platform service (open-in menu, activity sheet, mail
// and message composers, social and messaging clients), logs its analytics events and counts
// finished shares for the rating prompt. Main thread only; the ad client's callbacks arrive on
// the main queue.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <kit/services/Ads.h>
#include <kit/services/DocumentInteraction.h>
#include <kit/services/MailComposer.h>
#include <kit/services/MessageComposer.h>
#include <kit/services/SocialNetwork.h>
#include <kit/ui/Controls.h>
#include <kit/ui/Layout.h>

#include "Services/ZRViewController.h"

// A share target, numbered in the grid's order; More is the activity sheet.
enum class ZRShareTarget : unsigned {
  Facebook = 0,
  Messenger = 1,
  WhatsApp = 2,
  Instagram = 3,
  WechatChat = 4,
  WechatMoments = 5,
  Messages = 6,
  Mail = 7,
  More = 8,
};

// One target's button: the 45-point image square on top, the title under it, 5 wider than the
// button on each side.
class ZRShareButton : public kit::Button {
 public:
  static std::shared_ptr<ZRShareButton> createShareButtonWithBlock(
      const std::function<void(ZRShareButton&)>& configure);
  static kit::Rect imageRectForContentRect(kit::Rect content);  // (x, y, w, w)
  static kit::Rect titleRectForContentRect(kit::Rect content);  // (x - 5, w, w + 10, h - w)
  void layoutSubviews() override;
};

class ZRShareViewController : public ZRViewController,
                              public kit::DocumentInteractionControllerDelegate,
                              public kit::SharingDelegate,
                              public kit::MailComposeDelegate,
                              public kit::MessageComposeDelegate,
                              public kit::NativeAdManagerDelegate {
 public:
  // Grid geometry in points.
  static constexpr double kButtonWidth = 45;
  static constexpr double kButtonHeight = 60;
  static constexpr double kMinInnerGap = 14;
  static constexpr double kRowGap = 20;

  // The screen for a saved picture; `save` (optional) is the album write it watches: when that
  // fails after the push, the header switches to "save_fail_tip".
  static std::shared_ptr<ZRShareViewController> create(kit::ImagePtr image, bool saveSuccess,
                                                       std::shared_ptr<ZRPendingSave> save = nullptr);

  kit::ImagePtr imageToShare;
  bool saveSuccess = false;
  bool fromAlbum = false;  // no screen sets it

  // The targets in their order, and what each shows and reports; any other number gives a
  // null image, an empty title, no road and "unknown".
  static std::vector<ZRShareTarget> preferredTargets();
  static std::vector<ZRShareTarget> supportedTargets();
  static kit::ImagePtr imageForTarget(ZRShareTarget target);
  static std::string titleForTarget(ZRShareTarget target);
  static std::string shareItemForTarget(ZRShareTarget target);
  static std::string accessibilityIdentifierForTarget(ZRShareTarget target);
  // The files handed to the open-in menu, in the application's private temporary folder,
  // overwritten on every share and never deleted.
  static std::filesystem::path whatsappPath();
  static std::filesystem::path instagramFilePath();

  // One button per target, in order, each calling shareWithTarget on this screen.
  std::vector<std::shared_ptr<ZRShareButton>> btnsWithTargets(const std::vector<ZRShareTarget>& targets);
  // Runs the target's road, then logs "share_event" {"share_item": value} whatever came of it.
  void shareWithTarget(ZRShareTarget target);
  // One finished share for the rating prompt (not deferred).
  void shareFinished();
  void showAlertMessage(const std::string& title);

  // Views, for tests and flows.
  const std::shared_ptr<kit::ScrollView>& scrollView() const { return scrollView_; }
  const kit::ViewPtr& contentView() const { return contentView_; }
  const std::shared_ptr<kit::Label>& saveResultLabel() const { return saveResultLabel_; }
  const kit::ViewPtr& shareTargetContainerView() const { return shareTargetContainerView_; }
  const std::vector<std::shared_ptr<ZRShareButton>>& targetButtons() const { return buttons_; }
  const std::shared_ptr<kit::ImageView>& nativeADView() const { return nativeADView_; }
  const kit::NativeAdPtr& currentCampaign() const { return currentCampaign_; }
  const std::shared_ptr<kit::NativeAdManager>& nativeAdManager() const { return nativeAdManager1_; }
  const std::shared_ptr<kit::DocumentInteractionController>& documentIC() const { return documentIC_; }

  void viewDidLoad() override;
  std::string className() const override { return "ZRShareViewController"; }

  // Delegates of the services.
  void documentInteractionControllerDidDismissOpenInMenu(kit::DocumentInteractionController& c) override;
  void sharerDidComplete(kit::ShareDialog& sharer, const kit::Value& results) override;
  void sharerDidFail(kit::ShareDialog& sharer, const std::string& error) override;
  void sharerDidCancel(kit::ShareDialog& sharer) override;
  void mailComposeControllerDidFinish(kit::MailComposeViewController& controller, kit::MailComposeResult result,
                                      const std::string& error) override;
  void messageComposeViewControllerDidFinish(kit::MessageComposeViewController& controller,
                                             kit::MessageComposeResult result) override;
  void nativeAdsLoaded(const std::vector<kit::NativeAdPtr>& ads) override;
  void nativeAdsFailedToLoad(const kit::AdError& error) override;
  void nativeAdDidClick(const kit::NativeAd& ad) override;
  void nativeAdClickUrlWillStartToJump(const std::string& url) override;
  void nativeAdClickUrlDidJumpToUrl(const std::string& url) override;
  void nativeAdClickUrlDidEndJump(const std::string& url, const kit::AdError* error) override;

 private:
  // One row per target, in the grid's order: its picture, names and road.
  struct TargetInfo;
  static std::span<const TargetInfo> targetTable();
  // The row of `target`, or null for any other number.
  static const TargetInfo* infoFor(ZRShareTarget target);

  std::shared_ptr<ZRShareViewController> self();
  // Sizes the content view and the scroll range after each layout pass: as wide as the scroll
  // view, ending 20 below the card.
  void fitContent();
  void loadHeader();
  void loadShareTargets();
  void loadNativeAd();
  void showAdView(const kit::NativeAdPtr& ad);
  void showAdPicture(const kit::NativeAdPtr& ad, const kit::ImagePtr& picture);

  // The roads of the targets.
  void onFacebook();
  void onFacebookMessenger();
  void onWhatsapp();
  void onInstagram();
  void shareToWechat(int scene);
  void shareToMessage();
  void onMail();
  void onMore();
  // Writes the JPEG for the open-in menu and opens the menu on it; an alert instead when the
  // picture could not be encoded or written, so a previous share's file is never handed on.
  void openInMenuWithJPEG(const std::filesystem::path& file, const std::string& uti, kit::Value annotation);

  std::shared_ptr<ZRPendingSave> pendingSave_;
  kit::ViewPtr topView_;
  std::shared_ptr<kit::ScrollView> scrollView_;
  kit::ViewPtr contentView_;
  kit::ViewPtr saveResultView_;
  std::shared_ptr<kit::Label> saveResultLabel_;
  std::shared_ptr<kit::Button> makeAnotherBtn_;
  kit::ViewPtr shareTargetContainerView_;
  std::vector<std::shared_ptr<ZRShareButton>> buttons_;
  std::shared_ptr<kit::ImageView> nativeADView_;
  std::vector<std::shared_ptr<kit::LayoutConstraint>> adPlaceholderHeight_;
  std::shared_ptr<kit::ImageView> adLargeImage_, adIcon_;
  std::shared_ptr<kit::Button> adInstall_;
  std::shared_ptr<kit::NativeAdManager> nativeAdManager1_;
  kit::NativeAdPtr currentCampaign_;
  kit::ViewPtr campaignView_;
  std::shared_ptr<kit::DocumentInteractionController> documentIC_;
  std::shared_ptr<kit::ShareDialog> shareDialog_;
};
