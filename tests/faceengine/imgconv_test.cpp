/*
 * Checks the image conversion routines on tiny hand-built pictures: colour conversion from packed
 * three-byte pixels to planar and two-plane layouts, nearest-column resizing, quarter-turn
 * rotations and chroma-pair handling. Each test builds GrayImage, PlanarImage or TwoPlaneImage
 * records with allocate or wrap, writes known bytes, runs one converter and compares single bytes
 * against values worked out by hand. The last test passes records of mismatched or empty size and
 * expects the target to be left as it was, so converters must check sizes before writing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "faceengine/imgconv.h"

using namespace faceengine;

namespace {

// Fills a single-channel picture so that each byte equals its row-major index y * w + x, truncated
// to 8 bits, which lets a test read back where any output byte came from; for w = 4, pixel (1, 1)
// holds 5.
GrayImage gray_ramp(int w, int h) {
  GrayImage g = GrayImage::allocate(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.plane.row(y)[x] = static_cast<uint8_t>(y * w + x);
  return g;
}

// Reads through row(), so the record's pitch, not its width, steps between rows.
uint8_t at(const GrayImage& g, int x, int y) { return g.plane.row(y)[x]; }

}  // namespace

// Each case is one pixel in B, G, R byte order, and the expected Y, Cb, Cr are full-range values:
// white gives 255 and black gives 0, both with chroma at 128.
TEST(ImgConv, BgrToPlanarMatchesFullRangeValues) {
  struct Case {
    uint8_t b, g, r;
    uint8_t y, cb, cr;
  } cases[] = {
      {255, 255, 255, 255, 128, 128}, {255, 0, 0, 29, 255, 107}, {0, 0, 255, 76, 85, 255},
      {0, 255, 0, 150, 44, 21},       {0, 0, 0, 0, 128, 128},
  };
  for (const auto& c : cases) {
    // The third argument to allocate is bytes per pixel; three gives the packed input layout used
    // throughout these tests.
    GrayImage packed = GrayImage::allocate(1, 1, 3);
    packed.plane.data[0] = c.b;
    packed.plane.data[1] = c.g;
    packed.plane.data[2] = c.r;
    PlanarImage out = PlanarImage::allocate(1, 1);
    imgconv_bgr_to_planar(out, packed);
    EXPECT_EQ(out.planes[0].data[0], c.y) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ(out.planes[1].data[0], c.cb);
    EXPECT_EQ(out.planes[2].data[0], c.cr);
  }
}

TEST(ImgConv, BgrToTwoPlaneAveragesEachBlockAndWritesCrFirst) {
  // One 2 x 2 block: two red and two blue pixels; block means B = 127, R = 127.
  GrayImage packed = GrayImage::allocate(2, 2, 3);
  // Pixel order is (0,0), (1,0), (0,1), (1,1), each as B, G, R: red on the diagonal and blue off
  // it, so each block mean is 510 / 4 truncated to 127.
  const uint8_t px[4][3] = {{0, 0, 255}, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}};
  // i / 2 picks the row and i % 2 the column; the factor 3 steps over whole packed pixels.
  for (int i = 0; i < 4; ++i) std::memcpy(packed.plane.row(i / 2) + 3 * (i % 2), px[i], 3);
  TwoPlaneImage out = TwoPlaneImage::allocate(2, 2);
  imgconv_bgr_to_two_plane(out, packed);
  // Luma stays per pixel: red gives 76 and blue gives 29, the same values as in the single-pixel
  // table.
  EXPECT_EQ(out.luma.row(0)[0], 76);
  EXPECT_EQ(out.luma.row(0)[1], 29);
  // The chroma plane holds one pair per 2 x 2 block with Cr first and Cb second, checked against
  // the scalar imgconv_cr and imgconv_cb helpers fed the block means.
  EXPECT_EQ(out.chroma.data[0], imgconv_cr(127, 0, 127));
  EXPECT_EQ(out.chroma.data[1], imgconv_cb(127, 0, 127));
  // Gray of a packed pixel is the plain mean of its bytes.
  GrayImage g = GrayImage::allocate(2, 2);
  imgconv_bgr_to_gray(g, packed);
  // The red pixel at (0, 0) gives (0 + 0 + 255) / 3 = 85.
  EXPECT_EQ(at(g, 0, 0), 85);
}

TEST(ImgConv, ResizePicksRoundedOrTruncatedColumns) {
  struct Case {
    int from, to;
    // gray_cols and bgr_cols list the source column each output column takes; they differ where
    // the scaled position lands on a half, because the gray path rounds and the packed path
    // truncates.
    std::vector<int> gray_cols, bgr_cols;
  } cases[] = {
      {5, 2, {0, 2}, {0, 2}},  // 2.5 rounds to even
      {7, 2, {0, 4}, {0, 3}},  // 3.5 rounds to 4, truncates to 3
      {6, 3, {0, 2, 4}, {0, 2, 4}},
  };
  for (const auto& c : cases) {
    // The ramp makes each gray byte equal to its column, so every output byte names the source
    // column directly.
    GrayImage src = gray_ramp(c.from, 1);
    GrayImage dst = GrayImage::allocate(c.to, 1);
    imgconv_resize_gray(dst, src);
    GrayImage psrc = GrayImage::allocate(c.from, 1, 3);
    for (int x = 0; x < c.from; ++x)
      for (int k = 0; k < 3; ++k) psrc.plane.data[3 * x + k] = static_cast<uint8_t>(10 * x + k);
    GrayImage pdst = GrayImage::allocate(c.to, 1, 3);
    imgconv_resize_bgr(pdst, psrc);
    for (int x = 0; x < c.to; ++x) {
      EXPECT_EQ(at(dst, x, 0), c.gray_cols[x]) << c.from << "->" << c.to;
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(pdst.plane.data[3 * x + k], 10 * c.bgr_cols[x] + k) << c.from << "->" << c.to;
    }
  }
}

// With equal sizes the resize copies row by row; the pitches differ (7 and 9 bytes for gray), so
// one block copy would put rows in the wrong places.
TEST(ImgConv, EqualSizeResizesCopyWhateverThePitches) {
  // Source padding is 0xEE and target padding 0, so copying padding or writing past the width
  // shows up.
  std::vector<uint8_t> src_bytes(7 * 3, 0xEE), dst_bytes(9 * 3, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) src_bytes[y * 7 + x] = static_cast<uint8_t>(y * 5 + x);
  GrayImage src = GrayImage::wrap(src_bytes.data(), 5, 3, 7);
  GrayImage dst = GrayImage::wrap(dst_bytes.data(), 5, 3, 9);
  imgconv_resize_gray(dst, src);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dst_bytes[y * 9 + x], y * 5 + x);
    for (int x = 5; x < 9; ++x) EXPECT_EQ(dst_bytes[y * 9 + x], 0) << "padding written";
  }
  std::vector<uint8_t> psrc(3 * 8 * 2), pdst(3 * 10 * 2, 0);
  for (size_t i = 0; i < psrc.size(); ++i) psrc[i] = static_cast<uint8_t>(i);
  // Arguments are data, width, height, pitch and bytes per pixel: two packed pixels (6 bytes) per
  // row, with pitches of 8 and 10.
  GrayImage ps = GrayImage::wrap(psrc.data(), 2, 3, 8, 3);
  GrayImage pd = GrayImage::wrap(pdst.data(), 2, 3, 10, 3);
  imgconv_resize_bgr(pd, ps);
  // Only the 6 picture bytes of each row are compared.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(&pdst[y * 10], &psrc[y * 8], 6));
}

TEST(ImgConv, RotationsFollowTheirIndexRules) {
  const int W = 4, H = 2;
  GrayImage src = gray_ramp(W, H);
  for (int angle : {90, 180, 270}) {
    const bool quarter = angle != 180;
    // Quarter turns swap width and height, so the 4 x 2 source needs a 2 x 4 target.
    GrayImage dst = GrayImage::allocate(quarter ? H : W, quarter ? W : H);
    imgconv_rotate_gray(dst, src, angle);
    for (int y = 0; y < dst.height(); ++y)
      for (int x = 0; x < dst.width; ++x) {
        int sx = 0, sy = 0;
        // Clockwise 90: output (x, y) reads source column y counted from the bottom row; dst (0,
        // 0) comes from src (0, 1), the bottom-left.
        if (angle == 90) sx = y, sy = H - 1 - x;
        if (angle == 180) sx = W - 1 - x, sy = H - 1 - y;
        // The 270 turn is the counter-clockwise quarter turn: output (x, y) takes source column W
        // - 1 - y, row x.
        if (angle == 270) sx = W - 1 - y, sy = x;
        EXPECT_EQ(at(dst, x, y), at(src, sx, sy)) << angle << " at " << x << "," << y;
      }
  }
  GrayImage ccw = GrayImage::allocate(H, W);
  imgconv_rotate_gray(ccw, src, 270);
  EXPECT_EQ(at(ccw, 0, 0), at(src, W - 1, 0));  // top-left is the source's top-right
  // A target of the wrong size is left alone.
  GrayImage wrong = GrayImage::allocate(W, H);
  // A 4 x 2 target has the wrong shape for a 90-degree turn, so its bytes must stay 0 as
  // allocated.
  imgconv_rotate_gray(wrong, src, 90);
  EXPECT_EQ(at(wrong, 1, 0), 0);
}

TEST(ImgConv, TwoPlaneRotationMovesChromaPairsAsUnits) {
  // A 4 x 2 picture has one chroma row holding two pairs, one per 2 x 2 block; after the turn each
  // pair's two bytes must stay together and in order.
  TwoPlaneImage src = TwoPlaneImage::allocate(4, 2);  // chroma: 2 pairs in one row
  src.chroma.data[0] = 1, src.chroma.data[1] = 2, src.chroma.data[2] = 3, src.chroma.data[3] = 4;
  TwoPlaneImage dst = TwoPlaneImage::allocate(2, 4);  // chroma: 1 pair in each of 2 rows
  imgconv_rotate_two_plane(dst, src, 90);
  // Clockwise: the left pair ends on top.
  EXPECT_EQ(dst.chroma.row(0)[0], 1);
  EXPECT_EQ(dst.chroma.row(0)[1], 2);
  // The right-hand pair (3, 4) moves to the second chroma row.
  EXPECT_EQ(dst.chroma.row(1)[0], 3);
  EXPECT_EQ(dst.chroma.row(1)[1], 4);
}

// Swapping the UV pairs and then reading them as VU must give the same planar bytes, over the
// whole buffer, as reading the original as UV.
TEST(ImgConv, SwappedPairsThenVuEqualsUvDirectly) {
  TwoPlaneImage src = TwoPlaneImage::allocate(4, 4);
  // i * 7 + 3 fills luma and chroma with varied bytes, so any misplaced byte changes the
  // comparison.
  for (uint64_t i = 0; i < src.buffer_size; ++i) src.buffer[i] = static_cast<uint8_t>(i * 7 + 3);
  TwoPlaneImage swapped = TwoPlaneImage::allocate(4, 4);
  imgconv_uv_to_two_plane(swapped, src);
  PlanarImage a = PlanarImage::allocate(4, 4), b = PlanarImage::allocate(4, 4);
  imgconv_vu_to_planar(a, swapped);
  imgconv_uv_to_planar(b, src);
  EXPECT_EQ(0, std::memcmp(a.buffer, b.buffer, a.buffer_size));
  // Cb of the block at (2, 2) is the first byte of the source pair.
  EXPECT_EQ(b.planes[1].row(3)[3], src.chroma.row(1)[2]);
  // Planar rows 2 to 3 and columns 2 to 3 all come from pair 1 of chroma row 1; its second byte,
  // at offset 3, is Cr.
  EXPECT_EQ(b.planes[2].row(2)[2], src.chroma.row(1)[3]);
}

TEST(ImgConv, TwoPlaneResizeAveragesTheFourSourcePairs) {
  // 4 x 4 -> 2 x 2: the block takes rows 0, 2 and columns 0, 2.
  TwoPlaneImage src = TwoPlaneImage::allocate(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.luma.row(y)[x] = static_cast<uint8_t>(10 * y + x);
  const uint8_t pairs[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 81}};
  for (int r = 0; r < 2; ++r) std::memcpy(src.chroma.row(r), pairs[r], 4);
  TwoPlaneImage dst = TwoPlaneImage::allocate(2, 2);
  imgconv_resize_two_plane(dst, src);
  EXPECT_EQ(dst.luma.row(0)[0], 0);
  EXPECT_EQ(dst.luma.row(0)[1], 2);
  EXPECT_EQ(dst.luma.row(1)[0], 20);
  EXPECT_EQ(dst.luma.row(1)[1], 22);
  // The four source pairs are averaged bytewise: 10 + 30 + 50 + 70 = 160 gives 40, and 20 + 40 +
  // 60 + 81 = 201 gives 50, truncated by the shift.
  EXPECT_EQ(dst.chroma.data[0], (10 + 30 + 50 + 70) >> 2);
  EXPECT_EQ(dst.chroma.data[1], (20 + 40 + 60 + 81) >> 2);
}

TEST(ImgConv, MismatchedRecordsAreLeftUntouched) {
  GrayImage src = gray_ramp(4, 4);
  TwoPlaneImage dst = TwoPlaneImage::allocate(2, 2);
  // A 4 x 4 gray source does not fit a 2 x 2 target, so no luma byte may be written.
  imgconv_gray_to_two_plane(dst, src);
  EXPECT_EQ(dst.luma.data[3], 0);
  // Default-constructed records have no buffer; as source or target they must neither crash nor
  // change the other record.
  PlanarImage empty;
  imgconv_gray_to_planar(empty, src);  // no crash on an empty target
  GrayImage none;
  imgconv_resize_gray(none, src);
  imgconv_resize_gray(src, none);
  // 15 is the ramp's last value, so the source survived being used as the target of an empty
  // source.
  EXPECT_EQ(at(src, 3, 3), 15);
}
