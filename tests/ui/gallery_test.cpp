// Renders screens of widgets to ui-gallery.png, ui-gallery-alert.png and ui-gallery-lists.png
// (in the test's working folder, the build folder) so a reviewer can see what the view layer draws.
#include "UiTestSupport.h"

#include <filesystem>

using namespace kit;
using uitest::rgb;
using uitest::UiTest;

class UiGallery : public UiTest {};

TEST_F(UiGallery, WidgetsRenderToPNG) {
  auto root = View::create({0, 0, 375, 667});
  root->setBackgroundColor(colorFromHexString("#eeeeee"));
  window->addSubview(root);

  auto bar = std::make_shared<NavigationBar>();
  auto item = std::make_shared<NavigationItem>("Gallery");
  auto back = Button::create(Button::Type::System);
  back->setTitle("Back");
  back->setFrame({0, 0, 50, 40});
  // A negative fixed space is placed before the custom back button.
  item->setLeftBarButtonItems({BarButtonItem::fixedSpace(-11), BarButtonItem::withCustomView(back)});
  item->setRightBarButtonItem(BarButtonItem::withTitle("Share"));
  bar->pushNavigationItem(item);
  root->addSubview(bar);
  bar->makeConstraints([&](ConstraintMaker& make) {
    make.left().top().right().equalTo(root);
    // The height is high priority rather than required, so a conflicting required constraint can
    // still win.
    make.height().equalTo(44).priorityHigh();
  });

  auto title = Label::create("Labels, buttons and controls");
  title->setFont(Font::boldSystemFont(18));
  title->setTextColor(colorFromHexString("#5b5b5b"));
  title->setShadowColor(rgb(1, 1, 1));
  title->setShadowOffset({0, 1});
  root->addSubview(title);
  title->makeConstraints([&](ConstraintMaker& make) {
    make.top().equalTo(bar->bottom()).offset(12);
    make.centerX().equalTo(root);
  });

  auto pink = Button::create();
  pink->setTitle("Make another");
  pink->titleLabel()->setFont(Font::systemFont(16));
  // The background is a solid image of exactly the button size; a corner radius of 19, half the
  // 38-point height, rounds the ends fully.
  pink->setBackgroundImage(imageWithColor(colorFromHexString("#f4768b"), {145, 38}));
  pink->layer().setCornerRadius(19);
  // Clipping to bounds cuts the background image to the rounded corners.
  pink->setClipsToBounds(true);
  root->addSubview(pink);
  pink->makeConstraints([&](ConstraintMaker& make) {
    make.top().equalTo(title->bottom()).offset(12);
    make.centerX().equalTo(root);
    make.size().equalTo(Size{145, 38});
  });

  auto sys = Button::create(Button::Type::System);
  sys->setTitle("System button");
  root->addSubview(sys);
  sys->makeConstraints([&](ConstraintMaker& make) {
    make.top().equalTo(pink->bottom()).offset(8);
    make.centerX().equalTo(root);
  });

  auto slider = std::make_shared<Slider>();
  slider->setTintColor(colorFromHexString("#f66481"));
  slider->setValue(0.35);
  root->addSubview(slider);
  slider->makeConstraints([&](ConstraintMaker& make) {
    make.top().equalTo(sys->bottom()).offset(10);
    make.centerX().equalTo(root);
    // 0.8 of the 375-point root gives 300, which also satisfies the high-priority cap of 320
    // below.
    make.width().equalTo(root->width()).multipliedBy(0.8);
    make.width().lessThanOrEqualTo(320).priorityHigh();
  });

  auto on = std::make_shared<Switch>();
  on->onTintColor = colorFromHexString("#f66481");
  on->setOn(true);
  // Switches get a zero size here, with only their origin chosen.
  on->setFrame({40, 250, 0, 0});
  root->addSubview(on);
  auto off = std::make_shared<Switch>();
  off->setFrame({110, 250, 0, 0});
  root->addSubview(off);
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::Gray);
  spinner->setCenter({210, 265});
  spinner->startAnimating();
  root->addSubview(spinner);
  auto progress = std::make_shared<ProgressView>();
  progress->setFrame({240, 264, 100, 2});
  progress->setProgress(0.6);
  progress->progressTintColor = colorFromHexString("#e77386");
  root->addSubview(progress);

  auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"Filters", "Collages"});
  seg->setSelectedSegmentIndex(0);
  seg->setTintColor(colorFromHexString("#f66481"));
  // x 87.5 is (375 - 200) / 2, centring the 200-point control.
  seg->setFrame({87.5, 295, 200, 29});
  root->addSubview(seg);

  // Cards: corner radius, border, rotation, a circular shape mask and a gradient.
  auto card = View::create({20, 340, 100, 70});
  card->setBackgroundColor(colorFromHexString("#f66481"));
  card->layer().setCornerRadius(12);
  card->layer().setBorderWidth(3);
  card->layer().setBorderColor(rgb(1, 1, 1));
  root->addSubview(card);
  auto turned = View::create({140, 345, 90, 60});
  turned->setBackgroundColor(colorFromHexString("#5c5c5c"));
  // The angle is in radians.
  turned->setTransform(AffineTransform::rotation(0.3));
  root->addSubview(turned);
  auto round = View::create({255, 335, 80, 80});
  auto grad = GradientLayer::create();
  grad->setFrame({0, 0, 80, 80});
  grad->colors = {colorFromHexString("#f4768b"), colorFromHexString("#5b5080")};
  // The gradient is a sublayer filling the full 80 by 80 square.
  round->layer().addSublayer(grad);
  auto circle = ShapeLayer::create();
  circle->path = Path::oval({0, 0, 80, 80});
  // The oval mask cuts the square and its gradient down to a circle.
  round->layer().setMask(circle);
  root->addSubview(round);

  // A strip of cells and a blur over it.
  struct Cell : CollectionViewCell {
    Cell() {
      contentView()->layer().setCornerRadius(6);
      label = Label::create();
      label->setFont(Font::systemFont(11));
      label->setTextAlignment(TextAlignment::Center);
      contentView()->addSubview(label);
    }
    void layoutSubviews() override {
      // The base layout runs first so the content view is sized before the label is placed.
      CollectionViewCell::layoutSubviews();
      // The label sits at y 60 to 80, the bottom of the 80-point item set on the layout.
      label->setFrame({0, 60, bounds().width(), 20});
    }
    std::shared_ptr<Label> label;
  };
  struct Source : CollectionViewDataSource {
    int numberOfItems(CollectionView&, int) override { return 12; }
    CollectionViewCellPtr cellForItem(CollectionView& cv, const IndexPath& ip) override {
      // The cast is only valid because "Cell" is registered with this Cell type before the data
      // source is used.
      auto c = std::static_pointer_cast<Cell>(cv.dequeueReusableCell("Cell", ip));
      // h runs from 0 to 11/12; item 6 gives h = 0.5 and the colour (0.65, 0.65, 0.6).
      double h = ip.item / 12.0;
      c->contentView()->setBackgroundColor(rgb(0.9 - 0.5 * h, 0.5 + 0.3 * h, 0.6));
      // Items are numbered from one for display, "Look 1" to "Look 12".
      c->label->setText("Look " + std::to_string(ip.item + 1));
      return c;
    }
  };
  auto layout = std::make_shared<FlowLayout>();
  layout->scrollDirection = FlowLayout::ScrollDirection::Horizontal;
  layout->itemSize = {55, 80};
  layout->sectionInset = {0, 20, 0, 20};
  auto cv = std::make_shared<CollectionView>(layout);
  auto source = std::make_shared<Source>();
  cv->registerCellClass<Cell>("Cell");
  cv->dataSource = source;
  // A 95-point strip holds 80-point items laid out horizontally.
  cv->setFrame({0, 430, 375, 95});
  cv->setBackgroundColor(rgb(1, 1, 1));
  root->addSubview(cv);
  // The blur covers the right 125 points of the strip.
  auto blur = std::make_shared<VisualEffectView>(VisualEffectView::BlurStyle::Light);
  blur->setFrame({250, 430, 125, 95});
  root->addSubview(blur);

  auto toolbar = std::make_shared<Toolbar>();
  auto shot = Button::create(Button::Type::System);
  shot->setTitle("Shutter");
  shot->sizeToFit();
  // Two flexible spaces on either side centre the shutter button between the two titled items.
  toolbar->setItems({BarButtonItem::withTitle("Album"), BarButtonItem::flexibleSpace(),
                     BarButtonItem::withCustomView(shot), BarButtonItem::flexibleSpace(),
                     BarButtonItem::withTitle("Shop")});
  toolbar->setFrame({0, 540, 375, 44});
  root->addSubview(toolbar);

  auto wrap =
      Label::create("Multi-line text wraps within its width and ends with an ellipsis when it runs out of lines.");
  // Two lines at most; the long text is cut with an ellipsis.
  wrap->setNumberOfLines(2);
  wrap->setFont(Font::systemFont(13));
  wrap->setFrame({20, 595, 335, 40});
  root->addSubview(wrap);

  ImagePtr img = Automation::screenshot();
  ASSERT_TRUE(img);
  // 750 by 1334 pixels is the 375 by 667 point screen at scale 2.
  EXPECT_EQ(img->width(), 750);
  EXPECT_EQ(img->height(), 1334);
  auto path = std::filesystem::current_path() / "ui-gallery.png";
  ASSERT_TRUE(img->writePNG(path));
  std::printf("gallery: %s\n", path.c_str());
  // Layout came out as constrained.
  EXPECT_NEAR(slider->frame().width(), 300, 1e-6);
  EXPECT_EQ(pink->frame().size, Size(145, 38));
  // The same screen under a one-button alert; its button dismisses it.
  AlertView::show("Saved", "The picture is in the album.", "OK");
  auto alertPath = std::filesystem::current_path() / "ui-gallery-alert.png";
  ASSERT_TRUE(Automation::screenshotPNG(alertPath));
  std::printf("gallery: %s\n", alertPath.c_str());
  Automation::tap(Automation::findByText("OK"));
  // Tapping the alert's only button removes it, so its message is no longer found.
  EXPECT_FALSE(Automation::findByText("The picture is in the album."));
}

