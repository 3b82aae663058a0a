// "widgets": the shared pieces on one screen (top bar with its buttons, an evenly spaced
// bottom row, a thumbnail strip on the list data source, the busy indicator and the album
// write), for flows/widgets.flow.
#include <string>

#include <kit/Dispatch.h>
#include <kit/UI.h>

#include "Services/AppTheme.h"
#include "Services/ZRTopBarButton.h"
#include "Services/ZRViewController.h"
#include "TestScreens.h"
#include "views/ArrayDataSource.h"
#include "views/NolvaProgressIndicator.h"
#include "views/ZRCreator.h"
#include "views/ZRDistributeSubView.h"

namespace {

// Height of the white bottom bar pinned to the root's bottom edge; the three round buttons are
// centred vertically inside it.
constexpr double kBottomBarHeight = 100;
// Width and height of each round row button; the corner radius is half of it, 30, so the 60 x 60
// square draws as a circle.
constexpr double kRowButtonSide = 60;

// One cell's data in the swatch strip: index goes into the cell identifier "cell:N" and the
// "picked N" status text, color fills the cell's content view.
struct Swatch {
  int index;
  kit::Color color;
};

// A page pushed above the host screen, left through its own back button.
class WidgetsDetailScreen : public ZRViewController {
 public:
  // Adds a "Detail" top bar whose left item is a back button with identifier "back"; a tap pops
  // this page, animated, only while the page is alive and inside a navigation controller.
  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    auto item = ZRAddTopBar(view(), "Detail");
    auto back = ZRTopBarButton::backBtn();
    back->accessibilityIdentifier = "back";
    // The button's handler holds only a weak reference, so the button, which lives in this page's
    // view, does not keep the page alive.
    std::weak_ptr<kit::Responder> weak = weak_from_this();
    back->touchUpInside([weak] {
      // The cast to kit::ViewController reaches navigationController(); a null result, once the
      // page is gone, makes the tap do nothing.
      auto self = std::dynamic_pointer_cast<kit::ViewController>(weak.lock());
      if (self && self->navigationController()) self->navigationController()->popViewController(true);
    });
    ZR_setLeftBarButtonItem(*item, kit::BarButtonItem::withCustomView(back));
  }
};

