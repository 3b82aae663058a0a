/*
 * Checks EngineImage, which takes a caller's picture record, shrinks it to fit the size limits
 * given at creation, turns it upright, and keeps it as one of three kinds: gray, two-plane or
 * three-channel. Tests feed records built from Picture buffers and read the results back through
 * engineimage_view, engineimage_get and engineimage_export. They check sizes, scales, rotations,
 * chroma order and converted colour values. A bad record must be refused without touching the
 * image already held, and a new picture of the same size reuses the existing buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "faceengine/engineimage.h"

using namespace faceengine;

namespace {

// A caller's picture with its own bytes.
struct Picture {
  // rec's plane pointers point into p0 and p1, so a Picture must stay alive while rec is in use.
  std::vector<uint8_t> p0, p1, p2;
  VK_OFFSCREEN rec{};

  // Pixel (x, y) holds y * w + x truncated to a byte, with rows pitch bytes apart. A pitch of 0
  // means the pitch equals w.
  static Picture gray(int w, int h, int pitch = 0) {
    Picture p;
    pitch = pitch ? pitch : w;
    p.p0.resize(static_cast<size_t>(pitch) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.p0[y * pitch + x] = static_cast<uint8_t>(y * w + x);
    p.rec.format = VK_FMT_GRAY8;
    p.rec.width = w;
    p.rec.height = h;
    p.rec.plane[0] = p.p0.data();
    p.rec.pitch[0] = pitch;
    return p;
  }
  // Two-plane picture; chroma pair of block (bx, by) = (first, second).
  static Picture two_plane(uint32_t format, int w, int h, bool swap) {
    Picture p = gray(w, h);
    p.rec.format = format;
    // The chroma plane has h / 2 rows of w bytes, with one Cb and Cr pair per 2 by 2 block. Cb =
    // 100 + bx and Cr = 200 - by, and swap puts Cr first, the order used with NV21 below.
    p.p1.resize(static_cast<size_t>(w) * (h / 2));
    for (int by = 0; by < h / 2; ++by)
      for (int bx = 0; bx < w / 2; ++bx) {
        uint8_t cb = static_cast<uint8_t>(100 + bx), cr = static_cast<uint8_t>(200 - by);
        p.p1[by * w + 2 * bx] = swap ? cr : cb;
        p.p1[by * w + 2 * bx + 1] = swap ? cb : cr;
      }
    p.rec.plane[1] = p.p1.data();
    p.rec.pitch[1] = w;
    return p;
  }
};

// An integer key comes back in the first four bytes of the double rather than as its value, so
// those bytes are copied out bit for bit.
int get_int(EngineImage* img, const char* key) {
  double out = 0;
  EXPECT_EQ(engineimage_get(img, key, &out), ENGINE_OK);
  int32_t v;
  std::memcpy(&v, &out, sizeof v);
  return v;
}

}  // namespace

// Fitting 640 by 480 into 300 by 300 gives scale 300 / 640 = 0.46875 and a height of 225, made
// even as 224. For 480 by 640, the limits 200 by 300 swap to 300 by 200, so the scale is 200 / 640
// = 0.3125 and the size 150 by 200. A 100 by 50 picture is never enlarged. For 2000 by 10, a scale
// of 0.15 leaves a height of 1.5, which ends as 0.
TEST(EngineImage, FitRuleSwapsLimitsForTallPicturesAndNeverEnlarges) {
  struct Case {
    int w, h, mw, mh;
    int ow, oh;
    double s;
  } cases[] = {
      {640, 480, 300, 300, 300, 224, 0.46875}, {480, 640, 200, 300, 150, 200, 0.3125},
      {100, 50, 300, 300, 100, 50, 1.0},       {640, 480, 200, 300, 200, 150, 0.3125},
      {2000, 10, 300, 300, 300, 0, 0.15},
  };
  for (const auto& c : cases) {
    int ow = -1, oh = -1;
    EXPECT_DOUBLE_EQ(engine_fit_size(&ow, &oh, c.w, c.h, c.mw, c.mh), c.s) << c.w << "x" << c.h;
    EXPECT_EQ(ow, c.ow);
    EXPECT_EQ(oh, c.oh);
  }
  int ow = -1, oh = -1;
  // A zero side gives scale 0 and a width of 0.
  EXPECT_EQ(engine_fit_size(&ow, &oh, 0, 10, 300, 300), 0.0);
  EXPECT_EQ(ow, 0);
}

TEST(EngineImage, GrayPictureIsShrunkAndReportsItsNumbers) {
  EngineImagePtr img(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_GRAY));
  ASSERT_TRUE(img);
  // A new image holds no picture yet: its width is 0 and its input scale is 1.
  EXPECT_EQ(img->width(), 0u);
  EXPECT_DOUBLE_EQ(img->input_scale(), 1.0);
  Picture pic = Picture::gray(640, 480);
  ASSERT_EQ(engineimage_set_image(img.get(), &pic.rec, 0), ENGINE_OK);
  // A 640 by 480 picture shrinks to 300 by 224 by the fit rule. The "scale" key reports 640 / 300,
  // the inverse of the view's 0.46875.
  EXPECT_EQ(get_int(img.get(), "width"), 300);
  EXPECT_EQ(get_int(img.get(), "height"), 224);
  EXPECT_EQ(get_int(img.get(), "cn"), 1);
  double scale = 0;
  engineimage_get(img.get(), "scale", &scale);
  EXPECT_NEAR(scale, 2.1333333333, 1e-9);
  ImageView* v = engineimage_view(img.get());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->width, 300u);
  EXPECT_EQ(v->mat().rows, 224);
  EXPECT_DOUBLE_EQ(v->scale, 0.46875);
  // Unknown and differently cased keys write nothing.
  double out = 42.0;
  EXPECT_EQ(engineimage_get(img.get(), "Width", &out), ENGINE_OK);
  EXPECT_EQ(out, 42.0);
  EXPECT_EQ(engineimage_get(img.get(), nullptr, &out), ENGINE_BAD_ARGUMENT);
}

TEST(EngineImage, OddSidesAreDroppedAndSmallPicturesCopied) {
  EngineImagePtr img(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_GRAY));
  // A 101 by 51 picture with pitch 104 loses its odd column and row and becomes 100 by 50. It is
  // under the limits, so its pixels are copied unscaled from the input's 104-byte rows.
  Picture pic = Picture::gray(101, 51, 104);
  ASSERT_EQ(engineimage_set_image(img.get(), &pic.rec, 0), ENGINE_OK);
  ASSERT_EQ(img->width(), 100u);
  ASSERT_EQ(img->height(), 50u);
  cv::Mat m = engineimage_view(img.get())->mat();
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(m.at<uint8_t>(y, x), pic.p0[y * 104 + x]);
}

TEST(EngineImage, AngleTurnsThePictureUpright) {
  // Kinds all turn the same way: check luma of each.
  for (int type : {1, 2, 3}) {
    EngineImagePtr img(engineimage_create(nullptr, 300, 300, type));
    Picture pic = Picture::gray(4, 2);
    // Turned by 90, the 4 by 2 input becomes 2 by 4, and output (x, y) reads input row x, column 3
    // - y.
    ASSERT_EQ(engineimage_set_image(img.get(), &pic.rec, 90), ENGINE_OK);
    ASSERT_EQ(img->width(), 2u);
    ASSERT_EQ(img->height(), 4u);
    cv::Mat m = engineimage_view(img.get())->mat();
    EXPECT_EQ(m.at<uint8_t>(0, 0), pic.p0[3]) << "type " << type;  // input's top-right
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(m.at<uint8_t>(y, x), pic.p0[x * 4 + (3 - y)]);

    ASSERT_EQ(engineimage_set_image(img.get(), &pic.rec, -90), ENGINE_OK);
    // An angle of -90 is reported as a rotation of 270.
    EXPECT_EQ(img->rotation(), 270);
    m = engineimage_view(img.get())->mat();
    EXPECT_EQ(m.at<uint8_t>(0, 0), pic.p0[4]);  // input's bottom-left

    ASSERT_EQ(engineimage_set_image(img.get(), &pic.rec, 180), ENGINE_OK);
    m = engineimage_view(img.get())->mat();
    // A 180 turn keeps the 4 by 2 size and puts the last input pixel, p0[7], first.
    EXPECT_EQ(m.at<uint8_t>(0, 0), pic.p0[7]);
    EXPECT_EQ(img->width(), 4u);
  }
}

TEST(EngineImage, GrayExportsAsTwoPlaneWithNeutralChroma) {
  EngineImagePtr img(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_GRAY));
  Picture pic = Picture::gray(6, 4);
  ASSERT_EQ(engineimage_set_image(img.get(), &pic.rec, 0), ENGINE_OK);
  // Exported as NV21, a gray image keeps its luma, gets 2 chroma rows of 128 and has no third
  // plane.
  VK_OFFSCREEN r = engineimage_export(img.get(), VK_FMT_NV21);
  ASSERT_EQ(r.format, VK_FMT_NV21);
  ASSERT_EQ(r.width, 6);
  ASSERT_EQ(r.height, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(r.plane[0][y * r.pitch[0] + x], pic.p0[y * 6 + x]);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(r.plane[1][y * r.pitch[1] + x], 128);
  EXPECT_EQ(r.plane[2], nullptr);
  EXPECT_EQ(r.pitch[2], 0);
  VK_OFFSCREEN g = engineimage_export(img.get(), VK_FMT_GRAY8);
  EXPECT_EQ(g.plane[1], nullptr);
  EXPECT_EQ(g.pitch[0], 6);
  // Exporting a gray image as YUV444P yields an empty record: format 0 and no planes.
  VK_OFFSCREEN none = engineimage_export(img.get(), VK_FMT_YUV444P);
  EXPECT_EQ(none.format, 0u);
  EXPECT_EQ(none.plane[0], nullptr);
}

TEST(EngineImage, ChromaOrderOfTheInputDoesNotMatter) {
  for (int type : {ENGINEIMAGE_TWO_PLANE, ENGINEIMAGE_THREE_CHANNEL}) {
    EngineImagePtr a(engineimage_create(nullptr, 300, 300, type));
    EngineImagePtr b(engineimage_create(nullptr, 300, 300, type));
    // The same 8 by 6 colours, stored in NV12 and in NV21 order, must export identically row by
    // row for each plane. The two-plane kind's chroma plane has 3 rows.
    Picture uv = Picture::two_plane(VK_FMT_NV12, 8, 6, false);
    Picture vu = Picture::two_plane(VK_FMT_NV21, 8, 6, true);
    ASSERT_EQ(engineimage_set_image(a.get(), &uv.rec, 0), ENGINE_OK);
    ASSERT_EQ(engineimage_set_image(b.get(), &vu.rec, 0), ENGINE_OK);
    const uint32_t fmt = type == ENGINEIMAGE_TWO_PLANE ? VK_FMT_NV21 : VK_FMT_YUV444P;
    VK_OFFSCREEN ra = engineimage_export(a.get(), fmt), rb = engineimage_export(b.get(), fmt);
    const int planes = type == ENGINEIMAGE_TWO_PLANE ? 2 : 3;
    for (int k = 0; k < planes; ++k) {
      const int rows = (type == ENGINEIMAGE_TWO_PLANE && k == 1) ? 3 : 6;
      for (int y = 0; y < rows; ++y)
        EXPECT_EQ(0, std::memcmp(ra.plane[k] + y * ra.pitch[k], rb.plane[k] + y * rb.pitch[k], 8))
            << "type " << type << " plane " << k << " row " << y;
    }
    if (type == ENGINEIMAGE_TWO_PLANE) {
      EXPECT_EQ(get_int(a.get(), "cn"), 2);
      // Block (0, 0) has Cb 100 and Cr 200, so with Cr first the bytes read 200 then 100.
      EXPECT_EQ(ra.plane[1][0], 200);  // Cr first
      EXPECT_EQ(ra.plane[1][1], 100);
    } else {
      // The three-channel kind spreads each block's pair over its 2 by 2 pixels. Pixel (2, 3) lies
      // in block (1, 1), so it gets Cb 101 and Cr 199.
      EXPECT_EQ(ra.plane[1][3 * ra.pitch[1] + 2], 101);  // Cb of block (1, 1)
      EXPECT_EQ(ra.plane[2][3 * ra.pitch[2] + 2], 199);  // Cr of block (1, 1)
    }
  }
}

TEST(EngineImage, PackedColourBecomesGrayTwoPlaneOrPlanar) {
  Picture pic;
  pic.p0.assign(4 * 2 * 3, 0);
  // Byte 2 of each BGR triple is red, so every pixel is pure red.
  for (int i = 0; i < 8; ++i) pic.p0[3 * i + 2] = 255;  // all red
  pic.rec.format = VK_FMT_BGR24;
  pic.rec.width = 4;
  pic.rec.height = 2;
  pic.rec.plane[0] = pic.p0.data();
  pic.rec.pitch[0] = 12;
  EngineImagePtr g(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_GRAY));
  ASSERT_EQ(engineimage_set_image(g.get(), &pic.rec, 0), ENGINE_OK);
  // The gray kind gives 85, which equals (0 + 0 + 255) / 3. The luma of the other kinds is 76, so
  // the two paths weigh the channels differently.
  EXPECT_EQ(engineimage_view(g.get())->mat().at<uint8_t>(1, 3), 85);
  EngineImagePtr t(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_TWO_PLANE));
  ASSERT_EQ(engineimage_set_image(t.get(), &pic.rec, 0), ENGINE_OK);
  VK_OFFSCREEN rt = engineimage_export(t.get(), VK_FMT_NV21);
  EXPECT_EQ(rt.plane[0][0], 76);
  // In NV21 the chroma pair is Cr 255 followed by Cb 85. The planar export keeps Cb in plane 1 and
  // Cr in plane 2.
  EXPECT_EQ(rt.plane[1][0], 255);
  EXPECT_EQ(rt.plane[1][1], 85);
  EngineImagePtr p(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_THREE_CHANNEL));
  ASSERT_EQ(engineimage_set_image(p.get(), &pic.rec, 0), ENGINE_OK);
  VK_OFFSCREEN rp = engineimage_export(p.get(), VK_FMT_YUV444P);
  EXPECT_EQ(rp.plane[0][5], 76);
  EXPECT_EQ(rp.plane[1][5], 85);
  EXPECT_EQ(rp.plane[2][5], 255);
  // A three-channel image gives its luma, 76, both when exported as gray and when viewed.
  EXPECT_EQ(engineimage_export(p.get(), VK_FMT_GRAY8).plane[0][0], 76);
  EXPECT_EQ(engineimage_view(p.get())->mat().at<uint8_t>(0, 0), 76);
}

TEST(EngineImage, ThreePlanePictureIntoEachKind) {
  // 4 x 4 planes: Y = index, Cb = 10 + index, Cr = 100 + index, own pitches.
  std::vector<uint8_t> y(4 * 5), cb(4 * 6), cr(4 * 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      y[r * 5 + c] = static_cast<uint8_t>(r * 4 + c);
      cb[r * 6 + c] = static_cast<uint8_t>(10 + r * 4 + c);
      cr[r * 4 + c] = static_cast<uint8_t>(100 + r * 4 + c);
    }
  VK_OFFSCREEN rec{};
  rec.format = VK_FMT_YUV444P;
  rec.width = rec.height = 4;
  rec.plane[0] = y.data(), rec.plane[1] = cb.data(), rec.plane[2] = cr.data();
  rec.pitch[0] = 5, rec.pitch[1] = 6, rec.pitch[2] = 4;

  EngineImagePtr g(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_GRAY));
  ASSERT_EQ(engineimage_set_image(g.get(), &rec, 0), ENGINE_OK);
  // The gray kind takes the Y plane, where row 3, column 2 holds 3 * 4 + 2 = 14.
  EXPECT_EQ(engineimage_view(g.get())->mat().at<uint8_t>(3, 2), 14);

  EngineImagePtr t(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_TWO_PLANE));
  ASSERT_EQ(engineimage_set_image(t.get(), &rec, 0), ENGINE_OK);
  VK_OFFSCREEN rt = engineimage_export(t.get(), VK_FMT_NV21);
  // Block (1, 1) takes the chroma of its top-left pixel (2, 2): Cr first.
  EXPECT_EQ(rt.plane[1][rt.pitch[1] + 2], 110);
  EXPECT_EQ(rt.plane[1][rt.pitch[1] + 3], 20);
  EXPECT_EQ(rt.plane[0][3 * rt.pitch[0] + 3], 15);

  EngineImagePtr p(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_THREE_CHANNEL));
  ASSERT_EQ(engineimage_set_image(p.get(), &rec, 0), ENGINE_OK);
  // The three-channel kind keeps full-resolution chroma, so every sample matches even though the
  // pitches differ.
  VK_OFFSCREEN rp = engineimage_export(p.get(), VK_FMT_YUV444P);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(rp.plane[0][r * rp.pitch[0] + c], y[r * 5 + c]);
      EXPECT_EQ(rp.plane[1][r * rp.pitch[1] + c], cb[r * 6 + c]);
      EXPECT_EQ(rp.plane[2][r * rp.pitch[2] + c], cr[r * 4 + c]);
    }

  // Turned by 180, the chroma pairs turn with the luma.
  ASSERT_EQ(engineimage_set_image(t.get(), &rec, 180), ENGINE_OK);
  rt = engineimage_export(t.get(), VK_FMT_NV21);
  // After a 180 turn, the last luma sample, 15, comes first.
  EXPECT_EQ(rt.plane[0][0], 15);
  EXPECT_EQ(rt.plane[1][0], 110);  // the former block (1, 1) is now block (0, 0)
  EXPECT_EQ(rt.plane[1][1], 20);
}

TEST(EngineImage, BadRecordsAreRefusedAndChangeNothing) {
  EngineImagePtr img(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_GRAY));
  Picture good = Picture::gray(8, 6);
  ASSERT_EQ(engineimage_set_image(img.get(), &good.rec, 0), ENGINE_OK);
  ImageView* before = engineimage_view(img.get());

  // Every refused record must leave the width at 8 and the view pointer unchanged.
  auto refused = [&](VK_OFFSCREEN rec, int angle = 0) {
    EXPECT_EQ(engineimage_set_image(img.get(), &rec, angle), ENGINE_BAD_ARGUMENT);
    EXPECT_EQ(img->width(), 8u);
    EXPECT_EQ(engineimage_view(img.get()), before);
  };
  VK_OFFSCREEN r = good.rec;
  // Each record below breaks one thing: an unknown format, a pitch below the width, a null plane,
  // a zero width, a negative height, a 1 by 1 size, a width of 100000, and an NV12 format with no
  // chroma plane. The last case keeps the record good but uses an angle of 45.
  r.format = 0x305;
  refused(r);
  r = good.rec;
  r.pitch[0] = 7;
  refused(r);
  r = good.rec;
  r.plane[0] = nullptr;
  refused(r);
  r = good.rec;
  r.width = 0;
  refused(r);
  r = good.rec;
  r.height = -4;
  refused(r);
  r = good.rec;
  r.width = r.height = 1;  // nothing left once made even
  refused(r);
  r = good.rec;
  r.width = 100000;
  r.pitch[0] = 100000;
  refused(r);
  r = good.rec;
  r.format = VK_FMT_NV12;  // no chroma plane
  refused(r);
  refused(good.rec, 45);
  // A null image or a null record is refused, and a null image has no view. Kinds 0 and 4 create
  // nothing, and destroying null is allowed.
  EXPECT_EQ(engineimage_set_image(nullptr, &good.rec, 0), ENGINE_BAD_ARGUMENT);
  EXPECT_EQ(engineimage_set_image(img.get(), nullptr, 0), ENGINE_BAD_ARGUMENT);
  EXPECT_EQ(engineimage_view(nullptr), nullptr);
  EXPECT_EQ(engineimage_create(nullptr, 300, 300, 4), nullptr);
  EXPECT_EQ(engineimage_create(nullptr, 300, 300, 0), nullptr);
  engineimage_destroy(nullptr);
}

// A second 16 by 8 picture is written into the same buffer, so the earlier data pointer now shows
// the new pixels.
TEST(EngineImage, BuffersAreReusedWhileTheSizeStays) {
  EngineImagePtr img(engineimage_create(nullptr, 300, 300, ENGINEIMAGE_GRAY));
  Picture a = Picture::gray(16, 8), b = Picture::gray(16, 8);
  std::fill(b.p0.begin(), b.p0.end(), 9);
  ASSERT_EQ(engineimage_set_image(img.get(), &a.rec, 0), ENGINE_OK);
  const uint8_t* data = engineimage_view(img.get())->image.plane.data;
  ASSERT_EQ(engineimage_set_image(img.get(), &b.rec, 0), ENGINE_OK);
  EXPECT_EQ(engineimage_view(img.get())->image.plane.data, data);
  EXPECT_EQ(engineimage_view(img.get())->mat().at<uint8_t>(3, 3), 9);
}
