/*
 * Renders view trees into pictures and checks single pixels against expected colours, mostly
 * through the fixture's white 200 x 200 stage. Snapshots are usually taken at scale 2, while the
 * probe coordinates passed to pixelAt follow the views' point geometry. The tests cover
 * backgrounds, borders, transforms, clipping, masks, text and fonts, content modes, cached picture
 * forms, and bitmap drawing with encoding. The mask test compares a view redrawn frame after frame
 * byte for byte with a freshly built twin.
 */
#include "UiTestSupport.h"

using namespace kit;
using uitest::near;
using uitest::pixelAt;
using uitest::rgb;
using uitest::UiTest;

class UiRender : public UiTest {
 protected:
  // A white 200 x 200 stage on the window.
  ViewPtr stage() {
    auto s = View::create({0, 0, 200, 200});
    s->setBackgroundColor(rgb(1, 1, 1));
    window->addSubview(s);
    return s;
  }
};

// Expected opaque RGBA byte values used by several tests.
const std::vector<int> kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};

TEST_F(UiRender, BackgroundCornerRadiusBorderAndAlpha) {
  auto s = stage();
  auto card = View::create({50, 50, 100, 100});
  card->setBackgroundColor(rgb(1, 0, 0));
  card->layer().setCornerRadius(20);
  card->layer().setBorderWidth(4);
  card->layer().setBorderColor(rgb(0, 0, 1));
  s->addSubview(card);
  auto half = View::create({10, 170, 20, 20});
  half->setBackgroundColor(rgb(0, 0, 0));
  half->setAlpha(0.5);
  s->addSubview(half);
  // At scale 2 the 200-point stage becomes 400 pixels wide.
  auto img = s->snapshot(2);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width(), 400);
  EXPECT_TRUE(near(pixelAt(img, 100, 100), kRed));
  // Point (51, 51) lies inside the card's frame but outside the arc of its 20-point corner.
  EXPECT_TRUE(near(pixelAt(img, 51, 51), kWhite)) << "the rounded corner leaves the stage showing";
  // x 51 is one point into the card, inside the 4-point border, at mid-height where the edge is
  // straight.
  EXPECT_TRUE(near(pixelAt(img, 51, 100), kBlue)) << "border on the straight edge";
  // Black at half alpha over white comes out near 128 grey, so a tolerance of 4 is allowed.
  EXPECT_TRUE(near(pixelAt(img, 20, 180), {128, 128, 128, 255}, 4));
  half->setHidden(true);
  EXPECT_TRUE(near(pixelAt(s->snapshot(2), 20, 180), kWhite));
}

TEST_F(UiRender, TransformsRotateTranslateAndScaleAboutTheCentre) {
  auto s = stage();
  auto bar = View::create({50, 90, 100, 20});
  bar->setBackgroundColor(rgb(1, 0, 0));
  s->addSubview(bar);
  EXPECT_TRUE(near(pixelAt(s->snapshot(2), 60, 100), kRed));
  // Rotating a quarter turn about the centre (100, 100) turns the 100 x 20 bar into a vertical bar
  // covering x 90 to 110 and y 50 to 150.
  bar->setTransform(AffineTransform::rotation(M_PI / 2));
  auto img = s->snapshot(2);
  EXPECT_TRUE(near(pixelAt(img, 100, 60), kRed)) << "now vertical";
  EXPECT_TRUE(near(pixelAt(img, 60, 100), kWhite));
  EXPECT_EQ(bar->center(), (Point{100, 100}));
  // The bar's centre moves down 50 and its size halves to 50 x 10, so it covers x 75 to 125 at y
  // 150. That leaves x 60 white.
  bar->setTransform(AffineTransform::translation(0, 50).scaled(0.5, 0.5));
  img = s->snapshot(2);
  EXPECT_TRUE(near(pixelAt(img, 100, 150), kRed));
  EXPECT_TRUE(near(pixelAt(img, 60, 150), kWhite)) << "half as wide";
  // Frame of a transformed view is its bounding box.
  EXPECT_NEAR(bar->frame().width(), 50, 1e-9);
}