// Registered as "widgets" at the end of the file. Every tap reports into the status label, which
// flows find by the identifier "status"; the data source and delegate live as members so they last
// as long as the screen.
class WidgetsHostScreen : public ZRViewController {
 public:
  // Builds everything in one pass, top to bottom: top bar, status label at 80, swatch strip at
  // 140, busy and save buttons at 280, and the bottom bar, all constrained to the root view.
  void viewDidLoad() override {
    ZRViewController::viewDidLoad();
    auto root = view();
    std::weak_ptr<kit::Responder> weak = weak_from_this();
    // Every handler captures this lambda rather than the screen, so it gets a strong pointer only
    // while the tap runs and does nothing once the screen is gone.
    auto self = [weak] { return std::dynamic_pointer_cast<WidgetsHostScreen>(weak.lock()); };

    // Top bar: share (save and share) on the right, "next" pushes a page.
    auto item = ZRAddTopBar(root, "Widgets");
    // The block styles the button as it is built: a "next" title tinted with the app colour.
    auto next = ZRTopBarButton::createButtonWithBlock([](ZRTopBarButton& b) {
      b.setTitle("next");
      b.setTitleColor(AppTheme::appColor());
    });
    // Each tap builds a new WidgetsDetailScreen and pushes it animated.
    next->touchUpInside([self] {
      if (auto s = self()) s->navigationController()->pushViewController(std::make_shared<WidgetsDetailScreen>(), true);
    });
    ZR_setLeftBarButtonItem(*item, kit::BarButtonItem::withCustomView(next));
    auto share = ZRTopBarButton::shareBtn();
    share->accessibilityIdentifier = "share";
    share->touchUpInside([self] {
      // Hands the shared save-and-share path a plain 40 x 30 picture made in code, so no file is
      // needed.
      if (auto s = self()) s->saveAndShareImage(kit::Image::filled(40, 30, 246, 100, 129));
    });
    ZR_setRightBarButtonItem(*item, kit::BarButtonItem::withCustomView(share));

    // What was tapped last.
    status_ = kit::Label::create("ready");
    status_->accessibilityIdentifier = "status";
    status_->setTextColor(AppTheme::subTitleColor());
    status_->setTextAlignment(kit::TextAlignment::Center);
    root->addSubview(status_);
    // Full width, 80 points below the root's top and 30 tall; the strip below starts at 140,
    // leaving a 30-point gap.
    status_->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().right().equalTo(root);
      make.top().equalTo(root->top()).offset(80);
      make.height().equalTo(30);
    });

    // A strip of swatches driven by the list data source and delegate.
    auto swatches = std::make_shared<std::vector<std::shared_ptr<Swatch>>>();
    // One hex colour per swatch; the loop bound of 5 must match this array's length.
    const char* colours[] = {"#f66481", "#e77386", "#5c5c5c", "#57c6fb", "#1ca07b"};
    for (int i = 0; i < 5; ++i)
      swatches->push_back(std::make_shared<Swatch>(Swatch{i, kit::colorFromHexString(colours[i])}));
    // The source configures "SwatchCell" cells, the same reuse identifier the strip registers
    // below, giving each its swatch colour and an identifier such as "cell:2" for index 2.
    source_ = std::make_shared<ArrayDataSource<Swatch>>(
        swatches, "SwatchCell", [](kit::CollectionViewCell& cell, const std::shared_ptr<Swatch>& s) {
          cell.contentView()->setBackgroundColor(s->color);
          cell.accessibilityIdentifier = "cell:" + std::to_string(s->index);
        });
    // Selecting a cell passes its swatch back; index 2 sets the status to "picked 2".
    delegate_ = std::make_shared<ArrayDataDelegate<Swatch>>(
        source_, [self](const std::shared_ptr<Swatch>& s, kit::CollectionViewCell*) {
          if (auto me = self()) me->status_->setText("picked " + std::to_string(s->index));
        });
    delegate_->autoUnselectedCell = true;
    // Built with the cell class and the reuse identifier "SwatchCell", which must match the name
    // given to the data source.
    auto strip = ZRCreator::horizontalCollectionViewWithCellClass<kit::CollectionViewCell>("SwatchCell");
    // The strip takes the base interfaces; source_ and delegate_ still hold their own shared
    // ownership on the screen.
    strip->dataSource = std::static_pointer_cast<kit::CollectionViewDataSource>(source_);
    strip->delegate = std::static_pointer_cast<kit::CollectionViewDelegate>(delegate_);
    strip->setBackgroundColor(kit::Color::white());
    root->addSubview(strip);
    strip->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().right().equalTo(root);
      make.top().equalTo(root->top()).offset(140);
      make.height().equalTo(AppTheme::filterHeight());
    });

    // The bottom bar: three evenly spaced buttons.
    auto bar = kit::View::create();
    bar->setBackgroundColor(kit::Color::white());
    root->addSubview(bar);
    bar->makeConstraints([&](kit::ConstraintMaker& make) {
      make.left().right().bottom().equalTo(root);
      make.height().equalTo(kBottomBarHeight);
    });
    // Collects the buttons so they can be spaced across the bar once all three are added and
    // sized.
    std::vector<kit::ViewPtr> row;
    for (const char* name : {"one", "two", "three"}) {
      auto button = kit::Button::create();
      button->setTitle(name);
      button->setTitleColor(kit::Color::white());
      button->setBackgroundColor(AppTheme::appColor());
      button->layer().setCornerRadius(kRowButtonSide / 2);
      // Copied into a std::string the handler captures by value, to build "tapped two" and the
      // like at tap time.
      const std::string text = name;
      button->touchUpInside([self, text] {
        if (auto s = self()) s->status_->setText("tapped " + text);
      });
      bar->addSubview(button);
      // Only size and vertical centre are set here; the horizontal place comes from the even
      // spacing after the loop.
      button->makeConstraints([&](kit::ConstraintMaker& make) {
        make.size().equalTo(kit::Size{kRowButtonSide, kRowButtonSide});
        make.centerY().equalTo(bar);
      });
      row.push_back(button);
    }
    // Called once, after the loop, so it sees all three buttons as subviews of the bar.
    distributeSpacingHorizontallyWith(bar, row);

    // Busy for two seconds; the album write reports into the status line.
    auto busy = kit::Button::create();
    busy->setTitle("busy");
    busy->setTitleColor(AppTheme::appColor());
    // Starts the shared progress indicator and schedules its stop two seconds later on the main
    // queue; each tap schedules its own stop.
    busy->touchUpInside([self] {
      NolvaProgressIndicator::start();
      kit::afterOnMain(2, [] { NolvaProgressIndicator::stop(); });
      if (auto s = self()) s->status_->setText("working");
    });
    auto save = kit::Button::create();
    save->setTitle("save");
    save->setTitleColor(AppTheme::appColor());
    // Writes a plain 64 x 48 picture to the album; the callback sets "saved" or "save failed: "
    // followed by the error text.
    save->touchUpInside([self] {
      auto s = self();
      if (!s) return;
      s->saveImage(kit::Image::filled(64, 48, 28, 160, 123), [self](bool ok, const std::string& error) {
        // Checks the screen again, since it may be gone by the time the album write reports.
        if (auto me = self()) me->status_->setText(ok ? "saved" : "save failed: " + error);
      });
    });
    for (auto& b : {busy, save}) root->addSubview(b);
    // Each button is 100 wide with its centre 60 from the root's centre, so busy spans -110..-10
    // and save 10..110, leaving a 20-point gap in the middle.
    busy->makeConstraints([&](kit::ConstraintMaker& make) {
      make.centerX().equalTo(root->centerX()).offset(-60);
      make.top().equalTo(root->top()).offset(280);
      make.size().equalTo(kit::Size{100, 44});
    });
    save->makeConstraints([&](kit::ConstraintMaker& make) {
      make.centerX().equalTo(root->centerX()).offset(60);
      make.top().equalTo(root->top()).offset(280);
      make.size().equalTo(kit::Size{100, 44});
    });
  }

 private:
  // The one place every handler on this screen writes what was tapped last.
  std::shared_ptr<kit::Label> status_;
  std::shared_ptr<ArrayDataSource<Swatch>> source_;
  std::shared_ptr<ArrayDataDelegate<Swatch>> delegate_;
};

}  // namespace

ZR_REGISTER_TEST_SCREEN("widgets", [] { return std::make_shared<WidgetsHostScreen>(); });