TEST_F(UiGallery, ListsRenderToPNG) {
  // Seven titled rows, each 50 points tall; rows 1 and 2 carry switches.
  struct Rows : TableViewDataSource, TableViewDelegate {
    std::vector<std::string> titles{
        "Shop", "Save the original photo", "Add the watermark", "Feedback", "Rate us", "Invite friends", "About"};
    int numberOfRows(TableView&, int) override { return static_cast<int>(titles.size()); }
    TableViewCellPtr cellForRow(TableView& tv, const IndexPath& ip) override {
      auto c = tv.dequeueReusableCellForRow("cell", ip);
      c->textLabel()->setText(titles[ip.row()]);
      c->textLabel()->setFont(Font::systemFont(14));
      c->textLabel()->setTextColor(colorFromHexString("#5c5c5c"));
      if (ip.row() == 1 || ip.row() == 2) {
        auto sw = std::make_shared<Switch>();
        sw->onTintColor = colorFromHexString("#f66481");
        // Only row 2 starts switched on.
        sw->setOn(ip.row() == 2);
        c->setAccessoryView(sw);
      } else {
        // Cells are reused, so rows without a switch clear any accessory left from an earlier row.
        c->setAccessoryView(nullptr);
      }
      return c;
    }
    std::optional<double> heightForRow(TableView&, const IndexPath&) override { return 50.0; }
  };
  auto vc = std::make_shared<ViewController>();
  vc->view()->setBackgroundColor(colorFromHexString("#eeeeee"));
  // The view controller is wrapped in a navigation controller, which becomes the window's root.
  auto nav = std::make_shared<NavigationController>(vc);
  window->setRootViewController(nav);
  auto bar = std::make_shared<NavigationBar>();
  bar->pushNavigationItem(std::make_shared<NavigationItem>("Settings"));
  vc->view()->addSubview(bar);
  bar->makeConstraints([&](ConstraintMaker& make) {
    make.left().top().right().equalTo(vc->view());
    make.height().equalTo(44).priorityHigh();
  });
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<TableView>();
  table->registerCellClassForRows<TableViewCell>("cell");
  table->tableDataSource = rows;
  table->tableDelegate = rows;
  table->setTableFooterView(View::create({0, 0, 375, 1}));
  vc->view()->addSubview(table);
  table->makeConstraints([&](ConstraintMaker& make) {
    // The table starts 120 points below the bar and runs to the bottom of the view.
    make.top().equalTo(bar->bottom()).offset(120);
    make.left().right().bottom().equalTo(vc->view());
  });
  auto path = std::filesystem::current_path() / "ui-gallery-lists.png";
  ASSERT_TRUE(Automation::screenshotPNG(path));
  std::printf("gallery: %s\n", path.c_str());
  // The table spans 667 - 44 - 120 = 503 points, enough for all 7 rows of 50, so every row is
  // visible.
  EXPECT_EQ(table->visibleCells().size(), 7u);
  // Only the two rows given switches contribute one.
  EXPECT_EQ(Automation::findByClass("Switch").size(), 2u);
}