TEST_F(UiRender, ClippingAndHiddenSubviews) {
  auto s = stage();
  auto box = View::create({0, 0, 50, 50});
  s->addSubview(box);
  auto child = View::create({40, 40, 50, 50});
  child->setBackgroundColor(rgb(0, 0, 1));
  box->addSubview(child);
  // Unclipped, the child covers 40 to 90 inside box, so point 80 is blue.
  EXPECT_TRUE(near(pixelAt(s->snapshot(2), 80, 80), kBlue));
  box->setClipsToBounds(true);
  auto img = s->snapshot(2);
  // Once box clips to its 50-point bounds, only the child's part below 50 remains.
  EXPECT_TRUE(near(pixelAt(img, 80, 80), kWhite));
  EXPECT_TRUE(near(pixelAt(img, 45, 45), kBlue));
}

TEST_F(UiRender, ImageAlphaMaskAndShapeMaskNotClippedToItsFrame) {
  auto s = stage();
  auto v = View::create({0, 0, 100, 100});
  v->setBackgroundColor(rgb(1, 0, 0));
  s->addSubview(v);
  // Mask picture: left half opaque, right half transparent.
  std::vector<std::uint8_t> px(100 * 100 * 4, 0);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 50; ++x) px[(y * 100 + x) * 4 + 3] = 255;
  auto maskLayer = Layer::create();
  maskLayer->setFrame({0, 0, 100, 100});
  maskLayer->setContents(Image::create(100, 100, px));
  v->layer().setMask(maskLayer);
  auto img = s->snapshot(2);
  EXPECT_TRUE(near(pixelAt(img, 25, 50), kRed));
  EXPECT_TRUE(near(pixelAt(img, 75, 50), kWhite));
  // A shape layer of a tiny frame whose path covers the whole view: all of it shows.
  auto shape = ShapeLayer::create();
  shape->setFrame({0, 0, 10, 10});
  shape->path = Path::rect({0, 0, 100, 100});
  v->layer().setMask(shape);
  img = s->snapshot(2);
  EXPECT_TRUE(near(pixelAt(img, 75, 75), kRed));
  // A circle path: the corner is masked away.
  shape->path = Path::oval({0, 0, 100, 100});
  img = s->snapshot(2);
  // (3, 3) lies outside the oval inscribed in the 100 x 100 square.
  EXPECT_TRUE(near(pixelAt(img, 3, 3), kWhite));
  EXPECT_TRUE(near(pixelAt(img, 50, 50), kRed));
}

