/*
 * Drives the facedet C interface end to end: a handle from facedet_create, a picture given through
 * facedet_set_image with a turn angle, facedet_run with the "face" key, and facedet_get_rect to
 * read results by index. The tests check several things: the sample portrait's face is found at
 * each quarter turn and when the picture's edge cuts it, and flat or noisy pictures give none.
 * They also check how wrong keys, indices and null handles are answered, which creation key lists
 * give a detector, that malformed records are refused with 2, and that reads stay inside
 * exact-size planes. Handle frees each handle with facedet_free on every exit, failed ASSERTs
 * included.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "faceengine/facedet.h"
#include "gray_record.h"
#include "test_models.h"

namespace {

struct HandleDeleter {
  void operator()(FaceDetHandle* h) const { facedet_free(h); }
};
using Handle = std::unique_ptr<FaceDetHandle, HandleDeleter>;

// Converts corner form (x0, y0, x1, y1) into cv::Rect width and height; an index whose read does
// not return 1 is skipped, so the vector may be shorter than count, which callers check.
std::vector<cv::Rect> faces(FaceDetHandle* h, int count) {
  std::vector<cv::Rect> out;
  for (int i = 0; i < count; ++i) {
    FaceRect r;
    if (facedet_get_rect(h, i, &r) == 1) out.emplace_back(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  }
  return out;
}

// Overlap over union: a 100 x 100 square against one shifted 50 px right overlaps 5000 of 15000,
// giving 1/3.
double iou(const cv::Rect& a, const cv::Rect& b) {
  const double inter = (a & b).area();
  return inter / (a.area() + b.area() - inter);
}

// The portrait's face: the square from the brows to the chin, cheek to cheek.
const cv::Rect kPortraitFace(170, 80, 105, 105);

// A rectangle of an upright W x H picture in that picture turned `angle` degrees clockwise.
cv::Rect turned(const cv::Rect& r, int angle, int W, int H) {
  // On the 512 x 512 portrait the face (170, 80, 105, 105) becomes (327, 170) at 90, (237, 327) at
  // 180 and (80, 237) at 270, size unchanged as it is square.
  switch (angle) {
    case 90:
      return {H - r.y - r.height, r.x, r.height, r.width};
    case 180:
      return {W - r.x - r.width, H - r.y - r.height, r.width, r.height};
    case 270:
      return {r.y, W - r.x - r.width, r.height, r.width};
    default:
      return r;
  }
}

}  // namespace

TEST(FaceDetInterface, PortraitFaceIsFoundAtEveryRotation) {
  const cv::Mat upright = facedet_test::portrait_gray();
  ASSERT_FALSE(upright.empty());
  Handle h(facedet_create(nullptr, nullptr));
  ASSERT_TRUE(h);
  struct Case {
    int angle;   // how far the picture is turned clockwise
    int passed;  // the angle as passed (-90 names the same turn as 270)
    int rotate_code;
  };
  const Case cases[] = {{0, 0, -1},
                        {90, 90, cv::ROTATE_90_CLOCKWISE},
                        {180, 180, cv::ROTATE_180},
                        {270, 270, cv::ROTATE_90_COUNTERCLOCKWISE},
                        {270, -90, cv::ROTATE_90_COUNTERCLOCKWISE}};
  for (const Case& c : cases) {
    cv::Mat pic;
    // A rotate code of -1 marks the unturned case, which shares the upright picture instead of
    // calling cv::rotate.
    if (c.rotate_code >= 0)
      cv::rotate(upright, pic, c.rotate_code);
    else
      pic = upright;
    const VK_OFFSCREEN rec = facedet_tools::gray_record(pic);
    // The detector is told the turn, yet its rectangles are compared in the turned picture's own
    // coordinates, as turned() computes them.
    ASSERT_EQ(facedet_set_image(h.get(), &rec, c.passed), 0);
    const int n = facedet_run(h.get(), "face", nullptr);
    ASSERT_GE(n, 1) << "angle " << c.passed;
    const auto found = faces(h.get(), n);
    // Every index below n must read back.
    ASSERT_EQ(found.size(), static_cast<size_t>(n));
    const cv::Rect want = turned(kPortraitFace, c.angle, upright.cols, upright.rows);
    double best = 0;
    for (const cv::Rect& f : found) {
      best = std::max(best, iou(f, want));
      // Intersecting with the picture bounds leaves the rectangle unchanged only if it lies wholly
      // inside.
      EXPECT_TRUE((f & cv::Rect(0, 0, pic.cols, pic.rows)) == f) << f << " outside the picture";
    }
    // One overlap of 0.5 suffices; other rectangles may cover anything else in the portrait.
    EXPECT_GE(best, 0.5) << "angle " << c.passed << ", largest " << found[0];
    // Largest first.
    for (size_t i = 1; i < found.size(); ++i) EXPECT_GE(found[i - 1].area(), found[i].area());
  }
}

// A close-up whose right edge cuts a quarter or more of the face: no window inside the picture
// holds the whole face, so only the windows reaching past the edge find it.
TEST(FaceDetInterface, FaceCutByThePicturesEdgeIsFound) {
  cv::Mat portrait;
  cv::resize(facedet_test::portrait_gray(), portrait, cv::Size(), 1.5, 1.5, cv::INTER_LINEAR);
  ASSERT_FALSE(portrait.empty());
  const cv::Rect face(255, 120, 157, 157);  // the portrait's face at 1.5 times
  Handle h(facedet_create(nullptr, nullptr));
  for (int cut_percent : {25, 30}) {
    // 70 pixels around the face, the right edge through it: no shrinking to the working image.
    const int cut = face.width * cut_percent / 100;
    // For 25 %: crop (185, 50, 188, 297), 70 px of margin left, above and below, the right edge 39
    // px inside the face.
    const cv::Rect crop(face.x - 70, face.y - 70, face.width + 70 - cut, face.height + 140);
    const cv::Mat pic = portrait(crop).clone();
    // whole is (70, 70, 157, 157) in crop coordinates; visible clips it to width 118 for 25 %.
    const cv::Rect whole = face - crop.tl(), visible = whole & cv::Rect(0, 0, pic.cols, pic.rows);
    const VK_OFFSCREEN rec = facedet_tools::gray_record(pic);
    ASSERT_EQ(facedet_set_image(h.get(), &rec, 0), 0);
    const int n = facedet_run(h.get(), "face", nullptr);
    ASSERT_EQ(n, 1) << "cut " << cut_percent << " %";
    const cv::Rect found = faces(h.get(), n)[0];
    EXPECT_TRUE((found & cv::Rect(0, 0, pic.cols, pic.rows)) == found) << found << " outside the picture";
    EXPECT_GE(iou(found, visible), 0.5) << "cut " << cut_percent << " %: " << found << " for " << visible;
    // The centre is judged against the whole face's centre, x = 148, not the visible part's 129,
    // within 0.15 of 157 = 23.55 px, while the rectangle itself must stay inside the picture.
    EXPECT_LT(std::abs(found.x + found.width / 2 - (whole.x + whole.width / 2)), 0.15 * face.width) << found;
    EXPECT_LT(std::abs(found.y + found.height / 2 - (whole.y + whole.height / 2)), 0.15 * face.width) << found;
  }
}

TEST(FaceDetInterface, NoFacesInPicturesWithoutFaces) {
  Handle h(facedet_create(nullptr, nullptr));
  cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(128)), noise(240, 320, CV_8UC1);
  // A fixed seed makes the noise the same on every run.
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  for (const cv::Mat& m : {flat, noise}) {
    const VK_OFFSCREEN rec = facedet_tools::gray_record(m);
    ASSERT_EQ(facedet_set_image(h.get(), &rec, 0), 0);
    EXPECT_EQ(facedet_run(h.get(), "face", nullptr), 0);
    // Prefilled with 7 so the check below shows a failed read leaves the output untouched.
    FaceRect r{7, 7, 7, 7};
    EXPECT_EQ(facedet_get_rect(h.get(), 0, &r), 0);
    EXPECT_EQ(r.x0, 7);
  }
}

TEST(FaceDetInterface, KeysAndCallOrder) {
  // Without a picture the working image is empty: no faces; before a run no rectangles.
  Handle h(facedet_create(nullptr, nullptr));
  FaceRect r;
  // Before any run index 0 reads nothing.
  EXPECT_EQ(facedet_get_rect(h.get(), 0, &r), 0);
  EXPECT_EQ(facedet_run(h.get(), "face", nullptr), 0);

  const cv::Mat portrait = facedet_test::portrait_gray();
  const VK_OFFSCREEN rec = facedet_tools::gray_record(portrait);
  ASSERT_EQ(facedet_set_image(h.get(), &rec, 0), 0);
  const float params[2] = {1.0f, 2.0f};
  const int n = facedet_run(h.get(), "face", params);
  ASSERT_GE(n, 1);
  FaceRect first;
  ASSERT_EQ(facedet_get_rect(h.get(), 0, &first), 1);
  // Other keys find nothing and leave the faces of the last run readable.
  for (const char* key : {"Face", "eyes", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(facedet_run(h.get(), key, nullptr), 0) << (key ? key : "null");
  FaceRect again;
  ASSERT_EQ(facedet_get_rect(h.get(), 0, &again), 1);
  // Byte comparison of the whole rectangle: the failed runs changed no coordinate.
  EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
  // The faces stay mapped through the picture they were found in, not a later one.
  cv::Mat turned_pic;
  cv::rotate(portrait, turned_pic, cv::ROTATE_90_CLOCKWISE);
  const VK_OFFSCREEN rec90 = facedet_tools::gray_record(turned_pic);
  ASSERT_EQ(facedet_set_image(h.get(), &rec90, 90), 0);
  ASSERT_EQ(facedet_get_rect(h.get(), 0, &again), 1);
  EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
  // Index n is one past the last; -1 and a null output also give 0.
  EXPECT_EQ(facedet_get_rect(h.get(), n, &again), 0);
  EXPECT_EQ(facedet_get_rect(h.get(), -1, &again), 0);
  EXPECT_EQ(facedet_get_rect(h.get(), 0, nullptr), 0);

  // A null handle gives 0 from run and get_rect, and facedet_free takes null.
  EXPECT_EQ(facedet_run(nullptr, "face", nullptr), 0);
  EXPECT_EQ(facedet_get_rect(nullptr, 0, &r), 0);
  facedet_free(nullptr);
}

TEST(FaceDetInterface, KeyListChoosesTheDetector) {
  char value = 0;
  FaceDetKeyPair eyes[] = {{"eyes", &value}};
  // An "eyes" pair and a repeated "face" still give a detector.
  FaceDetKeyPair both[] = {{"eyes", nullptr}, {"face", nullptr}, {"face", nullptr}};
  FaceDetKeyPair upper[] = {{"Face", nullptr}, {nullptr, nullptr}};
  // no_pairs claims 5 pairs with a null array and counts as no list; wrong_case shows the key
  // match is case-sensitive.
  const FaceDetKeyList only_eyes{1, eyes}, with_face{3, both}, wrong_case{2, upper}, no_pairs{5, nullptr};
  struct Case {
    const FaceDetKeyList* keys;
    bool detector;
  };
  const Case cases[] = {
      {nullptr, true}, {&no_pairs, true}, {&with_face, true}, {&only_eyes, false}, {&wrong_case, false}};
  cv::Mat flat(64, 64, CV_8UC1, cv::Scalar(0));
  const VK_OFFSCREEN rec = facedet_tools::gray_record(flat);
  for (const Case& c : cases) {
    Handle h(facedet_create(nullptr, c.keys));
    ASSERT_TRUE(h);
    ASSERT_EQ(facedet_set_image(h.get(), &rec, 0), 0);
    // Without a detector run answers -2; with one, 0, since the black picture holds no face.
    EXPECT_EQ(facedet_run(h.get(), "face", nullptr), c.detector ? 0 : -2);
    FaceRect r;
    EXPECT_EQ(facedet_get_rect(h.get(), 0, &r), 0);
  }
}

// Pictures are checked before anything is read: a bad record gives 2 and changes nothing.
TEST(FaceDetInterface, SetImageRejectsBadRecords) {
  Handle h(facedet_create(nullptr, nullptr));
  std::vector<uint8_t> buf(64 * 48 * 3, 0);
  auto base = [&](uint32_t format) {
    VK_OFFSCREEN p{};
    p.format = format;
    p.width = 64;
    p.height = 48;
    p.plane[0] = buf.data();
    // BGR24 packs three bytes per pixel, so its pitch is 3 x 64 = 192; every other first plane
    // uses one byte per pixel.
    p.pitch[0] = format == VK_FMT_BGR24 ? 192 : 64;
    // NV12 and NV21 need a second plane, YUV444P a third; buf holds 64 x 48 x 3 bytes, enough for
    // the widest plane over all 48 rows.
    if (format == VK_FMT_NV12 || format == VK_FMT_NV21 || format == VK_FMT_YUV444P) {
      p.plane[1] = buf.data();
      p.pitch[1] = 64;
    }
    if (format == VK_FMT_YUV444P) {
      p.plane[2] = buf.data();
      p.pitch[2] = 64;
    }
    return p;
  };
  for (uint32_t f : {VK_FMT_GRAY8, VK_FMT_BGR24, VK_FMT_NV12, VK_FMT_NV21, VK_FMT_YUV444P}) {
    const VK_OFFSCREEN ok = base(f);
    EXPECT_EQ(facedet_set_image(h.get(), &ok, 0), 0) << std::hex << f;
  }
  struct Case {
    const char* what;
    VK_OFFSCREEN pic;
  };
  std::vector<Case> cases;
  // Each case starts from an accepted record and changes one field, so that field alone causes the
  // refusal.
  auto add = [&](const char* what, uint32_t format, auto change) {
    VK_OFFSCREEN p = base(format);
    change(p);
    cases.push_back({what, p});
  };
  add("zero width", VK_FMT_GRAY8, [](VK_OFFSCREEN& p) { p.width = 0; });
  add("negative height", VK_FMT_GRAY8, [](VK_OFFSCREEN& p) { p.height = -4; });
  // RGBA32 is a named format that set_image still refuses.
  add("unknown format", VK_FMT_RGBA32, [](VK_OFFSCREEN&) {});
  add("format 0", 0, [](VK_OFFSCREEN&) {});
  add("pitch below width", VK_FMT_GRAY8, [](VK_OFFSCREEN& p) { p.pitch[0] = 63; });
  add("null plane", VK_FMT_GRAY8, [](VK_OFFSCREEN& p) { p.plane[0] = nullptr; });
  add("packed pitch below 3 x width", VK_FMT_BGR24, [](VK_OFFSCREEN& p) { p.pitch[0] = 64; });
  add("two-plane without chroma", VK_FMT_NV12, [](VK_OFFSCREEN& p) { p.plane[1] = nullptr; });
  add("chroma pitch below width", VK_FMT_NV21, [](VK_OFFSCREEN& p) { p.pitch[1] = 32; });
  add("planar without plane 2", VK_FMT_YUV444P, [](VK_OFFSCREEN& p) { p.plane[2] = nullptr; });
  for (const Case& c : cases) EXPECT_EQ(facedet_set_image(h.get(), &c.pic, 0), 2) << c.what;
  const VK_OFFSCREEN ok = base(VK_FMT_GRAY8);
  EXPECT_EQ(facedet_set_image(nullptr, &ok, 0), 2);
  EXPECT_EQ(facedet_set_image(h.get(), nullptr, 0), 2);

  // A rejected picture leaves the previous one in place.
  const cv::Mat portrait = facedet_test::portrait_gray();
  const VK_OFFSCREEN good = facedet_tools::gray_record(portrait);
  ASSERT_EQ(facedet_set_image(h.get(), &good, 0), 0);
  // cases[0] is the zero-width record; after its refusal the portrait stays loaded and its face is
  // still found.
  EXPECT_EQ(facedet_set_image(h.get(), &cases[0].pic, 0), 2);
  EXPECT_GE(facedet_run(h.get(), "face", nullptr), 1);
}

// Buffers of exactly the record's size, odd sides and every angle: under AddressSanitizer
// any read past a plane fails this test.
TEST(FaceDetInterface, ReadsOnlyInsideThePlanes) {
  Handle h(facedet_create(nullptr, nullptr));
  // Odd sides make the chroma rows round down: 43 / 2 = 21.
  const int w = 61, hgt = 43;
  auto exact = [](size_t n) { return std::make_unique<uint8_t[]>(n); };
  auto gray = exact(size_t(w) * hgt), bgr = exact(size_t(w) * 3 * hgt);
  // chroma holds exactly 61 x 21 = 1281 bytes, pitch times rows.
  auto luma = exact(size_t(w) * hgt), chroma = exact(size_t(w) * (hgt / 2));
  std::fill_n(gray.get(), w * hgt, 77);
  std::fill_n(bgr.get(), w * 3 * hgt, 99);
  std::fill_n(luma.get(), w * hgt, 55);
  std::fill_n(chroma.get(), w * (hgt / 2), 128);
  // Fields in order: format, width, height, planes, pitches; unset planes stay null.
  VK_OFFSCREEN g{VK_FMT_GRAY8, w, hgt, {gray.get()}, {w}};
  VK_OFFSCREEN b{VK_FMT_BGR24, w, hgt, {bgr.get()}, {3 * w}};
  VK_OFFSCREEN nv{VK_FMT_NV21, w, hgt, {luma.get(), chroma.get()}, {w, w}};
  for (const VK_OFFSCREEN* p : {&g, &b, &nv})
    for (int angle : {0, 90, 180, 270, -90, 450}) {
      EXPECT_EQ(facedet_set_image(h.get(), p, angle), 0) << angle;
      // Uniform fills hold no face, so each run returns 0.
      EXPECT_EQ(facedet_run(h.get(), "face", nullptr), 0);
    }
}
