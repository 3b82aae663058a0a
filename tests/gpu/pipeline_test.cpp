/*
 * Drives the GPU layer on a real OpenGL ES 2 context: the processing queue and its close, filters
 * and pipelines, uniform setting, framebuffer locking and the idle cache, captures with timeouts,
 * views with their fill modes, and the raw BGRA and YCbCr inputs. GL work reaches the processing
 * queue through runSync or the pipeline's own calls, and reads of GL or framebuffer state are
 * wrapped in runSync. A lock count from inUse() is compared with a baseline to show that each
 * frame gives back every framebuffer it took. Two small GPUInput targets, Grab and
 * HostPixelsProbe, end chains to ask for frame sizes or read frames directly. convertOnTheGPU
 * draws a reference YCbCr conversion to compare against.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "GpuTestSupport.h"

using namespace gputest;
using kit::GPUFilter;
using kit::GPUFilterPipeline;
using kit::GPUPicture;
using kit::GPUView;
using kit::Image;

namespace {

// With mode 1 every pixel becomes the grey amount; otherwise the input passes unchanged. For
// example, amount 0.4 draws 0.4 * 255 = 102.
const char* const kInvertShader = R"(
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform lowp float amount;
uniform int mode;
void main()
{
    lowp vec4 c = texture2D(inputImageTexture, textureCoordinate);
    if (mode == 1) c.rgb = vec3(amount);
    gl_FragColor = c;
}
)";

// A filter whose render step waits until released, to hold a frame in work.
class GateFilter : public GPUFilter {
 public:
  // The test sets this to let the held frame go on.
  std::promise<void> release;
  // Shared so the render step can wait without taking the future; it is built from release, which
  // must therefore be declared first.
  std::shared_future<void> released{release.get_future().share()};
  // Fulfilled when the first render step starts, so the test knows the frame is in work.
  std::promise<void> entered;
  bool first = true;
  void renderToTexture(const GLfloat* v, const GLfloat* t) override {
    // Only the first frame is held; later frames render at once, and entered is set only once.
    if (first) {
      first = false;
      entered.set_value();
      released.wait();
    }
    GPUFilter::renderToTexture(v, t);
  }

 private:
  // The constructor is private with GPUFilter as a friend, so GPUFilter::create<GateFilter> is the
  // way to build one.
  friend class GPUFilter;
  GateFilter() = default;
};

}  // namespace

// The context runs on its own processing queue: the test thread is not on it, a runSync body is,
// and GL calls made there read the ES version string.
TEST(GPUContextTest, RealGLES2OnTheProcessingQueue) {
  ASSERT_TRUE(gpu().isAvailable());
  EXPECT_TRUE(gpu().supportsBGRA());
  EXPECT_FALSE(gpu().isOnProcessingQueue());
  std::string version;
  bool inlineRan = false;
  gpu().runSync([&] {
    version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_TRUE(gpu().isOnProcessingQueue());
    // Nested runSync runs inline instead of waiting for itself.
    gpu().runSync([&] { inlineRan = true; });
  });
  EXPECT_TRUE(inlineRan);
  EXPECT_NE(version.find("OpenGL ES"), std::string::npos);
}

// Closing (as exit does) lets the task in flight finish and drops every later one, so no GL
// call runs while the driver tears down. Run in a child: closing is for good.
TEST(GPUContextTest, CloseFinishesTheTaskInFlightAndDropsTheRest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the queue has a thread
  // Exit code 0 requires three things: close() returned only after the running task set bit 1, the
  // queued task (bit 2) never ran, and tasks submitted after close (bits 4 and 8) were dropped.
  // Exit code 3 means no GPU, which fails the check.
  EXPECT_EXIT(
      {
        auto& ctx = kit::GPUContext::shared();
        if (!ctx.isAvailable()) std::exit(3);
        std::atomic<int> ran{0};
        std::promise<void> started;
        ctx.runAsync([&] {
          // Signals that the task has begun, so close() is called while it is in flight.
          started.set_value();
          // The sleep keeps the task running well past the call to close(), so inFlightDone shows
          // that close waited for it.
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          glFinish();
          ran |= 1;
        });
        ctx.runAsync([&] { ran |= 2; });  // queued behind: dropped
        started.get_future().wait();
        ctx.close();
        const bool inFlightDone = ran == 1;
        ctx.runAsync([&] { ran |= 4; });
        ctx.runSync([&] { ran |= 8; });
        ctx.processingQueue()->sync([] {});
        std::exit(inFlightDone && ran == 1 && ctx.isClosed() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Three pass-through stages keep the size and every byte; the gradient differs from row to row, so
// a flip would show. Once the scope ends, every lock taken has been returned.
TEST(GPUPipelineTest, PassThroughKeepsEveryPixelAndRowZeroOnTop) {
  const std::size_t before = inUse();
  {
    auto picture = gradient(7, 5);
    auto out = renderChain(picture, {GPUFilter::passthrough(), GPUFilter::passthrough(), GPUFilter::passthrough()});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), 7);
    ASSERT_EQ(out->height(), 5);
    EXPECT_EQ(out->data(), picture->data());
  }
  EXPECT_EQ(inUse(), before);
}

// A shader that fails to compile makes create return null and logs both a fixed message and the
// compiler's text naming the bad identifier.
TEST(GPUPipelineTest, RefusedShaderGivesNothingAndLogsTheCompiler) {
  LogCapture log;
  EXPECT_EQ(GPUFilter::create("void main() { gl_FragColor = nonsense; }"), nullptr);
  EXPECT_TRUE(log.contains("shader program refused"));
  EXPECT_TRUE(log.contains("nonsense"));
}

// Two filters from the same source have separate programs, so uniforms set on one do not reach the
// other; repeated sets on a keep only the last value.
TEST(GPUPipelineTest, UniformSettersApplyInOrderPerFilter) {
  auto a = GPUFilter::create(kInvertShader);
  auto b = GPUFilter::create(kInvertShader);
  ASSERT_TRUE(a && b);
  // uniformIndex gives the program's location for a name, and -1 when the shader has no such
  // uniform.
  const GLint amount = a->uniformIndex("amount");
  ASSERT_GE(amount, 0);
  EXPECT_EQ(a->uniformIndex("missing"), -1);
  a->setInteger(1, "mode");
  b->setInteger(1, "mode");
  // Set by index three times; the program keeps the last value, 0.4.
  for (float v : {0.1f, 0.9f, 0.4f}) a->setFloat(v, amount);
  b->setFloat(0.8f, "amount");
  EXPECT_FLOAT_EQ(a->floatUniformValue(amount), 0.4f);
  auto pic = Image::filled(3, 3, 10, 20, 30);
  // 0.4 * 255 = 102 and 0.8 * 255 = 204; rendering a again after b shows that b's value never
  // replaced a's.
  EXPECT_TRUE(allPixels(renderChain(pic, {a}), {102, 102, 102, 255}));
  EXPECT_TRUE(allPixels(renderChain(pic, {b}), {204, 204, 204, 255}));
  EXPECT_TRUE(allPixels(renderChain(pic, {a}), {102, 102, 102, 255}));
}

// Each frame, a filter locks its output and its target unlocks it once drawn, so the count returns
// to base. The cache hands back the same targets every frame, so idleCount stays steady.
TEST(GPUPipelineTest, LockCountsReturnToZeroAndTargetsAreReused) {
  auto picture = GPUPicture::create(gradient(9, 7));
  ASSERT_TRUE(picture);
  const std::size_t base = inUse();
  auto f1 = GPUFilter::passthrough();
  auto f2 = GPUFilter::passthrough();
  auto f3 = GPUFilter::passthrough();
  // Links picture to f1, f2 and f3 in turn, with no output view.
  GPUFilterPipeline chain({f1, f2, f3}, picture, nullptr);
  ASSERT_TRUE(picture->processImageSynchronously());
  EXPECT_EQ(inUse(), base);
  const std::size_t idle = gpu().framebufferCache().idleCount();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(picture->processImageSynchronously());
  EXPECT_EQ(inUse(), base);
  EXPECT_EQ(gpu().framebufferCache().idleCount(), idle);  // no new targets per frame
  // A filter branching to two targets keeps its target alive until both have drawn.
  auto side = GPUFilter::passthrough();
  // f1 now feeds both f2 and side.
  f1->addTarget(side);
  ASSERT_TRUE(picture->processImageSynchronously());
  EXPECT_EQ(inUse(), base);
  // A pending capture holds one extra lock on the captured frame until it is taken.
  f2->useNextFrameForImageCapture();
  ASSERT_TRUE(picture->processImageSynchronously());
  // Taking the capture returns that extra lock.
  EXPECT_EQ(inUse(), base + 1);
  EXPECT_TRUE(f2->imageFromCurrentFramebuffer());
  EXPECT_EQ(inUse(), base);
  // Captured from the processing queue itself: the run is made inline.
  kit::ImagePtr inlineShot;
  gpu().runSync([&] { inlineShot = picture->processImageUpToFilter(f3); });
  ASSERT_TRUE(inlineShot);
  // Running up to f3 passes through three copies, so the bytes match the gradient.
  EXPECT_EQ(inlineShot->data(), gradient(9, 7)->data());
  EXPECT_EQ(inUse(), base);
}

// The cache is shared, so it is emptied first and the default limit is restored at the end.
TEST(GPUPipelineTest, IdleRenderTargetsStayWithinTheLimit) {
  auto& cache = gpu().framebufferCache();
  cache.purge();
  // The limit equals three 20 x 20 RGBA targets: 3 * 20 * 20 * 4 = 4800 bytes.
  cache.setIdleLimit(3 * 20 * 20 * 4);
  auto f = GPUFilter::passthrough();
  for (int size = 11; size <= 20; ++size) {  // a new size every frame
    auto out = renderChain(Image::filled(size, size, 1, 2, 3), {f});
    ASSERT_TRUE(out);
    // Each frame leaves a target of a size no later frame asks for, so the cache must drop old
    // ones to stay under 4800 bytes.
    EXPECT_LE(cache.idleBytes(), std::size_t(3 * 20 * 20 * 4));
  }
  // The limit trims rather than empties: at least one target stays idle.
  EXPECT_GE(cache.idleCount(), 1u);
  cache.setIdleLimit(kit::GPUFramebufferCache::kDefaultIdleLimit);
}

// A filter set to prevent rendering draws nothing and passes nothing on, yet still drops its input
// framebuffer, so the source's lock is returned.
TEST(GPUPipelineTest, PreventRenderingDrawsNothingAndReleasesTheInput) {
  auto picture = GPUPicture::create(gradient(5, 3));
  const std::size_t base = inUse();
  auto stop = GPUFilter::passthrough();
  auto view = GPUView::create({5, 3});
  GPUFilterPipeline chain({stop}, picture, view);
  stop->setPreventRendering(true);
  ASSERT_TRUE(picture->processImageSynchronously());
  EXPECT_EQ(view->frameCount(), 0);
  EXPECT_EQ(view->snapshot(), nullptr);
  EXPECT_EQ(stop->inputFramebuffer(), nullptr);
  EXPECT_EQ(inUse(), base);
  // Turning it back off lets the next frame reach the view.
  stop->setPreventRendering(false);
  ASSERT_TRUE(picture->processImageSynchronously());
  EXPECT_EQ(view->frameCount(), 1);
}

// Covers two timeouts: a capture with no frame coming, and a capture whose frame finishes only
// after it has given up.
TEST(GPUPipelineTest, CaptureTimesOutAndALateFrameDoesNotFeedTheNextCapture) {
  auto picture = GPUPicture::create(Image::filled(4, 4, 50, 60, 70));
  // Nothing is rendered: the capture gives up.
  auto idleFilter = GPUFilter::passthrough();
  idleFilter->useNextFrameForImageCapture();
  // Waits 0.1 s, then returns null and clears the request.
  EXPECT_EQ(idleFilter->imageFromCurrentFramebuffer(0.1), nullptr);
  EXPECT_FALSE(idleFilter->capturePending());

  const std::size_t base = inUse();
  // Built through create<GateFilter> with the pass-through shader, so its output equals its input.
  auto gate = GPUFilter::create<GateFilter>(GPUFilter::kPassthroughFragmentShader);
  ASSERT_TRUE(gate);
  GPUFilterPipeline chain({gate}, picture, nullptr);
  gate->useNextFrameForImageCapture();
  auto entered = gate->entered.get_future();
  // processImage returns at once; the frame runs on the queue and halts in the gate's first render
  // step.
  ASSERT_TRUE(picture->processImage());
  entered.wait();  // the frame is in work
  // Let the frame finish only after the capture has timed out.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    gate->release.set_value();
  });
  EXPECT_EQ(gate->imageFromCurrentFramebuffer(0.05), nullptr);
  late.join();
  // Waits for the released frame to finish on the queue before its locks are checked.
  gpu().finish();
  EXPECT_FALSE(gate->capturePending());
  EXPECT_EQ(inUse(), base);  // the late frame's extra lock was given back
  // Its signal was dropped: a capture with no new frame still times out.
  EXPECT_EQ(gate->imageFromCurrentFramebuffer(0.05), nullptr);
  // And a real next frame is captured.
  gate->useNextFrameForImageCapture();
  ASSERT_TRUE(picture->processImage());
  // Uses the default timeout; the gate no longer holds frames, so the capture gets the picture's
  // colour.
  EXPECT_TRUE(allPixels(gate->imageFromCurrentFramebuffer(), {50, 60, 70, 255}));
  EXPECT_EQ(inUse(), base);
}

// A picture runs one frame at a time: while a run is queued or running, further processImage and
// processImageSynchronously calls return false.
TEST(GPUPipelineTest, PictureRefusesANewRunWhileOneIsInFlight) {
  auto picture = GPUPicture::create(gradient(3, 3));
  std::promise<void> release;
  auto released = release.get_future().share();
  // Blocking the queue keeps the next run from starting, so it is still pending when the later
  // calls are made.
  gpu().runAsync([released] { released.wait(); });  // hold the processing queue
  std::promise<void> done;
  ASSERT_TRUE(picture->processImage([&] { done.set_value(); }));
  EXPECT_TRUE(picture->isProcessing());
  EXPECT_FALSE(picture->processImage());
  EXPECT_FALSE(picture->processImageSynchronously());
  release.set_value();
  // The completion handler passed to processImage fires when the run ends.
  done.get_future().wait();
  // finish drains the queue, so isProcessing has been cleared before it is read.
  gpu().finish();
  EXPECT_FALSE(picture->isProcessing());
  EXPECT_TRUE(picture->processImage());
  gpu().finish();
}

// Every change to the pipeline's filter list rewires the source, filters and view, so each output
// has its next neighbour as its sole target.
TEST(GPUPipelineTest, PipelineRelinksNeighboursOnEveryChange) {
  auto picture = GPUPicture::create(gradient(3, 2));
  auto view = GPUView::create({3, 2});
  auto a = GPUFilter::passthrough(), b = GPUFilter::passthrough(), c = GPUFilter::passthrough();
  GPUFilterPipeline chain({a, b}, picture, view);
  // True only if out has exactly one target and that target is in.
  auto only = [](const auto& out, const kit::GPUInputPtr& in) {
    auto t = out->targets();
    return t.size() == 1 && t[0] == in;
  };
  EXPECT_TRUE(only(picture, a));
  EXPECT_TRUE(only(a, b));
  EXPECT_TRUE(only(b, view));

  // Replacing index 0 relinks the chain as picture, c, b and unlinks a entirely.
  chain.replaceFilterAtIndex(0, c);
  EXPECT_EQ(chain.filters()[0], c);
  EXPECT_TRUE(only(picture, c));
  EXPECT_TRUE(only(c, b));
  EXPECT_TRUE(a->targets().empty());

  chain.replaceFilterAtIndex(5, a);  // ignored
  EXPECT_EQ(chain.filters().size(), 2u);

  // addFilter inserts at the given index, here between c and b.
  chain.addFilter(a, 1);
  EXPECT_TRUE(only(c, a));
  EXPECT_TRUE(only(a, b));
  chain.removeFilterAtIndex(0);
  EXPECT_TRUE(only(picture, a));
  // With no filters the picture feeds the view directly, and the frame arrives unchanged.
  chain.removeAllFilters();
  EXPECT_TRUE(only(picture, view));
  ASSERT_TRUE(picture->processImageSynchronously());
  auto shot = view->snapshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->data(), gradient(3, 2)->data());
}

// Fits a 20 x 10 picture into a 10 x 10 view. Fit scales by the smaller ratio, 0.5, to 10 x 5 and
// centres it, leaving green bars of 2.5 rows above and below. Fill scales by the larger ratio,
// 1.0, and crops to the middle 10 columns, source x 5 to 14, so the left edge is red and the right
// edge blue.
TEST(GPUViewTest, AspectFitLetterboxesAndFillCrops) {
  // 20 x 10: left half red, right half blue.
  std::vector<std::uint8_t> bytes(20 * 10 * 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      std::uint8_t* p = &bytes[(y * 20 + x) * 4];
      p[0] = x < 10 ? 255 : 0;
      p[2] = x < 10 ? 0 : 255;
      p[3] = 255;
    }
  auto picture = GPUPicture::create(Image::create(20, 10, bytes));
  auto view = GPUView::create({10, 10});
  // Green marks wherever the picture is not drawn.
  view->setBackgroundColor(0, 1, 0, 1);
  picture->addTarget(view);

  view->setFillMode(GPUView::FillMode::PreserveAspectRatio);
  ASSERT_TRUE(picture->processImageSynchronously());
  auto fit = view->snapshot();
  EXPECT_EQ(px(fit, 0, 0), (std::array<int, 4>{0, 255, 0, 255}));  // bar
  EXPECT_EQ(px(fit, 9, 9), (std::array<int, 4>{0, 255, 0, 255}));  // bar
  EXPECT_EQ(px(fit, 0, 5), (std::array<int, 4>{255, 0, 0, 255}));  // whole width shown
  EXPECT_EQ(px(fit, 9, 5), (std::array<int, 4>{0, 0, 255, 255}));

  view->setFillMode(GPUView::FillMode::PreserveAspectRatioAndFill);
  ASSERT_TRUE(picture->processImageSynchronously());
  auto fill = view->snapshot();
  EXPECT_EQ(px(fill, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));  // no bars
  EXPECT_EQ(px(fill, 9, 9), (std::array<int, 4>{0, 0, 255, 255}));
  // The view draws one frame per processImageSynchronously.
  EXPECT_EQ(view->frameCount(), 2);
}

TEST(GPUViewTest, ANewSizeDrawsTheLastPictureAgain) {
  // A still picture that arrives before the view is laid out (1 x 1) must show once it is.
  auto picture = GPUPicture::create(gradient(8, 4));
  auto view = GPUView::create({1, 1});
  picture->addTarget(view);
  ASSERT_TRUE(picture->processImageSynchronously());
  // Changing the size redraws the last frame at once, with no further processImage.
  view->setSize({8, 4});
  auto shot = view->snapshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width(), 8);
  EXPECT_EQ(shot->data(), gradient(8, 4)->data());
  // Two frames: the one drawn at 1 x 1 and the redraw.
  EXPECT_EQ(view->frameCount(), 2);
  view->setSize({8, 4});  // the same size: nothing to draw
  EXPECT_EQ(view->frameCount(), 2);
}

// A BGRA input swaps red and blue on upload, so bytes 10, 20, 30 read back as red 30, green 20,
// blue 10.
TEST(GPURawDataInputTest, BgraBytesArriveAsRgba) {
  auto input = kit::GPURawDataInput::create(kit::GPURawDataInput::Format::BGRA);
  ASSERT_TRUE(input);
  std::vector<std::uint8_t> bgra;
  for (int i = 0; i < 5 * 3; ++i) bgra.insert(bgra.end(), {10, 20, 30, 255});
  ASSERT_TRUE(input->updateData(bgra.data(), {5, 3}));
  // A null data pointer is refused.
  EXPECT_FALSE(input->updateData(nullptr, {5, 3}));
  auto f = GPUFilter::passthrough();
  input->addTarget(f);
  f->useNextFrameForImageCapture();
  // processData pushes the last uploaded bytes through to the filter.
  input->processData();
  EXPECT_TRUE(allPixels(f->imageFromCurrentFramebuffer(), {30, 20, 10, 255}));
}

// Each case fills every luma byte with y and every chroma pair with cb and cr, then checks the
// converted colour within 2. Full range uses luma 0 to 255 as is, while video range maps 16 to 235
// onto 0 to 255; for example, full Y 76, Cb 85, Cr 255 comes out red as 254, 0, 0.
TEST(GPUYCbCrInputTest, ConvertsFullAndVideoRange) {
  auto input = kit::GPUYCbCrInput::create();
  ASSERT_TRUE(input);
  auto f = GPUFilter::passthrough();
  input->addTarget(f);
  struct Case {
    kit::GPUYCbCrInput::Range range;
    std::uint8_t y, cb, cr;
    std::array<int, 4> rgb;
  };
  using R = kit::GPUYCbCrInput::Range;
  const Case cases[] = {
      {R::Full, 128, 128, 128, {128, 128, 128, 255}}, {R::Full, 0, 128, 128, {0, 0, 0, 255}},
      {R::Full, 255, 128, 128, {255, 255, 255, 255}}, {R::Full, 76, 85, 255, {254, 0, 0, 255}},  // red
      {R::Video, 16, 128, 128, {0, 0, 0, 255}},       {R::Video, 235, 128, 128, {255, 255, 255, 255}},
      {R::Video, 145, 54, 34, {0, 255, 0, 255}},  // green
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.y));
    // 5 x 3 luma (odd) with a pitch of 8; 3 x 2 chroma pairs with a pitch of 8.
    std::vector<std::uint8_t> luma(8 * 3, c.y), chroma(8 * 2, 0);
    // Each chroma row holds 3 pairs, (5 + 1) / 2, and 2 rows cover the 3 luma rows; bytes 6 and 7
    // of each row are padding.
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 3; ++k) {
        chroma[i * 8 + k * 2] = c.cb;
        chroma[i * 8 + k * 2 + 1] = c.cr;
      }
    f->useNextFrameForImageCapture();
    ASSERT_TRUE(input->processFrame(luma.data(), 8, chroma.data(), 8, {5, 3}, c.range));
    EXPECT_TRUE(allPixels(f->imageFromCurrentFramebuffer(), c.rgb, 2));
  }
  std::uint8_t plane[4] = {};
  EXPECT_FALSE(input->processFrame(plane, 1, plane, 2, {4, 2}, R::Full));  // pitch too small
  // Frames of other sizes on the same input after those of one size (whose texture storage
  // was reused frame to frame): the textures are made anew for each size.
  for (const int w : {6, 5}) {
    SCOPED_TRACE(w);
    // Chroma rows hold (w + 1) / 2 pairs, which is 3 for both w = 6 and w = 5, so the pitch is 6
    // either way; 4 luma rows need 2 chroma rows.
    std::vector<std::uint8_t> luma(std::size_t(w) * 4, 200), chroma(std::size_t((w + 1) / 2) * 2 * 2, 128);
    f->useNextFrameForImageCapture();
    ASSERT_TRUE(
        input->processFrame(luma.data(), std::size_t(w), chroma.data(), std::size_t((w + 1) / 2) * 2, {w, 4}, R::Full));
    auto out = f->imageFromCurrentFramebuffer();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), w);
    EXPECT_TRUE(allPixels(out, {200, 200, 200, 255}, 2));
  }
}

// Each case reads the red channel, which equals luma when chroma is neutral, and checks where the
// rotation puts each source pixel. For example, Right makes a 2 x 3 frame whose row 0 is 40, 10:
// source column 0 read bottom to top, which is a clockwise turn.
TEST(GPUYCbCrInputTest, RotationsTurnTheFrame) {
  auto input = kit::GPUYCbCrInput::create();
  auto f = GPUFilter::passthrough();
  input->addTarget(f);
  // 3 x 2 luma: row 0 = 10 20 30, row 1 = 40 50 60; neutral chroma.
  const std::uint8_t luma[6] = {10, 20, 30, 40, 50, 60};
  // One chroma row of two neutral pairs covers both luma rows, with a pitch of 4.
  const std::uint8_t chroma[4] = {128, 128, 128, 128};
  using Rot = kit::GPUYCbCrInput::Rotation;
  struct Case {
    Rot rotation;
    int w, h;
    std::vector<int> rows;  // output red, row by row
  };
  const Case cases[] = {
      {Rot::None, 3, 2, {10, 20, 30, 40, 50, 60}},           {Rot::Right, 2, 3, {40, 10, 50, 20, 60, 30}},
      {Rot::Left, 2, 3, {30, 60, 20, 50, 10, 40}},           {Rot::Rotate180, 3, 2, {60, 50, 40, 30, 20, 10}},
      {Rot::FlipHorizontal, 3, 2, {30, 20, 10, 60, 50, 40}}, {Rot::RightFlipHorizontal, 2, 3, {10, 40, 20, 50, 30, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.rotation));
    input->setRotation(c.rotation);
    // outputSize gives the turned size without a frame, swapping width and height for quarter
    // turns.
    EXPECT_EQ(input->outputSize({3, 2}), (kit::GPUSize{c.w, c.h}));
    f->useNextFrameForImageCapture();
    ASSERT_TRUE(input->processFrame(luma, 3, chroma, 4, {3, 2}, kit::GPUYCbCrInput::Range::Full));
    auto out = f->imageFromCurrentFramebuffer();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), c.w);
    ASSERT_EQ(out->height(), c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) EXPECT_EQ(px(out, x, y)[0], c.rows[std::size_t(y * c.w + x)]);
  }
}

// The input converts each frame at the smallest size its targets need. Fill on 10 x 10 takes the
// larger scale, max(10/40, 10/20) = 0.5, giving 20 x 10; fit takes 0.25, giving 10 x 5; stretch to
// 12 x 4 takes max(0.3, 0.2) = 0.3, giving 12 x 6. A larger view, a pending capture, a second
// target filter or scaling turned off each keep the full 40 x 20.
TEST(GPUYCbCrInputTest, FramesAreConvertedAtTheSizeTheirViewsShow) {
  // A 40 x 20 frame: luma 50 on the left half, 200 on the right; neutral chroma.
  std::vector<std::uint8_t> luma(40 * 20), chroma(40 * 10, 128);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) luma[std::size_t(y * 40 + x)] = x < 20 ? 50 : 200;
  using Fill = GPUView::FillMode;
  struct Case {
    const char* what;
    bool scales;
    Fill fill;
    kit::GPUSize viewSize;
    bool capture;       // a capture pending on the filter
    bool secondTarget;  // the filter also feeds a filter with no target
    kit::GPUSize filterSees;
  };
  const Case cases[] = {
      {"fill: the larger scale", true, Fill::PreserveAspectRatioAndFill, {10, 10}, false, false, {20, 10}},
      {"fit: the smaller scale", true, Fill::PreserveAspectRatio, {10, 10}, false, false, {10, 5}},
      {"stretch: the larger scale", true, Fill::Stretch, {12, 4}, false, false, {12, 6}},
      {"a view as large as the frame", true, Fill::PreserveAspectRatioAndFill, {80, 40}, false, false, {40, 20}},
      {"a capture needs every pixel", true, Fill::PreserveAspectRatioAndFill, {10, 10}, true, false, {40, 20}},
      {"a target that uses every pixel", true, Fill::PreserveAspectRatioAndFill, {10, 10}, false, true, {40, 20}},
      {"scaling off", false, Fill::PreserveAspectRatioAndFill, {10, 10}, false, false, {40, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto input = kit::GPUYCbCrInput::create();
    ASSERT_TRUE(input);
    input->setScalesToTargets(c.scales);
    auto f = GPUFilter::passthrough();
    auto view = GPUView::create({1, 1});
    view->setFillMode(c.fill);
    view->setSize(c.viewSize);
    input->addTarget(f);
    f->addTarget(view);
    auto other = GPUFilter::passthrough();
    if (c.secondTarget) f->addTarget(other);
    if (c.capture) f->useNextFrameForImageCapture();
    ASSERT_TRUE(input->processFrame(luma.data(), 40, chroma.data(), 40, {40, 20}, kit::GPUYCbCrInput::Range::Full));
    // outputFrameSize is read inside runSync, like the other framebuffer state read here.
    kit::GPUContext::shared().runSync([&] { EXPECT_EQ(f->outputFrameSize(), c.filterSees); });
    if (c.capture) {
      // Taking the capture returns its lock on the frame.
      EXPECT_TRUE(f->imageFromCurrentFramebuffer());
    }
    // What the view shows does not depend on the size the chain ran at.
    auto shot = view->snapshot();
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width(), c.viewSize.width);
    for (int y = 0; y < shot->height(); ++y)
      for (int x = 0; x < shot->width(); ++x) {
        // u is the pixel centre's horizontal position, from 0 to 1.
        const double u = (x + 0.5) / shot->width();
        if (std::abs(u - 0.5) < 0.2) continue;  // the edge between the halves
        const bool fit = c.fill == Fill::PreserveAspectRatio;
        if (fit && (y == 2 || y == 7)) continue;  // the picture's edges
        // In fit mode the 10 x 5 picture spans rows 2.5 to 7.5, so rows above 2 and below 7 are
        // background, read as red 0.
        const bool bar = c.fill == Fill::PreserveAspectRatio && (y < 2 || y > 7);
        const int want = bar ? 0 : (u < 0.5 ? 50 : 200);
        ASSERT_NEAR(px(shot, x, y)[0], want, 2) << x << "," << y;
      }
  }
}

// The conversion as the GL would draw it: both planes as linearly filtered textures, BT.601
// in the fragment shader, drawn at `out` with the rotation's texture coordinates.
kit::ImagePtr convertOnTheGPU(const std::vector<std::uint8_t>& luma, const std::vector<std::uint8_t>& chroma,
                              kit::GPUSize size, bool video, const GLfloat coords[8], kit::GPUSize out) {
  // Chroma's red channel holds Cb and its alpha holds Cr, each centred by subtracting 128/255.
  static const char* const kShader = R"(
varying highp vec2 textureCoordinate;
uniform sampler2D luminanceTexture;
uniform sampler2D chrominanceTexture;
uniform mediump mat3 colorConversionMatrix;
uniform mediump float lumaOffset;
void main()
{
    mediump vec3 yuv;
    yuv.x = texture2D(luminanceTexture, textureCoordinate).r - lumaOffset;
    yuv.yz = texture2D(chrominanceTexture, textureCoordinate).ra - vec2(128.0 / 255.0);
    gl_FragColor = vec4(colorConversionMatrix * yuv, 1.0);
}
)";
  // Column-major, as glUniformMatrix3fv reads it with transpose false: R = Y + 1.4 Cr, G = Y -
  // 0.343 Cb - 0.711 Cr, B = Y + 1.765 Cb.
  const GLfloat kFull[9] = {1.0f, 1.0f, 1.0f, 0.0f, -0.343f, 1.765f, 1.4f, -0.711f, 0.0f};
  // Video range scales by 1.164 after lumaOffset 16/255 is removed, so luma 235 reaches (235 - 16)
  // / 255 * 1.164, about 1.0.
  const GLfloat kVideo[9] = {1.164f, 1.164f, 1.164f, 0.0f, -0.392f, 2.017f, 1.596f, -0.813f, 0.0f};
  kit::ImagePtr result;
  kit::GPUContext::shared().runSync([&] {
    auto program = kit::GPUProgram::create(GPUFilter::kVertexShader, kShader);
    // If the shader fails, result stays null.
    if (!program) return;
    kit::GPUContext::shared().useProgram(*program);
    GLuint textures[2] = {kit::gpuCreateTexture(), kit::gpuCreateTexture()};
    // Alignment 1 because rows of odd byte counts, such as 90, are not padded to 4; it is set back
    // to the default 4 after both uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, size.width, size.height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 luma.data());
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    // Chroma is half size rounded up, with two bytes per texel.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, (size.width + 1) / 2, (size.height + 1) / 2, 0,
                 GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, chroma.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Takes a target of the output size from the shared cache; it is unlocked once its image is
    // read, so it goes back for reuse.
    auto target = kit::GPUContext::shared().framebufferCache().fetch(out);
    target->activate();
    glUniform1i(program->uniform("luminanceTexture"), 4);
    glUniform1i(program->uniform("chrominanceTexture"), 5);
    glUniformMatrix3fv(program->uniform("colorConversionMatrix"), 1, GL_FALSE, video ? kVideo : kFull);
    glUniform1f(program->uniform("lumaOffset"), video ? 16.0f / 255.0f : 0.0f);
    glEnableVertexAttribArray(kit::GPUProgram::kPositionAttribute);
    glEnableVertexAttribArray(kit::GPUProgram::kTextureCoordinateAttribute);
    glVertexAttribPointer(kit::GPUProgram::kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, GPUFilter::kSquareVertices);
    glVertexAttribPointer(kit::GPUProgram::kTextureCoordinateAttribute, 2, GL_FLOAT, GL_FALSE, 0, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    result = target->image();
    target->unlock();
    glDeleteTextures(2, textures);
  });
  return result;
}

// A target that asks for frames of a given size and keeps the last one it got.
class Grab : public kit::GPUInput {
 public:
  kit::GPUSize wanted;
  kit::ImagePtr last;
  // The new frame is locked before the old one is unlocked, so passing the same framebuffer again
  // never drops its count to zero in between.
  void setInputFramebuffer(kit::GPUFramebufferPtr framebuffer, int) override {
    if (framebuffer) framebuffer->lock();
    if (fb_) fb_->unlock();
    fb_ = std::move(framebuffer);
  }
  void setInputSize(kit::GPUSize, int) override {}
  // An empty wanted size accepts whatever is offered.
  kit::GPUSize sizeNeededFor(kit::GPUSize offered) const override { return wanted.empty() ? offered : wanted; }
  // Keeps the frame's image and returns the lock at once.
  void newFrameReady(double, int) override {
    if (!fb_) return;
    last = fb_->image();
    fb_->unlock();
    fb_ = nullptr;
  }

 private:
  kit::GPUFramebufferPtr fb_;
};

// For every turn, range and scaling, compares the input's output with the reference that
// convertOnTheGPU draws at the same size. The mean difference per channel must stay under 0.5, and
// no byte may differ by more than 3.
TEST(GPUYCbCrInputTest, ConvertsAsFilteredTexturesWouldForEveryTurnRangeAndScale) {
  // 90 x 61 (odd height, so the last chroma row covers one luma row): fine detail, hard edges
  // and a saturated patch, in both planes.
  const kit::GPUSize size{90, 61};
  // Chroma is (90 + 1) / 2 = 45 wide by (61 + 1) / 2 = 31 high.
  const int cw = 45, ch = 31;
  std::vector<std::uint8_t> luma(std::size_t(size.width) * size.height), chroma(std::size_t(cw) * ch * 2);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      luma[std::size_t(y * size.width + x)] = std::uint8_t((x * 37 + y * 11 + (x * y) % 23 * 9) % 256);
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      std::uint8_t* p = &chroma[std::size_t(y * cw + x) * 2];
      const bool patch = x > 30 && y > 20;
      p[0] = patch ? 250 : std::uint8_t(60 + (x * 5 + y * 3) % 140);
      p[1] = patch ? 10 : std::uint8_t(200 - (x * 7 + y) % 150);
    }
  using Rot = kit::GPUYCbCrInput::Rotation;
  // Texture coordinates for the four corners of kSquareVertices, one row per rotation, indexed by
  // the rotation's integer value below.
  const GLfloat kCoordinates[6][8] = {
      {0, 0, 1, 0, 0, 1, 1, 1}, {1, 0, 1, 1, 0, 0, 0, 1}, {0, 1, 0, 0, 1, 1, 1, 0},
      {1, 1, 0, 1, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 1, 0, 1}, {0, 0, 0, 1, 1, 0, 1, 1},
  };
  for (const Rot rot :
       {Rot::None, Rot::Left, Rot::Right, Rot::Rotate180, Rot::FlipHorizontal, Rot::RightFlipHorizontal})
    for (const bool video : {false, true})
      for (const bool scaled : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "rotation " << int(rot) << (video ? " video" : " full") << (scaled ? " scaled" : " full size"));
        auto input = kit::GPUYCbCrInput::create();
        ASSERT_TRUE(input);
        input->setRotation(rot);
        const kit::GPUSize upright = input->outputSize(size);
        auto grab = std::make_shared<Grab>();
        // For example, None turns 90 x 61 into 60 x 45.
        if (scaled) grab->wanted = {upright.width * 2 / 3, upright.height * 3 / 4};  // 0.67 and 0.75 of the frame
        input->addTarget(grab);
        // With scaling on, the input honours the target's size request.
        input->setScalesToTargets(scaled);
        ASSERT_TRUE(input->processFrame(luma.data(), std::size_t(size.width), chroma.data(), std::size_t(cw) * 2, size,
                                        video ? kit::GPUYCbCrInput::Range::Video : kit::GPUYCbCrInput::Range::Full));
        auto got = grab->last;
        ASSERT_TRUE(got);
        EXPECT_EQ(got->width(), scaled ? upright.width * 2 / 3 : upright.width);
        auto want = convertOnTheGPU(luma, chroma, size, video, kCoordinates[int(rot)], {got->width(), got->height()});
        ASSERT_TRUE(want);
        double sum = 0;
        int worst = 0;
        for (int y = 0; y < got->height(); ++y)
          for (int x = 0; x < got->width(); ++x)
            for (int k = 0; k < 4; ++k) {
              const int d = std::abs(int(px(got, x, y)[k]) - int(px(want, x, y)[k]));
              sum += d;
              worst = std::max(worst, d);
            }
        // Averaged over every byte of the frame.
        EXPECT_LT(sum / (got->width() * got->height() * 4.0), 0.5);
        EXPECT_LE(worst, 3);
      }
}

// Until setSize is called the view asks for the whole offered frame, so a frame that arrives early
// is not shrunk to its initial size.
TEST(GPUViewTest, AViewNotYetLaidOutAsksForTheWholeFrame) {
  auto view = GPUView::create({4, 4});
  kit::GPUContext::shared().runSync([&] { EXPECT_EQ(view->sizeNeededFor({40, 40}), (kit::GPUSize{40, 40})); });
  view->setSize({4, 4});
  kit::GPUContext::shared().runSync([&] { EXPECT_EQ(view->sizeNeededFor({40, 40}), (kit::GPUSize{4, 4})); });
  // Never larger than offered, never empty.
  kit::GPUContext::shared().runSync([&] {
    EXPECT_EQ(view->sizeNeededFor({2, 2}), (kit::GPUSize{2, 2}));
    // 4000 x 1 scaled to width 4 is 4 x 0.001, kept at one row.
    EXPECT_EQ(view->sizeNeededFor({4000, 1}), (kit::GPUSize{4, 1}));  // aspect fit
  });
}

// A target that keeps the frames it gets, and what their host pixels held while it had them.
class HostPixelsProbe : public kit::GPUInput {
 public:
  kit::GPUFramebufferPtr kept;
  std::vector<std::uint8_t> hostBytes, textureBytes;  // rows packed
  // Locks before unlocking, for the same reason as in Grab.
  void setInputFramebuffer(kit::GPUFramebufferPtr framebuffer, int) override {
    if (framebuffer) framebuffer->lock();
    if (kept) kept->unlock();
    kept = std::move(framebuffer);
  }
  void setInputSize(kit::GPUSize, int) override {}
  // Runs while the frame is being handed on: copies the host rows, skipping pitch padding, then
  // reads the texture's bytes so the two can be compared.
  void newFrameReady(double, int) override {
    hostBytes.clear();
    // A false host value leaves hostBytes empty.
    const kit::GPUHostPixels host = kept->hostPixels();
    if (host)
      for (int y = 0; y < kept->size().height; ++y) {
        const std::uint8_t* row = host.data + host.pitch * std::size_t(y);
        hostBytes.insert(hostBytes.end(), row, row + std::size_t(kept->size().width) * 4);
      }
    textureBytes = kept->readPixels();
  }
  // A frame still held when the probe is destroyed is unlocked inside runSync.
  ~HostPixelsProbe() override {
    if (kept) gpu().runSync([&] { kept->unlock(); });
  }
};

// A stage on the CPU may read a camera frame's converted bytes instead of the texture, so they
// must be the texture's very pixels, and gone once the frame has been handed on or fetched anew:
// a later reader would see another frame's bytes.
TEST(GPUYCbCrInputTest, HostPixelsAreTheTexturesOnlyWhileTheFrameIsHandedOn) {
  std::vector<std::uint8_t> luma(30 * 20), chroma(30 * 10);
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = std::uint8_t(i * 7);
  for (std::size_t i = 0; i < chroma.size(); ++i) chroma[i] = std::uint8_t(60 + i % 130);
  auto input = kit::GPUYCbCrInput::create();
  ASSERT_TRUE(input);
  // RightFlipHorizontal is a quarter turn, so the 30 x 20 frame arrives as 20 x 30.
  input->setRotation(kit::GPUYCbCrInput::Rotation::RightFlipHorizontal);
  auto probe = std::make_shared<HostPixelsProbe>();
  input->addTarget(probe);
  ASSERT_TRUE(input->processFrame(luma.data(), 30, chroma.data(), 30, {30, 20}, kit::GPUYCbCrInput::Range::Full));
  ASSERT_TRUE(probe->kept);
  EXPECT_EQ(probe->kept->size(), (kit::GPUSize{20, 30}));
  // During newFrameReady the host bytes equal the texture's, row for row.
  EXPECT_EQ(probe->hostBytes, probe->textureBytes);
  gpu().runSync([&] {
    EXPECT_FALSE(probe->kept->hostPixels()) << "a frame still held after it was handed on";
    // Back in the cache and fetched again: a fresh target has no host pixels.
    const std::uint8_t stale[4] = {};
    kit::GPUFramebuffer* raw = probe->kept.get();
    // Host pixels are set by hand so the refetch below shows that returning the target to the
    // cache clears them.
    probe->kept->setHostPixels({stale, 4});
    probe->kept->unlock();
    probe->kept = nullptr;
    // Fetching the same size from the cache gives back the very target just unlocked.
    kit::GPUFramebufferPtr again = gpu().framebufferCache().fetch({20, 30});
    EXPECT_EQ(again.get(), raw);
    EXPECT_FALSE(again->hostPixels());
    again->unlock();
  });
}
