/*
 * Checks a GPU-backed image view: pictures pushed through the GPU pipeline to the view's gpuView
 * target show up in window renders, with fill mode and clear colour applied. Frames returned by
 * currentFrame must keep their pixels while later frames arrive, and translucent frames must blend
 * over the window. Each frame follows the same order: create a picture, add the view as a target,
 * process it synchronously, pump Automation, then read pixels. Tests skip in SetUp when built
 * without KIT_UI_HAS_GPU or when no GPU context is available, and their bodies compile only with
 * that macro.
 */
#include "UiTestSupport.h"

#ifdef KIT_UI_HAS_GPU
#include <kit/gpu/GPUContext.h>
#include <kit/gpu/GPUPicture.h>
#include <kit/gpu/GPUView.h>
#endif

using namespace kit;
using uitest::near;
using uitest::pixelAt;
using uitest::UiTest;

class UiGpuView : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
#ifndef KIT_UI_HAS_GPU
    // A skip in SetUp stops the test before its body runs.
    GTEST_SKIP() << "built without the GPU pipeline";
#else
    if (!GPUContext::shared().isAvailable()) GTEST_SKIP() << "no GPU context";
#endif
  }
#ifdef KIT_UI_HAS_GPU
  // A GPU view of side x side points at the window's corner, set up by `configure` before it
  // is laid out.
  std::shared_ptr<GPUImageView> addView(double side, const std::function<void(GPUImageView&)>& configure = {}) {
    auto view = std::make_shared<GPUImageView>();
    view->setFrame({0, 0, side, side});
    // Configuration runs before the view joins the window and is laid out, so settings are in
    // place for the first layout.
    if (configure) configure(*view);
    window->addSubview(view);
    window->layoutIfNeeded();
    return view;
  }
#endif
};

TEST_F(UiGpuView, DrawsThePipelinesLastFrameWithFitAndClearColour) {
#ifdef KIT_UI_HAS_GPU
  auto view = addView(100, [](GPUImageView& v) {
    v.setFillMode(1);  // aspect fit
    v.setClearColor(Color{0, 0, 1, 1});
  });
  ASSERT_TRUE(view->gpuView());
  // Before any frame: the clear colour.
  EXPECT_TRUE(near(pixelAt(window->render(1), 50, 50), {0, 0, 255, 255}));
  auto picture = GPUPicture::create(Image::filled(40, 20, 255, 0, 0));
  ASSERT_TRUE(picture);
  picture->addTarget(view->gpuView());
  ASSERT_TRUE(picture->processImageSynchronously());
  Automation::pump();
  auto shot = window->render(2);
  EXPECT_TRUE(near(pixelAt(shot, 50, 50), {255, 0, 0, 255}, 8)) << "the picture in the middle";
  // A 40 by 20 picture fitted into a square leaves bands above and below it in the clear colour.
  EXPECT_TRUE(near(pixelAt(shot, 50, 5), {0, 0, 255, 255}, 8)) << "letterbox in the clear colour";
#endif
}

TEST_F(UiGpuView, EachFrameKeepsItsPixelsWhileLaterFramesReuseStorage) {
#ifdef KIT_UI_HAS_GPU
  auto view = addView(20);
  ASSERT_TRUE(view->gpuView());
  // Colours whose channels all differ, so a swapped byte order shows.
  const std::vector<int> colours[] = {{10, 100, 200, 255}, {200, 30, 90, 255}, {60, 220, 5, 255}, {120, 0, 250, 255}};
  ImagePtr first;
  for (const auto& c : colours) {
    auto picture =
        GPUPicture::create(Image::filled(40, 40, std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2])));
    ASSERT_TRUE(picture);
    picture->addTarget(view->gpuView());
    ASSERT_TRUE(picture->processImageSynchronously());
    Automation::pump();
    ImagePtr frame = view->currentFrame();
    ASSERT_TRUE(frame);
    // Asking twice for the same frame returns the same image pointer.
    EXPECT_EQ(frame, view->currentFrame()) << "one picture per frame";
    EXPECT_TRUE(near(pixelAt(frame, 10, 10), c, 1));
    const auto shown = pixelAt(window->render(2), 10, 10);
    EXPECT_TRUE(near(shown, c, 1)) << "the window shows the frame: " << shown[0] << "," << shown[1] << "," << shown[2];
    // Only the first frame is kept, to check at the end that later frames did not overwrite it.
    if (!first) first = frame;
  }
  EXPECT_TRUE(near(pixelAt(first, 10, 10), colours[0], 1)) << "a picture handed out stays as it was";
#endif
}

// Opaque frames are painted as a copy, translucent ones still over what lies beneath.
TEST_F(UiGpuView, TranslucentFramesStillBlendOverTheWindow) {
#ifdef KIT_UI_HAS_GPU
  window->setBackgroundColor(Color{0, 0, 1, 1});
  auto view = addView(20);
  ASSERT_TRUE(view->gpuView());
  struct Case {
    std::vector<int> straight, shown;
  };
  // The second case is red at alpha 128 over the blue window: red 255 × 128/255 = 128, blue 255 ×
  // (1 - 128/255) ≈ 127, giving (128, 0, 127, 255).
  const Case cases[] = {{{200, 30, 90, 255}, {200, 30, 90, 255}}, {{255, 0, 0, 128}, {128, 0, 127, 255}}};
  for (const Case& c : cases) {
    const auto& p = c.straight;
    auto picture = GPUPicture::create(
        Image::filled(40, 40, std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2]), std::uint8_t(p[3])));
    ASSERT_TRUE(picture);
    picture->addTarget(view->gpuView());
    ASSERT_TRUE(picture->processImageSynchronously());
    Automation::pump();
    const auto shown = pixelAt(window->render(2), 10, 10);
    EXPECT_TRUE(near(shown, c.shown, 2)) << shown[0] << "," << shown[1] << "," << shown[2] << "," << shown[3];
  }
#endif
}
