// The collage composition: canvas and cell rectangles, each cell with its own settings and
// mirroring, covers and emoji, the bounded render requests and the cells that cannot be drawn.
#include <gtest/gtest.h>
#include <kit/testing/TempDataDir.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "CollageTestSupport.h"
#include "Driving.h"
#include "collage/ZRCollageComposer.h"
#include "kit/Dispatch.h"

using namespace collagetest;

namespace {

const char* kTwoRows = R"({"aspect_ratio": 0.75, "cells": [[0,0,1,0.5],[0,0.5,1,1]], "emoji": false})";

class Composer : public ::testing::Test {
 protected:
  kit::test::TempDataDir data;
  std::filesystem::path dir = data.path() / "templates";
};

// A renderer that paints the cell in a colour chosen by the settings' brightness and records

// its requests. Cells are rendered from two threads.
struct PaintByBrightness {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::multiset<double>> seen = std::make_shared<std::multiset<double>>();
  kit::ImagePtr operator()(const kit::ImagePtr& cell, const ZREditParamPtr& param) const {
    {
      std::lock_guard<std::mutex> hold(*lock);
      seen->insert(param->brightness());
    }
    const RGB c = param->brightness() > 0 ? kGreen : kBlue;
    return kit::Image::filled(cell->width(), cell->height(), c.r, c.g, c.b);
  }
};

ZRCollageComposer::CellRenderer asIs() {
  return [](const kit::ImagePtr& cell, const ZREditParamPtr&) { return cell; };
}

}  // namespace

TEST(ComposerGeometry, CanvasIsWholePixelsWithLongSide2048) {
  struct Case {
    double ratio;
    double w, h;
  } cases[] = {
      {1.5, 1365, 2048}, {0.75, 2048, 1536}, {4.0 / 3, 1536, 2048}, {1, 2048, 2048}, {16.0 / 9, 1152, 2048}, {0, 0, 0},
      {-1, 0, 0},        {NAN, 0, 0}};
  for (const Case& c : cases) {
    const kit::Size k = ZRCollageComposer::canvasSize(c.ratio);
    EXPECT_EQ(k.width, c.w) << "ratio " << c.ratio;
    EXPECT_EQ(k.height, c.h) << "ratio " << c.ratio;
  }
}

TEST(ComposerGeometry, CellsInThirdsTileTheCanvasWithoutOverlapOrGap) {
  // 1365 is not divisible by 3 and 2048 not by 3: every edge needs rounding.
  const kit::Size canvas = ZRCollageComposer::canvasSize(1.5);
  const double t = 1.0 / 3;
  std::vector<kit::Rect> units;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) units.emplace_back(col * t, row * t, t, t);
  double area = 0;
  std::vector<kit::Rect> rects;
  for (const auto& u : units) {
    const kit::Rect r = ZRCollageComposer::cellRect(u, canvas);
    for (double v : {r.x(), r.y(), r.width(), r.height()}) EXPECT_EQ(v, std::round(v));
    for (const auto& other : rects) EXPECT_FALSE(r.intersects(other));
    rects.push_back(r);
    area += r.width() * r.height();
  }
  EXPECT_EQ(area, canvas.width * canvas.height);
  EXPECT_EQ(rects[1].x(), rects[0].maxX());  // neighbours share their edge
  EXPECT_EQ(rects[3].y(), rects[0].maxY());
}

TEST_F(Composer, EachCellKeepsTheSettingsItWasShotWith) {
  auto collage = makeTemplate(dir, "two_rows", kTwoRows);
  ASSERT_TRUE(collage);
  const double cellRatio = collage->ratio() * 0.5;  // each row: 1536 wide, 1024 high
  std::vector<ZRCollageShot> shots = {shotOf(kit::Image::filled(64, 48, 200, 0, 0), cellRatio),
                                      shotOf(kit::Image::filled(64, 48, 200, 0, 0), cellRatio)};
  shots[0].param->setBrightness(0.5);
  shots[1].param->setBrightness(-0.5);
  auto snapshot = ZRCollageComposer::snapshot(shots, *collage);
  // Changing the camera's settings after the last shot never reaches the composition.
  shots[0].param->setBrightness(-0.9);

  PaintByBrightness paint;
  kit::ImagePtr result = ZRCollageComposer::compose(snapshot, paint);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->width(), 1536);
  EXPECT_EQ(result->height(), 2048);
  EXPECT_EQ(*paint.seen, (std::multiset<double>{0.5, -0.5}));
  EXPECT_TRUE(near(result, 768, 512, kGreen, 2));
  EXPECT_TRUE(near(result, 768, 1536, kBlue, 2));
  // The row boundary is exact: no white hairline, no overlap.
  EXPECT_TRUE(near(result, 768, 1023, kGreen, 2));
  EXPECT_TRUE(near(result, 768, 1024, kBlue, 2));
}

