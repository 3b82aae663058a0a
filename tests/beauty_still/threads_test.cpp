// The passes that run on two threads: kept small so that they also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "FaceBeautify.h"
#include "FaceBeautifyInternal.h"
#include "SyntheticPortrait.h"

namespace {

std::vector<uint8_t> rgbOf(const RgbaPicture& pic) {
  std::vector<uint8_t> out;
  for (int y = 0; y < pic.h; ++y)
    for (int x = 0; x < pic.w; ++x) out.insert(out.end(), pic.at(x, y), pic.at(x, y) + 3);
  return out;
}

// The whole call (two-thread blurs, sharpening and colour passes) gives the same bytes on every
// run.
TEST(FaceBeautifyThreads, IdenticalOutputAcrossRuns) {
  const RgbaPicture pic = syntheticPortrait(160, 120, 45, 5);
  const FaceRect rect{40, 30, 120, 90};
  std::vector<uint8_t> first;
  for (int run = 0; run < 3; ++run) {
    RgbaPicture copy = pic;
    VK_OFFSCREEN rec = copy.record();
    FaceBeautifyContext* ctx = nullptr;
    ASSERT_EQ(Init_FaceBeautify(&ctx, &rec, &rect), FB_OK);
    ASSERT_EQ(Do_FaceBeautify(ctx, &rec, 75, 100, 1), FB_OK);
    Free_FaceBeautify(ctx);
    if (run == 0) {
      first = copy.px;
      EXPECT_NE(first, pic.px);
    } else {
      EXPECT_EQ(copy.px, first) << "run " << run;
    }
  }
}

// The reduced path's full-size mix runs on two threads over the two halves of the rows.
TEST(FaceBeautifyThreads, ReducedMixIsRepeatable) {
  const int W = 240, H = 200, w = 120, h = 100;
  const std::vector<uint8_t> full = rgbOf(syntheticPortrait(W, H, 70, 6));
  std::vector<uint8_t> reduced(size_t(3) * w * h);
  fb_resize_area(full.data(), W, H, 3 * W, reduced.data(), w, h, 3 * w, 3);
  const FaceRect rect{30, 25, 90, 75};
  std::vector<uint8_t> results[2];
  for (auto& out : results) {
    out = full;
    std::vector<uint8_t> q = reduced;
    ASSERT_EQ(fb_smooth_scaled(out.data(), full.data(), W, H, q.data(), w, h, &rect), FB_OK);
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[0], full);
}

// The two-thread stack blur equals one pass over all lines done by hand: the halves meet
// without seams.
TEST(FaceBeautifyThreads, StackBlurHalvesMeetWithoutSeams) {
  const int w = 64, h = 48;
  std::mt19937 rng(2);
  std::vector<uint8_t> px(size_t(w) * h * 3);
  for (auto& b : px) b = uint8_t(rng());
  std::vector<uint8_t> whole = px;
  fb_box_blur(whole.data(), w, h, 3 * w, 3, 1);
  // A picture twice as high made of the same picture stacked: its top half must equal `whole`
  // away from the join.
  std::vector<uint8_t> tall(px);
  tall.insert(tall.end(), px.begin(), px.end());
  fb_box_blur(tall.data(), w, 2 * h, 3 * w, 3, 1);
  for (int y = 0; y < h - 4; ++y)
    for (int i = 0; i < 3 * w; ++i) ASSERT_EQ(tall[size_t(y) * 3 * w + i], whole[size_t(y) * 3 * w + i]) << y;
}

}  // namespace
