/*
 * Checks the landmark model's file format, its one-time process-wide load, and the per-face
 * objects built from it, using the synthetic model from synth_model.h. Parsing is tested against
 * damage that each error status must catch. Loading goes through asm_model_init and
 * asm_model_init_from, which share one set of tables and make asm_model_ready true only after a
 * load succeeds. The two AsmModelInit tests need those tables still unloaded, so they come before
 * AsmModelTest, whose fixture loads them. The remaining tests cover the model holder and its
 * export buffer, landmark groups, fitter indexing, Mat conversions, face-region cropping and the
 * eye-mouth distance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "faceengine/asm_model.h"
#include "kit/Bundle.h"
#include "synth_model.h"

using namespace faceengine;

// The round trip checks that eigenvectors and regressor weights come back unchanged. Then every
// damaged copy must be refused with the status its case names. Going by the case names, byte 0
// belongs to the magic, byte 8 to a version and byte 16 to a table size.
TEST(AsmModelFile, RoundTripsAndRefusesDamagedFiles) {
  const std::vector<uint8_t> bytes = asm_model_serialize(synth_data());
  ASSERT_FALSE(bytes.empty());
  AsmModelData back;
  ASSERT_EQ(asm_model_parse(bytes.data(), bytes.size(), back), ASM_MODEL_OK);
  EXPECT_EQ(back.eigenvectors, synth_data().eigenvectors);
  EXPECT_EQ(back.regressor_weights, synth_data().regressor_weights);

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    int status;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }, ASM_MODEL_BAD_SIZE},
      {"short", [](auto& b) { b.resize(b.size() / 2); }, ASM_MODEL_BAD_SIZE},
      {"one byte long", [](auto& b) { b.push_back(0); }, ASM_MODEL_BAD_SIZE},
      {"magic", [](auto& b) { b[0] = 'X'; }, ASM_MODEL_BAD_HEADER},
      {"version", [](auto& b) { b[8] = 2; }, ASM_MODEL_BAD_HEADER},
      {"table size", [](auto& b) { b[16] = 76; }, ASM_MODEL_BAD_SIZE},
      {"flipped value bit", [](auto& b) { b[1000] ^= 0x10; }, ASM_MODEL_BAD_CHECKSUM},
  };
  // Each case damages a fresh copy of the good bytes, so one case's damage never carries into the
  // next. Since a single extra byte is refused, the parser needs the exact length, not just enough
  // bytes.
  for (const auto& c : cases) {
    std::vector<uint8_t> b = bytes;
    c.damage(b);
    AsmModelData out;
    EXPECT_EQ(asm_model_parse(b.data(), b.size(), out), c.status) << c.what;
    // A refused parse must leave the output unfilled, and an empty mean_shape is the sign checked
    // for that.
    EXPECT_TRUE(out.mean_shape.empty()) << c.what;
  }

  // A non-finite value with a matching checksum is still refused.
  AsmModelData nan = synth_data();
  nan.eigenvalues[3] = std::nan("");
  std::vector<uint8_t> nb = asm_model_serialize(nan);
  AsmModelData out;
  EXPECT_EQ(asm_model_parse(nb.data(), nb.size(), out), ASM_MODEL_BAD_VALUES);

  AsmModelData wrong = synth_data();
  // With one mean_shape value too few the table sizes disagree, and serializing then yields no
  // bytes at all.
  wrong.mean_shape.pop_back();
  EXPECT_TRUE(asm_model_serialize(wrong).empty());
  // Writing into a directory that does not exist must report a status other than OK.
  EXPECT_NE(asm_model_write_file("/nonexistent-dir/x.zrm", synth_data()), ASM_MODEL_OK);
}

TEST(AsmModelFile, MissingOrCorruptFilesAreCleanFailures) {
  AsmModelData out;
  // A missing path gets its own status, MISSING, apart from the statuses for a file that exists
  // but is bad.
  EXPECT_EQ(asm_model_read_file("/nonexistent/landmarks.zrm", out), ASM_MODEL_MISSING);
  const auto dir = std::filesystem::temp_directory_path();
  // The process id in the name keeps concurrent test runs from sharing the file.
  const auto path = (dir / ("faceengine_bad_" + std::to_string(::getpid()) + ".zrm")).string();
  {
    std::ofstream f(path, std::ios::binary);
    f << "ZRASM77";
  }
  // A file that exists but is far too short gets BAD_SIZE, the same status that parsing gives for
  // truncated bytes.
  EXPECT_EQ(asm_model_read_file(path, out), ASM_MODEL_BAD_SIZE);
  std::filesystem::remove(path);
  EXPECT_STRNE(asm_model_status_text(ASM_MODEL_BAD_CHECKSUM), "ok");
}

// Before any load: creating a model without a model file in the bundle is a clean failure.
TEST(AsmModelInit, NoModelFileGivesAStatusAndAnEmptyModel) {
  // Loaded tables stay for the life of the process, so once any test has loaded them this case
  // cannot be checked and the test skips.
  if (asm_model_ready()) GTEST_SKIP() << "tables already loaded in this process";
  const auto empty = std::filesystem::temp_directory_path() / ("faceengine_nobundle_" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  // With the bundle pointed at an empty directory, asm_model_init finds no model file.
  kit::Bundle::setResourceDirForTesting(empty);
  EXPECT_EQ(asm_model_init(), ASM_MODEL_MISSING);
  {
    ModelHolder m;
    EXPECT_EQ(m.status, ASM_MODEL_MISSING);
    // A holder built while no tables are loaded carries the init status and has no core.
    // asm_export still returns a buffer, filled with -1.
    EXPECT_EQ(m.get()->core, nullptr);
    EXPECT_EQ(asm_export(m.get())[0], -1.0);
  }
  // A broken file in the bundle is refused the same way, and nothing gets loaded.
  {
    std::filesystem::create_directories(empty / "faceengine");
    // The garbage file sits where the bundle looks for the model, so init reads it and fails on
    // its size.
    std::ofstream f(empty / kModelResourceName, std::ios::binary);
    f << "not a model";
  }
  EXPECT_EQ(asm_model_init(), ASM_MODEL_BAD_SIZE);
  // A failed load does not mark the tables ready, and the next test relies on that to do the first
  // load.
  EXPECT_FALSE(asm_model_ready());
  std::filesystem::remove_all(empty);
}

// Runs before anything else in this program loads the tables (the tests of this suite come first
// in the file); checks that concurrent first loads agree.
TEST(AsmModelInit, LoadsOnceFromConcurrentCallers) {
  const std::string path = synth_model_path();
  std::vector<std::thread> threads;
  // Each slot starts at -99, so a slot that a thread never wrote fails the check below.
  std::vector<int> status(4, -99);
  // All four threads race into the first load with the same path. Each must see OK, whichever of
  // them does the reading.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { status[i] = asm_model_init_from(path); });
  for (auto& t : threads) t.join();
  for (int s : status) EXPECT_EQ(s, ASM_MODEL_OK);
  ASSERT_TRUE(asm_model_ready());
  // Later calls do not read again, whatever the path.
  EXPECT_EQ(asm_model_init_from("/nonexistent"), ASM_MODEL_OK);
  const AsmTables& t = asm_tables();
  // The synthetic tables hold 77 landmarks with an x and a y each, hence 154 eigenvector columns.
  // mean is 77 rows by 2, so row 6 column 1 is flat index 6 * 2 + 1 = 13.
  EXPECT_EQ(t.mean.rows, 77);
  EXPECT_EQ(t.eigenvectors.cols, 154);
  EXPECT_EQ(t.mean.at<double>(6, 1), synth_data().mean_shape[13]);
}

class AsmModelTest : public ::testing::Test {
 protected:
  // The tables are loaded once for the whole suite, before its first test runs.
  static void SetUpTestSuite() { load_synth_model(); }
};

TEST_F(AsmModelTest, ShapeModelTakesTwentyModesOfTheTables) {
  ModelHolder m;
  ASSERT_EQ(m.status, ASM_MODEL_OK);
  const ShapeModel& sm = m.get()->core->shape_model;
  EXPECT_EQ(sm.mean.data, asm_tables().mean.data);  // shared, not copied
  // The shape model keeps 20 modes: eigenvectors is 154 by 20 and eigenvectors_t is its 20 by 154
  // transpose.
  ASSERT_EQ(sm.eigenvalues.rows, 20);
  ASSERT_EQ(sm.eigenvectors.rows, 154);
  ASSERT_EQ(sm.eigenvectors.cols, 20);
  ASSERT_EQ(sm.eigenvectors_t.rows, 20);
  ASSERT_EQ(sm.eigenvectors_t.cols, 154);
  EXPECT_EQ(sm.limit, 1.5);
  EXPECT_EQ(sm.fix_mask, 17);
  EXPECT_EQ(sm.eigenvalues.at<double>(19), synth_data().eigenvalues[19]);
  // Element (100, 7) of the shape model matches the flat table value at 100 * 154 + 7.
  EXPECT_EQ(sm.eigenvectors.at<double>(100, 7), synth_data().eigenvectors[100 * 154 + 7]);
  EXPECT_EQ(sm.eigenvectors_t.at<double>(7, 100), sm.eigenvectors.at<double>(100, 7));
  // Columns are orthonormal.
  cv::Mat gram = sm.eigenvectors_t * sm.eigenvectors;
  EXPECT_LE(cv::norm(gram, cv::Mat::eye(20, 20, CV_64F), cv::NORM_INF), 1e-9);
  EXPECT_EQ(m.get()->core->start_mode, 1);
  // A new holder has 77 fitters at level 3, and it has no shape or triangles until something fills
  // them.
  EXPECT_EQ(m.get()->core->fitters[3].size(), 77u);
  EXPECT_TRUE(m.get()->shape.empty());
  EXPECT_TRUE(m.get()->triangles.empty());
}

TEST_F(AsmModelTest, ExportFillsMissingPairsWithMinusOne) {
  ModelHolder m;
  // The export buffer holds 154 doubles, an x and a y for each of 77 landmarks. With no shape yet,
  // every entry is -1.
  const double* first = asm_export(m.get());
  for (int i = 0; i < 154; ++i) ASSERT_EQ(first[i], -1.0) << i;

  m.get()->shape = cv::Mat(3, 2, CV_64F, cv::Scalar(4.0));
  // A 3 by 2 shape fills entries 0 to 5, and the rest stay -1. The same pointer comes back on
  // every call, so a caller must copy the values before the next export.
  const double* second = asm_export(m.get());
  EXPECT_EQ(second, first);  // the same buffer, overwritten
  EXPECT_EQ(second[5], 4.0);
  EXPECT_EQ(second[6], -1.0);
  EXPECT_EQ(second[153], -1.0);

  // An 80-row shape is cut to its first 77 rows, so the last exported pair is row 76, (76, 76).
  cv::Mat big(80, 2, CV_64F);
  for (int i = 0; i < 80; ++i) big.at<double>(i, 0) = big.at<double>(i, 1) = i;
  m.get()->shape = big;
  const double* third = asm_export(m.get());
  EXPECT_EQ(third[152], 76.0);
  EXPECT_EQ(third[153], 76.0);
}

// Each group function returns its list and writes the count into n. The model pointer may be null
// here, and n starts at -1 so that an unwritten count fails. Lists are compared in order.
TEST(AsmModelGroups, ListsAndCounts) {
  struct Case {
    const int* (*fn)(const AsmModel*, int*);
    std::vector<int> list;
  } cases[] = {
      {asm_group_temples, {0, 12}},
      {asm_group_jaw_a, {1, 2, 3, 4, 5}},
      {asm_group_jaw_b, {7, 8, 9, 10, 11}},
      {asm_group_chin, {6}},
      {asm_group_forehead, {13, 14, 15}},
      {asm_group_eye_a, {34, 35, 36, 37, 30, 31, 32, 33}},
      {asm_group_eye_b, {40, 47, 46, 45, 44, 43, 42, 41}},
      {asm_group_nose, {50, 58, 57, 56, 55, 54, 48}},
      {asm_group_mouth_outer, {59, 76, 75, 74, 73, 72, 65, 64, 63, 62, 61, 60}},
      {asm_group_mouth_inner, {68, 69, 70, 71, 66, 67}},
      {asm_group_brow_a, {18, 19, 20, 21, 16, 17}},
      {asm_group_brow_b, {22, 27, 26, 25, 24, 23}},
  };
  for (const auto& c : cases) {
    int n = -1;
    const int* l = c.fn(nullptr, &n);
    ASSERT_EQ(n, static_cast<int>(c.list.size()));
    EXPECT_EQ(std::vector<int>(l, l + n), c.list);
  }
}

TEST(AsmModelFitters, IndexingByLevelAndLandmark) {
  // Regressor and profile indices each count from 0 on their own. The 125 profiles take 0 to 124
  // and the 183 regressors take 0 to 182, so regressor row 183 and profile 125 are out of range
  // further down.
  EXPECT_EQ(asm_regressor_index(1, 16), 61);
  EXPECT_EQ(asm_regressor_index(2, 76), 182);
  EXPECT_EQ(asm_regressor_index(0, 16), 0);
  EXPECT_EQ(asm_profile_model_index(3, 0), 48);
  EXPECT_EQ(asm_profile_model_index(3, 76), 124);
  EXPECT_EQ(asm_profile_model_index(2, 15), 47);
  EXPECT_EQ(asm_fitter_kind(0, 15), FitterKind::Profile);
  EXPECT_EQ(asm_fitter_kind(1, 16), FitterKind::Regressor);
  EXPECT_EQ(asm_fitter_kind(3, 40), FitterKind::Profile);
  // The 4 levels of 77 landmarks give 308 fitters, split 125 + 183 by kind.
  int profiles = 0, regressors = 0;
  for (int level = 0; level < 4; ++level)
    for (int lm = 0; lm < 77; ++lm) (asm_fitter_kind(level, lm) == FitterKind::Profile ? profiles : regressors)++;
  EXPECT_EQ(profiles, 125);
  EXPECT_EQ(regressors, 183);
}

TEST_F(AsmModelTest, FitterDataViewsTheTables) {
  // Profile model 48 is a 1 by 9 mean and a 9 by 9 matrix, 90 values in one row of the profiles
  // table. The matrix starts after the 9 mean values, so matrix (2, 2) sits at 48 * 90 + 9 + 2 * 9
  // + 2.
  cv::Mat mean = asm_profile_mean(48);
  cv::Mat matrix = asm_profile_matrix(48);
  ASSERT_EQ(mean.cols, 9);
  ASSERT_EQ(matrix.rows, 9);
  EXPECT_EQ(mean.ptr<double>(), asm_tables().profiles.ptr<double>(48));  // a view, no copy
  EXPECT_EQ(mean.at<double>(4), synth_data().profile_models[48 * 90 + 4]);
  EXPECT_EQ(matrix.at<double>(2, 2), synth_data().profile_models[48 * 90 + 9 + 20]);
  // Each regressor row holds 161 weights, so row 182 starts at flat index 182 * 161.
  EXPECT_EQ(asm_regressor_row(182)[0], synth_data().regressor_weights[182 * 161]);
  // Past the last index, row 183 gives nullptr and profile 125 gives an empty Mat.
  EXPECT_EQ(asm_regressor_row(183), nullptr);
  EXPECT_TRUE(asm_profile_mean(125).empty());
}

TEST(AsmModelConvert, GrayAndDoubleViews) {
  cv::Mat rgb(4, 5, CV_8UC3, cv::Scalar(1, 2, 3));
  cv::Mat g;
  // A 4 by 5 three-channel 8-bit image becomes a 4 by 15 single-channel view on the same bytes,
  // with one column per channel value.
  asm_to_gray8(g, rgb);
  EXPECT_EQ(g.cols, 15);
  EXPECT_EQ(g.rows, 4);
  EXPECT_EQ(g.channels(), 1);
  EXPECT_EQ(g.data, rgb.data);
  cv::Mat f(2, 2, CV_32F, cv::Scalar(300.7f));
  // A float input is converted with saturation, so 300.7 lands at 255.
  asm_to_gray8(g, f);
  EXPECT_EQ(g.type(), CV_8U);
  EXPECT_EQ(g.at<uint8_t>(0, 0), 255);
  cv::Mat d(3, 1, CV_64F, cv::Scalar(2.5)), dd;
  asm_to_double(dd, d);
  // Input that is already double is shared, not copied, while 8-bit input is converted to CV_64F.
  EXPECT_EQ(dd.data, d.data);
  cv::Mat b(2, 2, CV_8U, cv::Scalar(7));
  asm_to_double(dd, b);
  EXPECT_EQ(dd.type(), CV_64F);
  EXPECT_EQ(dd.at<double>(1, 1), 7.0);
}

TEST(AsmFaceRegion, GrowsByTheMarginsAndClipsToTheImage) {
  cv::Mat img(200, 300, CV_8U, cv::Scalar(0));
  FaceHints h;
  h.cx = 100, h.cy = 100, h.width = 40, h.height = 30;
  h.eye_a_x = 90, h.eye_a_y = 95;
  cv::Mat region;
  FaceHints rh;
  // With all four margins at 1, the region reaches one box width left and right of the centre and
  // one height above and below it (y 70 to 130), as a view into img. Given hints shift by the
  // region origin (60, 70): the centre becomes (40, 30) and eye A becomes (30, 25). Unset hints
  // and the box size stay as they were.
  asm_face_region(region, rh, img, h, 1, 1, 1, 1);
  EXPECT_EQ(region.cols, 80);  // x from 60 to 140
  EXPECT_EQ(region.rows, 60);
  EXPECT_EQ(region.data, img.ptr(70, 60));
  EXPECT_EQ(rh.cx, 40);
  EXPECT_EQ(rh.cy, 30);
  EXPECT_EQ(rh.eye_a_x, 30);
  EXPECT_EQ(rh.eye_a_y, 25);
  EXPECT_EQ(rh.eye_b_x, kHintNotGiven);
  EXPECT_EQ(rh.width, 40);

  // At the border: clipped at 0 and at the image size.
  h.cx = 10, h.cy = 190, h.mouth_x = -99999, h.mouth_y = 5;
  // Centre (10, 190) would span x -30 to 50 and y 160 to 220. Clipping leaves 50 by 40 with origin
  // (0, 160), so cy becomes 30 while cx stays 10. A mouth x of -99999 makes the mouth count as not
  // given.
  asm_face_region(region, rh, img, h, 1, 1, 1, 1);
  EXPECT_EQ(region.cols, 50);
  EXPECT_EQ(region.rows, 40);  // 160 to 200
  EXPECT_EQ(rh.cx, 10);
  EXPECT_EQ(rh.cy, 30);
  EXPECT_EQ(rh.mouth_y, 5);  // not given: unchanged

  // The whole image is the image itself.
  h.cx = 150, h.cy = 100, h.width = 400, h.height = 400;
  // A 400 by 400 box around (150, 100) covers the 300 by 200 image on every side.
  asm_face_region(region, rh, img, h, 1, 1, 1, 1);
  EXPECT_EQ(region.data, img.data);
  EXPECT_EQ(region.size(), img.size());

  // A box wholly outside the image, or non-finite hints: an empty region, no crash.
  h.cx = 1000, h.cy = -500, h.width = 10, h.height = 10;
  asm_face_region(region, rh, img, h, 1, 1, 1, 1);
  EXPECT_TRUE(region.empty());
  h.cx = std::nan("");
  asm_face_region(region, rh, img, h, 1, 1, 1, 1);
  EXPECT_TRUE(region.empty());
}

TEST(AsmEyeMouth, DistanceAndItsFallbacks) {
  const cv::Mat mean = synth_mean();
  EXPECT_NEAR(asm_eye_mouth_distance(mean), 93.0, 1e-9);  // eyes at y -22, lip bottom at 71

  // Lip bottom missing: scaled from the first present upper and lower pair (eye A centre and
  // the top of the upper lip) against the reference face.
  cv::Mat no_lip = mean.clone();
  // Zero coordinates mark a landmark as absent, so zeroing row 74 removes the lip bottom.
  no_lip.at<double>(74, 0) = no_lip.at<double>(74, 1) = 0;
  const cv::Mat& ref = shape17_reference();
  const double ref_d = asm_eye_mouth_distance17(ref);
  // own is the distance in the mean from eye A centre (-37.5, -22) to the top of the upper lip (0,
  // 48). theirs is the same pair, points 0 and 15, in the 17-point reference.
  const double own = std::hypot(-37.5 - 0, -22 - 48);
  const double theirs =
      std::hypot(ref.at<double>(0, 0) - ref.at<double>(15, 0), ref.at<double>(0, 1) - ref.at<double>(15, 1));
  EXPECT_NEAR(asm_eye_mouth_distance(no_lip), ref_d * own / theirs, 1e-9);

  // No upper point of the list present: the extents decide.
  cv::Mat sparse = cv::Mat::zeros(77, 2, CV_64F);
  // Only rows 51 and 52 are set, and every other row is (0, 0) and so absent.
  sparse.at<double>(52, 0) = 10, sparse.at<double>(52, 1) = 10;
  sparse.at<double>(51, 0) = 40, sparse.at<double>(51, 1) = 20;
  // The shape spans 30 in x and 10 in y. The larger span is set against the reference's larger
  // extent, which is its x extent.
  const double spans = std::max(30.0, 10.0);
  const double ref_span = 67.6 + 74.6;  // the reference's x extent beats its y extent
  EXPECT_NEAR(asm_eye_mouth_distance(sparse), spans * std::hypot(-44.2 - 3.3, 43.4 + 56.3) / ref_span, 1e-9);

  // A shape that has no 17-point conversion: half its width.
  cv::Mat odd(5, 2, CV_64F, cv::Scalar(1));
  odd.at<double>(4, 0) = 21;
  // A 5-row shape has no 17-point conversion. Its x runs from 1 to 21, so half its width is 10.
  EXPECT_DOUBLE_EQ(asm_eye_mouth_distance(odd), 10.0);
}
