// The carousel as the settings screen drives it: nine pictures, wrap-around through the
// option query, a slow leftward autoscroll, item views reused, taps selecting.
#include "ShareTestSupport.h"

using namespace kit;
using sharetest::ShareTest;

namespace {

struct Pictures : CarouselDataSource, CarouselDelegate {
  double width = 0;
  int made = 0;
  std::vector<int> selected;
  int numberOfItems(CarouselView&) override { return 9; }
  ViewPtr viewForItem(CarouselView& c, int index, ViewPtr reusing) override {
    auto v = std::dynamic_pointer_cast<ImageView>(reusing);
    if (!v) {
      made++;
      double h = c.bounds().height();
      v = std::make_shared<ImageView>();
      v->setFrame({0, 0, h * 180 / 260, h});
      v->setContentMode(ContentMode::ScaleAspectFill);
      v->setClipsToBounds(true);
    }
    v->setImage(Image::filled(18, 26, std::uint8_t(20 * index), 100, std::uint8_t(255 - 20 * index), 255));
    v->tag = index;
    return v;
  }
  std::optional<double> itemWidth(CarouselView&) override { return width; }
  double valueForOption(CarouselView&, Option o, double d) override { return o == Option::Wrap ? 1.0 : d; }
  void didSelectItem(CarouselView&, int index) override { selected.push_back(index); }
};

}  // namespace

TEST_F(ShareTest, CarouselOfTheSettingsScreenWrapsScrollsReusesAndSelects) {
  const double W = 375;
  auto src = std::make_shared<Pictures>();
  src->width = W * 0.4 * 180 / 260 + 2;
  auto c = std::make_shared<CarouselView>();
  c->setFrame({0, 100, W, W * 0.4});
  c->dataSource = src;
  c->delegate = src;
  window->addSubview(c);
  c->setAutoscroll(-0.2);
  window->layoutIfNeeded();
  EXPECT_TRUE(c->wraps());
  // Wrapped: items 8 and 7 stand left of item 0 from the start.
  auto shown = c->visibleItemViews();
  EXPECT_TRUE(shown.count(8) && shown.count(0) && shown.count(1));
  screenshot("carousel");

  // -0.2 items a second: after 5 s the row moved one item to the right, past the first item.
  Automation::advance(5.0);
  EXPECT_NEAR(c->scrollOffset(), 8.0, 0.05);
  EXPECT_EQ(c->currentItemIndex(), 8);
  // A full turn comes back to where it started, with few item views made.
  Automation::advance(45.0);
  EXPECT_NEAR(c->scrollOffset(), 8.0, 0.1);
  EXPECT_LE(src->made, int(W / src->width) + 4);

  // A tap selects the item under the finger.
  c->setAutoscroll(0);
  c->setScrollOffset(4);
  window->layoutIfNeeded();
  Automation::tapAt({W / 2, 100 + W * 0.2});
  Automation::tapAt({W / 2 + src->width, 100 + W * 0.2});
  EXPECT_EQ(src->selected, (std::vector<int>{4, 5}));
}