// A masked view drawn frame after frame keeps its drawn mask between frames; every frame must
// still equal a twin drawn for the first time in the same state, whatever changed in between.
TEST_F(UiRender, MaskedLayerFramesMatchAFreshDrawingAfterEachChange) {
  auto s = stage();
  // Builds a 60 x 45 picture whose alpha varies with position and phase, with colour at half the
  // alpha. Its size differs from the 120 x 90 mask frame, so the contents are scaled and gravity
  // changes the result.
  auto pattern = [](int phase) {
    const int w = 60, h = 45;
    std::vector<std::uint8_t> px(w * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        auto a = static_cast<std::uint8_t>((x * 7 + y * 3 + phase * 90) % 256);
        std::uint8_t* p = &px[(y * w + x) * 4];
        p[0] = p[1] = p[2] = a / 2;
        p[3] = a;
      }
    return Image::create(w, h, px);
  };
  auto clipHost = View::create({0, 0, 200, 200});
  s->addSubview(clipHost);
  struct Masked {
    ViewPtr view;
    LayerPtr mask;
  };
  // Uses fractional positions and a child view so that rounding and sublayers both reach the
  // masked drawing.
  auto build = [&] {
    auto v = View::create({20.5, 30.25, 120, 90});
    v->setBackgroundColor(rgb(1, 0, 0));
    auto inner = View::create({10, 10, 40, 40});
    inner->setBackgroundColor(rgb(0, 0, 1));
    v->addSubview(inner);
    auto mask = Layer::create();
    mask->setFrame({0, 0, 120, 90});
    mask->setContents(pattern(0));
    v->layer().setMask(mask);
    clipHost->addSubview(v);
    return Masked{v, mask};
  };
  using Change = std::function<void(Masked&)>;
  // The changes build on each other. The kept view gets change i on step i, and the twin replays
  // changes 0 through i so both end in the same state.
  const std::vector<std::pair<std::string, Change>> changes{
      {"nothing", [](Masked&) {}},
      {"the mask's picture", [&](Masked& m) { m.mask->setContents(pattern(1)); }},
      {"the mask's frame",
       [](Masked& m) {
         m.mask->setFrame({10, 5, 100, 80});
       }},
      {"the mask's opacity", [](Masked& m) { m.mask->setOpacity(0.5); }},
      {"the mask's transform", [](Masked& m) { m.mask->setTransform(AffineTransform::rotation(0.2)); }},
      {"the mask's gravity", [](Masked& m) { m.mask->contentsGravity = ContentMode::ScaleAspectFit; }},
      {"the view's position",
       [](Masked& m) {
         m.view->setFrame({25.75, 33, 120, 90});
       }},
      {"the view's size",
       [](Masked& m) {
         m.view->setFrame({25.75, 33, 100, 110});
       }},
      {"the view's transform", [](Masked& m) { m.view->setTransform(AffineTransform::scale(1.2, 0.9)); }},
      {"the view's alpha", [](Masked& m) { m.view->setAlpha(0.7); }},
      {"a clip around it",
       [&](Masked&) {
         clipHost->setFrame({0, 0, 90, 200});
         clipHost->setClipsToBounds(true);
       }},
      {"nothing again", [](Masked&) {}},
  };
  Masked kept = build();
  // A first draw before the loop leaves the kept view with a drawn mask to reuse.
  s->snapshot(1);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    changes[i].second(kept);
    auto frame = s->snapshot(1);
    // The kept view is hidden while the twin is drawn, so the fresh picture holds only the twin.
    // The twin is removed and the kept view shown again before the next step.
    kept.view->setHidden(true);
    Masked twin = build();
    for (std::size_t j = 0; j <= i; ++j) changes[j].second(twin);
    auto fresh = s->snapshot(1);
    twin.view->removeFromSuperview();
    kept.view->setHidden(false);
    ASSERT_TRUE(frame && fresh);
    // Compares every byte, so any drift from reusing the mask fails with the name of the change.
    EXPECT_TRUE(frame->data() == fresh->data()) << "after a change of " << changes[i].first;
  }
}

TEST_F(UiRender, TextIsDrawnAndAlignedAndShrinks) {
  auto s = stage();
  auto label = Label::create("Zorvi");
  label->setFrame({0, 0, 200, 40});
  label->setTextColor(rgb(0, 0, 0));
  label->setTextAlignment(TextAlignment::Right);
  s->addSubview(label);
  auto img = s->snapshot(2);
  // Counts samples taken every half point over the label's 40-point height between x0 and x1 whose
  // red byte is under 128.
  auto darkIn = [&](double x0, double x1) {
    int dark = 0;
    for (double x = x0; x < x1; x += 0.5)
      for (double y = 0; y < 40; y += 0.5)
        if (pixelAt(img, x, y)[0] < 128) dark++;
    return dark;
  };
  EXPECT_GT(darkIn(120, 200), 20) << "right-aligned text sits on the right";
  EXPECT_EQ(darkIn(0, 100), 0);
  // Shrink to fit: a long text in a narrow label draws smaller.
  auto narrow = Label::create("A rather long line of text");
  narrow->setFont(Font::systemFont(20));
  narrow->setFrame({0, 50, 100, 30});
  // With a minimum scale of 0.3, the 20-point font may shrink, but not below 6.
  narrow->adjustsFontSizeToFitWidth = true;
  narrow->minimumScaleFactor = 0.3;
  s->addSubview(narrow);
  s->layoutIfNeeded();
  EXPECT_LT(narrow->fittedFontSize(), 20);
  EXPECT_GE(narrow->fittedFontSize(), 6);
  // Fonts: the bundled name maps to an installed family; unknown names are unavailable.
  EXPECT_TRUE(Font::fontWithName("lum", 22));
  EXPECT_FALSE(Font::fontWithName("No Such Font", 22));
  EXPECT_FALSE(Font::familyNames().empty());
}

