// The collage shots of the camera screen: filling, completing, retaking a cell, resetting.
#include <gtest/gtest.h>

#include "Services/ZRCollageShot.h"

namespace {
ZRCollageShot shot(std::uint8_t tag) {
  ZRCollageShot s;
  s.imgData = std::make_shared<const std::vector<std::uint8_t>>(1, tag);
  return s;
}
std::uint8_t tagOf(const ZRCollageShot& s) { return (*s.imgData)[0]; }
}  // namespace

TEST(CollageShots, FillRetakeAndReset) {
  ZRCollageShots shots;
  EXPECT_EQ(shots.collageIndex(), 0u);
  EXPECT_FALSE(shots.shotAtIndex());
  EXPECT_FALSE(shots.setImageData(shot(1), 2));  // cell 0 stored, on to cell 1
  EXPECT_EQ(shots.collageIndex(), 1u);
  EXPECT_FALSE(shots.shotAtIndex());
  EXPECT_TRUE(shots.setImageData(shot(2), 2));  // complete
  ASSERT_EQ(shots.collageImages().size(), 2u);
  EXPECT_EQ(shots.collageIndex(), 1u);

  // Retaking cell 0 of a complete collage replaces it and completes again at once.
  shots.setCollageIndex(0);
  ASSERT_TRUE(shots.shotAtIndex());
  EXPECT_EQ(tagOf(*shots.shotAtIndex()), 1);
  EXPECT_TRUE(shots.setImageData(shot(3), 2));
  ASSERT_EQ(shots.collageImages().size(), 2u);
  EXPECT_EQ(tagOf(shots.collageImages()[0]), 3);
  EXPECT_EQ(tagOf(shots.collageImages()[1]), 2);

  shots.reset();
  EXPECT_TRUE(shots.collageImages().empty());
  EXPECT_EQ(shots.collageIndex(), 0u);
}

TEST(CollageShots, AnIndexPastTheShotsAppendsWithoutAGap) {
  ZRCollageShots shots;
  shots.setCollageIndex(3);  // e.g. a retake index from a template since replaced
  EXPECT_FALSE(shots.setImageData(shot(1), 4));
  ASSERT_EQ(shots.collageImages().size(), 1u);
  EXPECT_EQ(shots.collageIndex(), 1u);
}

#include "camera/ZRCameraSettingBtn.h"

TEST(CameraSettingBtn, TouchAreaIsAtLeast56PointsAboutTheCentre) {
  bool configured = false;
  auto b = ZRCameraSettingBtn::createButtonWithBlock([&](ZRCameraSettingBtn& btn) {
    configured = true;
    btn.setFrame({0, 0, 30, 30});
  });
  EXPECT_TRUE(configured);
  EXPECT_FALSE(b->adjustsImageWhenHighlighted);
  EXPECT_TRUE(b->pointInside({-12, 15}));
  EXPECT_FALSE(b->pointInside({-14, 15}));
  EXPECT_TRUE(b->pointInside({15, 42}));
  EXPECT_FALSE(b->pointInside({15, 44}));
  // A larger button keeps its own bounds.
  b->setFrame({0, 0, 80, 80});
  EXPECT_FALSE(b->pointInside({-1, 40}));
}