TEST_F(Composer, OnlyMirroredShotsAreMirrored) {
  auto collage = makeTemplate(dir, "two_rows", kTwoRows);
  ASSERT_TRUE(collage);
  const double cellRatio = collage->ratio() * 0.5;
  // A front-camera shot with mirroring on above a back-camera shot.
  std::vector<ZRCollageShot> shots = {shotOf(halves(200, 100, kRed, kBlue), cellRatio, true),
                                      shotOf(halves(200, 100, kRed, kBlue), cellRatio, false)};
  kit::ImagePtr result = ZRCollageComposer::compose(ZRCollageComposer::snapshot(shots, *collage), asIs());
  ASSERT_TRUE(result);
  EXPECT_TRUE(near(result, 200, 512, kBlue));
  EXPECT_TRUE(near(result, 1336, 512, kRed));
  EXPECT_TRUE(near(result, 200, 1536, kRed));
  EXPECT_TRUE(near(result, 1336, 1536, kBlue));
}

TEST_F(Composer, RenderRequestsAreBoundedAndAFailedCellIsDrawnAsShot) {
  auto collage = makeTemplate(dir, "two_rows", kTwoRows);
  ASSERT_TRUE(collage);
  const double cellRatio = collage->ratio() * 0.5;
  struct Case {
    const char* name;
    int failuresBeforeSuccess;  // per cell
    int wantRequests;           // for the two cells
    RGB want;                   // colour of the cells
  } cases[] = {
      {"first request", 0, 2, kGreen},
      {"second request", 1, 4, kGreen},
      {"never", 100, 2 * ZRCollageComposer::kMaxRenderRequests, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ZRCollageShot> shots = {shotOf(kit::Image::filled(64, 48, kRed.r, kRed.g, kRed.b), cellRatio),
                                        shotOf(kit::Image::filled(64, 48, kRed.r, kRed.g, kRed.b), cellRatio)};
    std::mutex lock;
    std::map<const void*, int> requests;
    std::atomic<int> total{0};
    auto flaky = [&](const kit::ImagePtr& cell, const ZREditParamPtr& param) -> kit::ImagePtr {
      ++total;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (requests[param.get()]++ < c.failuresBeforeSuccess) return nullptr;
      }
      return kit::Image::filled(cell->width(), cell->height(), kGreen.r, kGreen.g, kGreen.b);
    };
    kit::ImagePtr result = ZRCollageComposer::compose(ZRCollageComposer::snapshot(shots, *collage), flaky);
    ASSERT_TRUE(result);
    EXPECT_EQ(total, c.wantRequests);
    EXPECT_TRUE(near(result, 768, 512, c.want));
    EXPECT_TRUE(near(result, 768, 1536, c.want));
  }
}

TEST_F(Composer, ACellWhoseShotIsNoPictureStaysWhite) {
  auto collage = makeTemplate(dir, "two_rows", kTwoRows);
  ASSERT_TRUE(collage);
  const double cellRatio = collage->ratio() * 0.5;
  std::vector<ZRCollageShot> shots = {shotOf(kit::Image::filled(64, 48, kRed.r, kRed.g, kRed.b), cellRatio),
                                      shotOf(kit::Image::filled(64, 48, kRed.r, kRed.g, kRed.b), cellRatio)};
  shots[0].imgData = std::make_shared<const std::vector<std::uint8_t>>(100, std::uint8_t(7));
  std::atomic<int> requests{0};
  auto counting = [&](const kit::ImagePtr& cell, const ZREditParamPtr&) {
    ++requests;
    return cell;
  };
  kit::ImagePtr result = ZRCollageComposer::compose(ZRCollageComposer::snapshot(shots, *collage), counting);
  ASSERT_TRUE(result);
  EXPECT_EQ(requests, 1);  // the broken shot is never sent to the engine
  EXPECT_TRUE(near(result, 768, 512, kWhite, 2));
  EXPECT_TRUE(near(result, 768, 1536, kRed));
}

