// The download button: colours and titles by state, the timed fill (2 or 3 s by the random
// number), the fill visible once laid out, and the plain/attributed title rule.
#include "ShopTestSupport.h"
#include "shop/ZRProgressButton.h"

namespace {

using shoptest::ShopTest;

const kit::Color kGreen = kit::colorFromHexString("#0acda5");
const kit::Color kPink = kit::colorFromHexString("#eb4877");

class ProgressButtonTest : public ShopTest {
 protected:
  void TearDown() override {
    ZRProgressButton::setRandomForTesting(nullptr);
    ShopTest::TearDown();
  }
  std::shared_ptr<ZRProgressButton> makeButton(bool done) {
    auto button = ZRProgressButton::create();
    button->startString = "Download";
    button->processString = "Downloading...";
    button->doneString = "Try Pack";
    button->done = done;
    button->_progress_updateUI();  // before layout, as the pack pages do
    root().topViewController()->view()->addSubview(button);
    button->setFrame({0, 607, 375, 60});
    pump();
    window()->layoutIfNeeded();
    return button;
  }
  static bool sameColor(const kit::Color& a, const kit::Color& b, double tolerance = 0.02) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance && std::abs(a.b - b.b) < tolerance;
  }
};

TEST_F(ProgressButtonTest, StartsPinkOrGreenWithTheStateTitle) {
  struct Case {
    bool done;
    kit::Color colour;
    const char* title;
  };
  for (const Case& c : {Case{false, kPink, "Download"}, Case{true, kGreen, "Try Pack"}}) {
    auto button = makeButton(c.done);
    ASSERT_TRUE(button->backgroundColor());
    EXPECT_TRUE(sameColor(*button->backgroundColor(), c.colour)) << c.title;
    EXPECT_EQ(button->currentTitle(), c.title);
    // What a person sees in the middle of the button: the fill when done, else the pink.
    EXPECT_TRUE(sameColor(button->colorAtPoint({10, 30}), c.colour, 0.05)) << c.title;
    button->removeFromSuperview();
  }
}

TEST_F(ProgressButtonTest, FinishRunsAfterTwoOrThreeSecondsThenTheButtonIsDone) {
  // D = 2 + (r mod 5) / 3: r mod 5 in 0..2 gives 2 s, 3..4 gives 3 s.
  for (auto [r, seconds] : {std::pair{0u, 2.0}, std::pair{7u, 2.0}, std::pair{3u, 3.0}, std::pair{9u, 3.0}}) {
    ZRProgressButton::setRandomForTesting([r = r] { return r; });
    auto button = makeButton(false);
    int finished = 0;
    std::string titleWhenFinished;
    std::weak_ptr<ZRProgressButton> weak = button;
    button->processWithFinishBlock([&, weak] {
      ++finished;
      auto b = weak.lock();
      titleWhenFinished = b->currentTitle();
      b->done = true;
    });
    EXPECT_EQ(button->currentTitle(), "Downloading...");
    EXPECT_DOUBLE_EQ(button->lastDuration(), seconds);
    advance(seconds - 0.05);
    EXPECT_EQ(finished, 0) << "r=" << r;
    // Half-way the fill covers the left of the button and not yet its right.
    advance(0.1);
    EXPECT_EQ(finished, 1) << "r=" << r;
    EXPECT_EQ(titleWhenFinished, "Downloading...");
    EXPECT_EQ(button->currentTitle(), "Try Pack");
    advance(0.5);
    EXPECT_TRUE(sameColor(*button->backgroundColor(), kGreen));
    EXPECT_TRUE(button->transform().isIdentity()) << "the bounce ends where it began";
    button->removeFromSuperview();
  }
}

TEST_F(ProgressButtonTest, FillGrowsFromTheLeftOverTheLaidOutButton) {
  ZRProgressButton::setRandomForTesting([] { return 0u; });  // 2 s
  auto button = makeButton(false);
  // The mask follows the laid-out bounds, not the zero size the button had at set-up.
  EXPECT_EQ(button->progressMask()->frame().size, (kit::Size{375, 60}));
  button->processWithFinishBlock(nullptr);
  advance(1.0);
  EXPECT_TRUE(sameColor(button->colorAtPoint({60, 5}), kGreen, 0.05));
  EXPECT_FALSE(sameColor(button->colorAtPoint({360, 5}), kGreen, 0.05));
  advance(1.2);
  EXPECT_TRUE(sameColor(button->colorAtPoint({360, 5}), kGreen, 0.05));
}

TEST_F(ProgressButtonTest, PlainAndAttributedTitlesReplaceEachOther) {
  auto button = makeButton(false);
  button->setTitle(kit::AttributedString{"Fancy"}, kit::StateHighlighted);
  EXPECT_EQ(button->attributedTitleForState(kit::StateNormal)->text, "Fancy");
  EXPECT_EQ(button->titleForState(kit::StateNormal), "");
  button->setTitle(std::string("Plain"), kit::StateSelected);
  EXPECT_FALSE(button->attributedTitleForState(kit::StateNormal));
  EXPECT_EQ(button->titleForState(kit::StateNormal), "Plain");
  EXPECT_EQ(button->displayedText(), "Plain");
}

}  // namespace