// The tips' font: the bundle's "lum" draws the icon that the brightness tip starts with, and
// its text in the monospaced family that stands in for it.
TEST_F(UiRender, TheTipFontDrawsItsIconAndItsText) {
  const std::string brightnessTip = "\xEE\xA0\x80 Lum:   25";  // U+E800, then the text
  TextStyle style;
  style.font = Font::fontWithName("lum", 22);
  ASSERT_TRUE(style.font);
  // Every character of the tip string must have a glyph in this font.
  EXPECT_EQ(missingGlyphCount(brightnessTip, style), 0);
  // Equal widths for narrow and wide letters show that the text is drawn in a fixed-width family.
  EXPECT_EQ(measureText("iiii", style).width, measureText("MMMM", style).width);
  EXPECT_EQ(missingGlyphCount("\xEE\xA0\x81", style), 1);  // U+E801: no font has it
}

TEST_F(UiRender, ContentModesPlaceThePicture) {
  // 20 x 10 picture: left half red, right half blue.
  std::vector<std::uint8_t> px(20 * 10 * 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      auto* p = &px[(y * 20 + x) * 4];
      p[0] = x < 10 ? 255 : 0;
      p[2] = x < 10 ? 0 : 255;
      p[3] = 255;
    }
  auto pic = Image::create(20, 10, px);
  struct Case {
    ContentMode mode;
    Point probe;
    // AspectFit scales the picture to 100 x 50 at y 25 to 75, leaving white above. AspectFill
    // scales it to 200 x 100 at x -50 to 150, so x 5 and x 95 hit the red and blue halves. Center
    // puts it at x 40 to 60, y 45 to 55.
    std::vector<int> expected;
  } cases[] = {
      {ContentMode::ScaleAspectFit, {50, 20}, kWhite},  // letterbox above
      {ContentMode::ScaleAspectFit, {10, 50}, kRed},
      {ContentMode::ScaleAspectFill, {5, 5}, kRed},  // fills vertically, crops sides
      {ContentMode::ScaleAspectFill, {95, 95}, kBlue},
      {ContentMode::ScaleToFill, {10, 5}, kRed},
      {ContentMode::ScaleToFill, {90, 95}, kBlue},
      {ContentMode::Center, {56, 50}, kBlue},
      {ContentMode::Center, {30, 50}, kWhite},
  };
  auto s = stage();
  for (auto& c : cases) {
    auto iv = ImageView::create(pic);
    iv->setFrame({0, 0, 100, 100});
    iv->setContentMode(c.mode);
    // Clipping keeps the AspectFill overflow off the stage.
    iv->setClipsToBounds(true);
    s->addSubview(iv);
    EXPECT_TRUE(near(pixelAt(s->snapshot(2), c.probe.x, c.probe.y), c.expected))
        << int(c.mode) << " at " << c.probe.x << "," << c.probe.y;
    // The view is removed so the next case starts on a plain white stage.
    iv->removeFromSuperview();
  }
}

TEST_F(UiRender, SubtreeSnapshotsAndOnePixelSamples) {
  auto s = stage();
  auto cell = View::create({100, 100, 50, 50});
  cell->setBackgroundColor(rgb(0, 1, 0, 0.5));
  s->addSubview(cell);
  // A 50-point view at scale 2 gives a 100-pixel-wide picture.
  auto shot = cell->snapshot(2);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width(), 100);
  // Half-alpha green stored premultiplied gives a green byte and an alpha byte of about 128.
  EXPECT_TRUE(near(pixelAt(shot, 10, 10), {0, 128, 0, 128}));
  Color c = cell->colorAtPoint({25, 25});
  EXPECT_NEAR(c.g, 0.5, 0.01) << "premultiplied";
  EXPECT_NEAR(c.a, 0.5, 0.01);
  // Half green over the white stage gives red 0.5 and green 1.
  Color onStage = s->colorAtPoint({125, 125});
  EXPECT_NEAR(onStage.r, 0.5, 0.01);
  EXPECT_NEAR(onStage.g, 1.0, 0.01);
}