TEST_F(Composer, CoversAndEmojiAreDrawnOverTheirCell) {
  // An emoji template whose cell 0 has a cover opaque black on its right half, transparent on
  // its left.
  std::vector<std::uint8_t> px(64 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 32; x < 64; ++x) px[(y * 64 + x) * 4 + 3] = 255;
  auto cover = kit::Image::create(64, 32, std::move(px));
  auto collage = makeTemplate(
      dir, "covered",
      R"({"aspect_ratio": 0.75, "cells": [[0,0,1,0.5],[0,0.5,1,1]], "covers": ["c.png", ""], "emoji": true})",
      {{"c.png", cover}});
  ASSERT_TRUE(collage);
  EXPECT_FALSE(collage->supportBorder());
  const double cellRatio = collage->ratio() * 0.5;
  std::vector<ZRCollageShot> shots = {shotOf(kit::Image::filled(64, 48, kRed.r, kRed.g, kRed.b), cellRatio),
                                      shotOf(kit::Image::filled(64, 48, kRed.r, kRed.g, kRed.b), cellRatio)};
  shots[1].emoji = kit::Image::filled(10, 10, kGreen.r, kGreen.g, kGreen.b);
  kit::ImagePtr result = ZRCollageComposer::compose(ZRCollageComposer::snapshot(shots, *collage), asIs());
  ASSERT_TRUE(result);
  EXPECT_TRUE(near(result, 1300, 300, kBlack, 4));  // the cover's opaque half
  EXPECT_TRUE(near(result, 300, 300, kRed));        // its transparent half
  EXPECT_TRUE(near(result, 1300, 1536, kRed));      // cell 1 has no cover
  // Cell 1's emoji: a square of a fifth of the width, a twentieth in from its bottom left.
  const double side = 1536 / 5.0, inset = 1536 / 20.0;
  EXPECT_TRUE(near(result, inset + side / 2, 2048 - inset - side / 2, kGreen));
  EXPECT_TRUE(near(result, inset + side + 20, 2048 - inset - side / 2, kRed));
  // Cell 0 has no emoji where cell 1 has one.
  EXPECT_TRUE(near(result, inset + side / 2, 1024 - inset - side / 2, kRed));
}

TEST(ComposerAsync, DeliversOnTheMainQueueFromAnotherThread) {
  kit::test::TempDataDir data;
  kit::test::ManualClock clock;
  auto collage = makeTemplate(data.path(), "two_rows", kTwoRows);
  ASSERT_TRUE(collage);
  const double cellRatio = collage->ratio() * 0.5;
  std::vector<ZRCollageShot> shots = {shotOf(kit::Image::filled(64, 48, 200, 0, 0), cellRatio),
                                      shotOf(kit::Image::filled(64, 48, 200, 0, 0), cellRatio)};
  const auto mainThread = std::this_thread::get_id();
  std::atomic<bool> offMain{false};
  kit::ImagePtr delivered;
  bool onMain = false;
  ZRCollageComposer::composeAsync(
      ZRCollageComposer::snapshot(shots, *collage),
      [&](kit::ImagePtr picture) {
        onMain = std::this_thread::get_id() == mainThread;
        delivered = picture;
      },
      [&](const kit::ImagePtr& cell, const ZREditParamPtr&) {
        offMain = std::this_thread::get_id() != mainThread;
        return cell;
      });
  // The worker runs in real time; the main queue is pumped until it hands the picture over.
  ASSERT_TRUE(uitest::Driving::pumpUntil([&] { return delivered != nullptr; }));
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(offMain);
}