TEST_F(UiRender, PicturesDrawnAgainKeepTheirSurfaceAndNeverShowAnothers) {
  // A picture drawn every frame is turned into Cairo's form once.
  auto red = imageWithColor(rgb(1, 0, 0), {10, 10});
  auto draw = [](const Image& im) {
    return drawImageWith({10, 10}, false, 1, [&](GraphicsContext& ctx) { ctx.drawImage(im, {0, 0, 10, 10}); });
  };
  auto first = draw(*red);
  // The first draw leaves a cached form on the picture, and the second draw must reuse that same
  // form.
  const auto kept = red->displayForm();
  ASSERT_TRUE(kept);
  auto second = draw(*red);
  EXPECT_EQ(red->displayForm(), kept);
  EXPECT_TRUE(second->data() == first->data());
  EXPECT_TRUE(near(pixelAt(second, 5, 5), kRed));
  // Short-lived pictures (often at a freed one's address) and copies show their own pixels.
  for (int k = 0; k < 20; ++k) {
    const double v = k / 19.0;
    auto im = imageWithColor(rgb(v, 0, 1 - v), {10, 10});
    auto shown = draw(*im);
    // Each picture runs from blue to red as k goes from 0 to 19. Its own colour must show within
    // 1, so a cached form is never taken from another picture.
    EXPECT_TRUE(near(pixelAt(shown, 5, 5), {int(std::lround(v * 255)), 0, int(std::lround((1 - v) * 255)), 255}, 1))
        << k;
  }
  Image copy = *red;
  // A copied picture starts without a cached form.
  EXPECT_FALSE(copy.displayForm());
}

TEST_F(UiRender, BitmapContextsDrawBlendAndEncode) {
  auto red = imageWithColor(rgb(1, 0, 0), {10, 10});
  auto img = drawImageWith({10, 10}, false, 1, [&](GraphicsContext& ctx) {
    ctx.drawImage(*red, {0, 0, 10, 10});
    // Multiplying by 0.5 grey over the left 5 columns halves the red to about 128.
    ctx.drawImage(*imageWithColor(rgb(0.5, 0.5, 0.5), {10, 10}), {0, 0, 5, 10}, BlendMode::Multiply, 1);
    // DestinationOut with an opaque fill clears the last 2 columns, leaving alpha 0 at x 9.
    ctx.setBlendMode(BlendMode::DestinationOut);
    ctx.setFillColor(rgb(0, 0, 0));
    ctx.fillRect({8, 0, 2, 10});
  });
  ASSERT_TRUE(img);
  EXPECT_TRUE(near(pixelAt(img, 2, 5), {128, 0, 0, 255}, 2));
  EXPECT_TRUE(near(pixelAt(img, 6, 5), kRed));
  EXPECT_EQ(pixelAt(img, 9, 5)[3], 0);
  // A 100 x 1 strip shading from black at x 0 to white at x 100.
  auto grad = drawImageWith({100, 1}, true, 1, [](GraphicsContext& ctx) {
    ctx.drawLinearGradient({rgb(0, 0, 0), rgb(1, 1, 1)}, {0, 1}, {0, 0}, {100, 0});
  });
  EXPECT_LT(pixelAt(grad, 5, 0)[0], 30);
  EXPECT_GT(pixelAt(grad, 95, 0)[0], 225);
  // Encoding through the picture type.
  auto png = img->encodePNG();
  auto back = Image::decodeData(png);
  ASSERT_TRUE(back);
  EXPECT_TRUE(near(pixelAt(back, 6, 5), kRed));
  EXPECT_FALSE(img->encodeJPEG(0.9).empty());
  // Stretchable picture: corners keep their size.
  std::vector<std::uint8_t> px(9 * 9 * 4, 255);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      if (x == 4 || y == 4) px[(y * 9 + x) * 4 + 1] = px[(y * 9 + x) * 4 + 2] = 0;  // red cross
  // Caps of 4 on each side leave only the middle row and column to stretch. At 90 x 90 the corners
  // stay white, and the stretched middle column is red along the top edge.
  auto capped = stretchableImage(Image::create(9, 9, px), 4, 4);
  auto big = drawImageWith({90, 90}, true, 1, [&](GraphicsContext& ctx) { ctx.drawImage(*capped, {0, 0, 90, 90}); });
  EXPECT_TRUE(near(pixelAt(big, 2, 2), kWhite));
  EXPECT_TRUE(near(pixelAt(big, 45, 2), kRed)) << "the middle column stretches";
  EXPECT_TRUE(near(pixelAt(big, 87, 87), kWhite));
}
