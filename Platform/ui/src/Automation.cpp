/*
 * Drives the key window for tests and scripted runs: it finds views by class, accessibility label,
 * identifier or shown text, sends synthetic taps and drags, and steps either the test clock or the
 * real run loop. Queries and gestures lay the window out first, and gestures pump the main run
 * loop after each touch so handlers finish before the next step. A GPU-backed image view reads
 * frames back on a processing queue and hands the newest one to the main thread through a shared
 * delivery record guarded by a mutex. The run helpers parse command-line options, then run either
 * headless (flow file, screenshot or timed loop) or in an SDL window that presents the window's
 * pixels every frame.
 */
#include "kit/ui/Automation.h"

#include <SDL2/SDL.h>
#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <kit/Dispatch.h>
#include <kit/Log.h>

#include "kit/ui/Controls.h"
#include "kit/ui/Flow.h"
#ifdef KIT_UI_HAS_GPU
#include <kit/gpu/GPUView.h>
#endif

namespace kit {

// Every helper below targets whichever window is key at the moment of the call, and each one stops
// early when there is none.
std::shared_ptr<Window> Automation::window() { return Application::shared().keyWindow(); }

// Matches className exactly and, unlike the other finders, ignores visibility; layout runs first
// so views created or moved during layout are searched too.
std::vector<View*> Automation::findByClass(const std::string& name) {
  auto w = window();
  if (!w) return {};
  w->layoutIfNeeded();
  return findViews(w.get(), [&](View* v) { return v->className() == name; });
}

// Returns the last visible match in findViews order, or null when none matches.
View* Automation::findByAccessibilityLabel(const std::string& label) {
  auto w = window();
  if (!w) return nullptr;
  w->layoutIfNeeded();
  auto found = findViews(w.get(), [&](View* v) { return v->accessibilityLabel == label && isVisible(v); });
  return found.empty() ? nullptr : found.back();
}

View* Automation::findByIdentifier(const std::string& identifier) {
  auto w = window();
  if (!w) return nullptr;
  w->layoutIfNeeded();
  auto found = findViews(w.get(), [&](View* v) { return v->accessibilityIdentifier == identifier && isVisible(v); });
  return found.empty() ? nullptr : found.back();
}

View* Automation::findByText(const std::string& text) {
  auto w = window();
  if (!w) return nullptr;
  w->layoutIfNeeded();
  auto found = findViews(w.get(), [&](View* v) { return v->displayedText() == text && isVisible(v); });
  // A button's title label: answer the button itself.
  if (found.empty()) return nullptr;
  // The match is swapped for its superview only when that superview is a Button whose own
  // displayedText equals the searched text; otherwise the matched view itself is returned.
  View* v = found.back();
  if (v->superview() && dynamic_cast<Button*>(v->superview()) && v->superview()->displayedText() == text)
    return v->superview();
  return v;
}

// A view counts as visible only when neither it nor any ancestor is hidden or at alpha 0.01 or
// below, it belongs to the key window, and its bounds in window coordinates overlap the window; an
// empty rect passes the last test, so zero-size views still count.
bool Automation::isVisible(const View* v) {
  for (const View* p = v; p; p = p->superview())
    if (p->isHidden() || p->alpha() <= 0.01) return false;
  auto w = window();
  if (!w || v->window() != w.get()) return false;
  Rect r = v->convertRectTo(v->bounds(), nullptr);
  return r.intersects(w->bounds()) || r.isEmpty();
}

// Taps the centre of the view's bounds converted to window coordinates; a null view does nothing.
void Automation::tap(const View* v) {
  if (!v) return;
  auto w = window();
  if (!w) return;
  w->layoutIfNeeded();
  tapAt(v->convertPointTo(v->bounds().center(), nullptr));
}

// Down and up are each followed by a pump, and under the test clock 0.05 s of virtual time passes
// between them, so the press has a nonzero duration.
void Automation::tapAt(Point p) {
  auto w = window();
  if (!w) return;
  w->layoutIfNeeded();
  w->touchDown(p);
  pump();
  if (Clock::isTestClock()) Clock::advance(0.05);
  w->touchUp(p);
  pump();
}

// Sends steps moves along the straight line, each after seconds/steps of virtual time when the
// test clock is on; e.g. a=(0,0), b=(100,0), steps=4 moves to x=25, 50, 75, 100, then lifts at b.
// A step count below 1 is raised to 1.
void Automation::drag(Point a, Point b, double seconds, int steps) {
  auto w = window();
  if (!w) return;
  w->layoutIfNeeded();
  steps = std::max(1, steps);
  w->touchDown(a);
  pump();
  for (int i = 1; i <= steps; ++i) {
    double t = double(i) / steps;
    if (Clock::isTestClock()) Clock::advance(seconds / steps);
    w->touchMove({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    pump();
  }
  w->touchUp(b);
  pump();
}

// Starts at the view's centre in window coordinates and drags by the offset d.
void Automation::dragView(const View* v, Point d, double seconds) {
  if (!v) return;
  Point c = v->convertPointTo(v->bounds().center(), nullptr);
  drag(c, c + d, seconds);
}

// Runs the main loop until nothing is left to do, which lets posted work and handlers catch up
// after each synthetic event.
void Automation::pump() { RunLoop::main().pumpUntilIdle(); }

void Automation::advance(double seconds) {
  if (Clock::isTestClock()) {
    const double frame = 1.0 / 60;
    double left = seconds;
    while (left > 1e-9) {
      double step = std::min(frame, left);
      Clock::advance(step);
      left -= step;
    }
    pump();
    return;
  }
  double end = Clock::now() + seconds;
  while (Clock::now() < end) RunLoop::main().runOnce(std::min(0.01, end - Clock::now()));
}

// Renders the key window at kScreenScale; null without a window.
ImagePtr Automation::screenshot() {
  auto w = window();
  if (!w) return nullptr;
  return w->render(kScreenScale);
}

// False when there is no window or the PNG write fails.
bool Automation::screenshotPNG(const std::filesystem::path& file) {
  ImagePtr img = screenshot();
  if (!img) return false;
  return img->writePNG(file);
}

// ---------------------------------------------------------------------------------------
// GPU view

GPUImageView::GPUImageView() : delivery_(std::make_shared<Delivery>()) {
#ifdef KIT_UI_HAS_GPU
  // The 1x1 size is only a start; layoutSubviews resizes the GPU view to the view's pixel size.
  gpu_ = GPUView::create({1, 1});
  if (gpu_) {
    // On the processing queue: read the frame back there, hand it to the main thread without
    // waiting; frames that come while one is on its way replace it. A frame's storage goes
    // back to the spares when the last holder lets go of it (never under `mu`).
    std::weak_ptr<GPUView> weakGPU = gpu_;
    auto delivery = delivery_;
    // The handler holds the delivery strongly, but each frame's deleter holds it only weakly, so a
    // frame that outlives the view does not keep the delivery and its spare buffers alive.
    std::weak_ptr<Delivery> weakDelivery = delivery_;
    gpu_->setFrameHandler([weakGPU, delivery, weakDelivery] {
      auto gpu = weakGPU.lock();
      if (!gpu) return;
      // At most two spare buffers are kept; any further buffer is freed with its frame.
      auto frame = std::shared_ptr<Frame>(new Frame, [weakDelivery](Frame* f) {
        if (auto d = weakDelivery.lock()) {
          std::lock_guard<std::mutex> g(d->mu);
          if (d->spare.size() < 2) d->spare.push_back(std::move(f->bgra));
        }
        delete f;
      });
      {
        std::lock_guard<std::mutex> g(delivery->mu);
        // When a spare exists, readLastFrame gets a buffer that already has storage instead of an
        // empty one.
        if (!delivery->spare.empty()) {
          frame->bgra = std::move(delivery->spare.back());
          delivery->spare.pop_back();
        }
      }
      const GPUSize size = gpu->readLastFrame(frame->bgra, /*bgra=*/true, &frame->opaque);  // inline: on the queue
      // An empty size means nothing was read; the frame is dropped and its buffer goes back to the
      // spares through the deleter.
      if (size.empty()) return;
      frame->width = size.width;
      frame->height = size.height;
      std::shared_ptr<Frame> replaced;
      bool post = false;
      {
        std::lock_guard<std::mutex> g(delivery->mu);
        // latest is replaced, not queued, so only the newest frame waits for the main thread.
        replaced = std::move(delivery->latest);
        delivery->latest = std::move(frame);
        // posted keeps at most one main-thread task outstanding; frames arriving before it runs
        // only overwrite latest.
        post = !delivery->posted;
        delivery->posted = true;
      }
      // The replaced frame is released here, after the lock is dropped, because its deleter locks
      // mu itself.
      replaced.reset();
      if (!post) return;
      // On the main thread: shown takes the newest frame (latest and shown then share it), posted
      // is cleared so the next frame posts again, then the delivered handler runs and the screen
      // is marked dirty so draw picks the frame up.
      DispatchQueue::main()->async([delivery] {
        std::shared_ptr<Frame> replaced;
        {
          std::lock_guard<std::mutex> g(delivery->mu);
          replaced = std::move(delivery->shown);
          delivery->shown = delivery->latest;
          delivery->posted = false;
        }
        // Released outside the lock for the same reason as above.
        replaced.reset();
        if (delivery->onFrame) delivery->onFrame();
        markScreenDirty();
      });
    });
  }
#endif
}

GPUImageView::~GPUImageView() {
#ifdef KIT_UI_HAS_GPU
  // Detaches the frame handler before the view's members are destroyed.
  if (gpu_) gpu_->setFrameHandler(nullptr);
#endif
}

void GPUImageView::setFillMode(int mode) {
#ifdef KIT_UI_HAS_GPU
  // The mode is clamped to 0..2 before the cast to FillMode.
  if (gpu_) gpu_->setFillMode(static_cast<GPUView::FillMode>(std::clamp(mode, 0, 2)));
#endif
}

// The colour is kept for draw, which fills with it until the first frame is shown, and is also
// passed to the GPU view.
void GPUImageView::setClearColor(const Color& c) {
  clear_ = c;
#ifdef KIT_UI_HAS_GPU
  if (gpu_) gpu_->setBackgroundColor(float(c.r), float(c.g), float(c.b), float(c.a));
#endif
  setNeedsDisplay();
}

void GPUImageView::layoutSubviews() {
#ifdef KIT_UI_HAS_GPU
  if (gpu_) {
    // Pixel size is the bounds times kScreenScale, rounded and never below 1; e.g. 100.3 x 0
    // points at scale 2 gives 201 x 1.
    int w = std::max(1, static_cast<int>(std::lround(bounds().width() * kScreenScale)));
    int h = std::max(1, static_cast<int>(std::lround(bounds().height() * kScreenScale)));
    gpu_->setSize({w, h});
  }
#endif
}

// Read under mu, which guards every delivery field shared with the processing queue.
std::shared_ptr<GPUImageView::Frame> GPUImageView::shownFrame() const {
  std::lock_guard<std::mutex> g(delivery_->mu);
  return delivery_->shown;
}

// Converts BGRA to RGBA on a copy by swapping bytes 0 and 2 of each pixel, and caches the picture
// on the frame, so repeated calls for the same frame convert once; pictureMu guards that cache
// apart from mu.
ImagePtr GPUImageView::currentFrame() const {
  auto frame = shownFrame();
  if (!frame) return nullptr;
  std::lock_guard<std::mutex> g(frame->pictureMu);
  if (!frame->picture) {
    std::vector<std::uint8_t> rgba(frame->bgra);
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    frame->picture = Image::create(frame->width, frame->height, std::move(rgba));
  }
  return frame->picture;
}

// The handler runs on the main thread each time a delivered frame becomes the shown one.
void GPUImageView::setFrameDeliveredHandler(std::function<void()> handler) { delivery_->onFrame = std::move(handler); }

// Sets the accessibility label on a delivered frame only while the label is still empty, so a
// lookup by that label can wait for the first frame; the view is held weakly.
void GPUImageView::setLabelWhenShown(std::string label) {
  std::weak_ptr<Responder> weak = weak_from_this();
  setFrameDeliveredHandler([weak, label = std::move(label)] {
    auto self = std::static_pointer_cast<GPUImageView>(weak.lock());
    if (self && self->accessibilityLabel.empty()) self->accessibilityLabel = label;
  });
}

// Without a frame the bounds are filled with the clear colour; with one, the frame is stretched to
// fill the bounds in both axes, whatever its aspect.
void GPUImageView::draw(GraphicsContext& ctx, const Rect&) {
  const auto frame = shownFrame();
  const Rect r = bounds();
  if (!frame) {
    ctx.setFillColor(clear_);
    ctx.fillRect(r);
    return;
  }
  if (r.isEmpty()) return;
  // The read-back bytes are Cairo's own bitmap: painted as they are, as drawImage paints a
  // picture over a rectangle (edges padded, good filter), without a copy.
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(frame->bgra.data(), frame->opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                          frame->width, frame->height, frame->width * 4);
  // The surface above uses RGB24 for opaque frames, so Cairo ignores their alpha byte, and ARGB32
  // otherwise; its stride assumes tightly packed rows of width times 4 bytes.
  cairo_t* cr = ctx.cairo();
  cairo_save(cr);
  cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
  cairo_clip(cr);
  cairo_translate(cr, r.minX(), r.minY());
  // Maps the frame's pixel grid onto the bounds; e.g. a 400x300 frame drawn into 200x150 points
  // scales by 0.5 in both axes.
  cairo_scale(cr, r.width() / frame->width, r.height() / frame->height);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  // The surface only wraps frame->bgra, so destroying it leaves the buffer, which the local frame
  // pointer keeps alive for this call.
  cairo_surface_destroy(s);
}

// ---------------------------------------------------------------------------------------
// Running

bool parseRunOptions(int argc, char** argv, RunOptions& o, std::string* error) {
  // Stores the message when error is non-null and returns false; each failure returns at once and
  // leaves options parsed so far in o.
  auto fail = [&](const std::string& m) {
    if (error) *error = m;
    return false;
  };
  // Arguments that match no option are skipped without an error.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the next argument by advancing i, so an option's value is never read again as an
    // option; null when the option is last.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--headless")
      o.headless = true;
    else if (a == "--screenshot") {
      const char* v = value();
      if (!v) return fail("--screenshot needs a file");
      o.screenshot = v;
      // A screenshot run is always headless.
      o.headless = true;
    } else if (a == "--after" || a == "--exit-after") {
      const char* v = value();
      char* end = nullptr;
      double d = v ? std::strtod(v, &end) : -1;
      // The whole argument must parse as a number in 0..3600; the !(d >= 0) form also rejects NaN.
      if (!v || *end || !(d >= 0) || d > 3600) return fail(a + " needs a number of seconds (0..3600)");
      (a == "--after" ? o.after : o.exitAfter) = d;
    } else if (a == "--size") {
      const char* v = value();
      int w = 0, h = 0;
      // sscanf must fill both numbers, and the width must lie in 100..2000 and the height in
      // 100..3000.
      if (!v || std::sscanf(v, "%dx%d", &w, &h) != 2 || w < 100 || h < 100 || w > 2000 || h > 3000)
        return fail("--size needs WxH, e.g. 375x667");
      o.screen = {double(w), double(h)};
    } else if (a == "--flow" || a == "--flow-out") {
      const char* v = value();
      if (!v || !*v) return fail(a + (a == "--flow" ? " needs a file" : " needs a folder"));
      (a == "--flow" ? o.flow : o.flowOut) = v;
      // Only --flow forces headless; --flow-out just names the output folder.
      if (a == "--flow") o.headless = true;
    } else if (a == "--url") {
      const char* v = value();
      if (!v) return fail("--url needs a URL");
      // Every --url is collected, but runApplication passes only the first to launch.
      o.urls.push_back(v);
    }
  }
  return true;
}

namespace {
// Atomic so stopApplication can set it from outside the loops that poll it.
std::atomic<bool> gStopRequested{false};
}

void stopApplication() { gStopRequested = true; }

// A display counts as present when DISPLAY or WAYLAND_DISPLAY is set and non-empty.
static bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (d && *d) || (wl && *wl);
}

// Logs the parser's message and returns 2 on bad options; otherwise returns the run's own code.
int runApplication(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& factory) {
  RunOptions o;
  std::string err;
  if (!parseRunOptions(argc, argv, o, &err)) {
    KLOG_ERROR("%s", err.c_str());
    return 2;
  }
  return runApplication(o, factory);
}

// Headless comes from the option, from having no display, from an environment override or from a
// flow; virtual time is used only for headless screenshot or flow runs, so those do not wait in
// real time.
int runApplication(const RunOptions& o, const std::function<std::shared_ptr<ApplicationDelegate>()>& factory) {
  bool headless = o.headless || !haveDisplay() || std::getenv("ZORVI_HEADLESS");
  const bool flow = !o.flow.empty();
  if (flow) headless = true;
  bool virtualTime = headless && (!o.screenshot.empty() || flow);
  // A stop asked for before the loop runs (a signal during start-up) still ends this run; the
  // request is cleared only when the run is over, for the next one.
  struct ClearStopAtEnd {
    ~ClearStopAtEnd() { gStopRequested = false; }
  } clearStopAtEnd;
  // Switched on before the delegate is made and the app launches, so launch already runs under
  // virtual time.
  if (virtualTime) Clock::useTestClock(true);
  Application& app = Application::shared();
  app.setScreenSize(o.screen);
  // A null factory launches without a delegate.
  app.setDelegate(factory ? factory() : nullptr);
  std::map<std::string, std::string> launch;
  if (!o.urls.empty()) launch["url"] = o.urls.front();
  app.launch(launch);
  // Lets work posted during launch finish before the flow, screenshot or loop starts.
  Automation::pump();
  if (headless) {
    int rc = 0;
    if (flow) {
      FlowRunner runner(o.flowOut);
      // A failed flow prints its failure line to stderr, saves a picture of the window at the path
      // derived from the flow and output folder, and exits with 1.
      FlowResult result = runner.runFile(o.flow);
      if (!result.passed) {
        std::fprintf(stderr, "%s\n", result.failureLine().c_str());
        const auto picture = flowFailurePicturePath(o.flow, o.flowOut);
        if (!Automation::screenshotPNG(picture))
          KLOG_ERROR("could not write the failure picture %s", picture.string().c_str());
        rc = 1;
      }
    } else if (virtualTime) {
      // The screenshot is taken after virtual time has moved on by o.after.
      Automation::advance(o.after);
      if (Automation::screenshotPNG(o.screenshot)) {
        KLOG_INFO("screenshot written to %s", o.screenshot.c_str());
      } else {
        KLOG_ERROR("could not write the screenshot to %s", o.screenshot.c_str());
        rc = 1;
      }
    } else {
      // A plain headless run turns the real loop in 0.05 s waits until a stop is requested or,
      // when exitAfter is not negative, until that many seconds pass.
      double start = Clock::now();
      while (!gStopRequested && (o.exitAfter < 0 || Clock::now() - start < o.exitAfter)) RunLoop::main().runOnce(0.05);
    }
    // Teardown order: background, terminate, drop the delegate, then pump so work queued by
    // teardown still runs.
    app.enterBackground();
    app.terminate();
    app.setDelegate(nullptr);  // screens go while the run loop still exists
    Automation::pump();
    return rc;
  }
  // The exit code is 0 only if the window loop presented at least one frame.
  bool ok = runWindowLoop(o.exitAfter);
  app.terminate();
  app.setDelegate(nullptr);
  Automation::pump();
  return ok ? 0 : 1;
}

// Returns false without a key window or when SDL setup fails, destroying whatever it had created;
// otherwise returns whether any frame was presented.
bool runWindowLoop(double exitAfter) {
  auto w = Application::shared().keyWindow();
  if (!w) {
    KLOG_ERROR("no key window to show");
    return false;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    KLOG_ERROR("SDL: %s", SDL_GetError());
    return false;
  }
  Size s = w->bounds().size;
  // The SDL window is sized in points and the texture in pixels, and RenderCopy scales one onto
  // the other; e.g. 375x667 points at a scale of 2 gives a 750x1334 texture, while mouse positions
  // arrive in points as the window expects.
  int pw = static_cast<int>(s.width * kScreenScale), ph = static_cast<int>(s.height * kScreenScale);
  SDL_Window* win =
      SDL_CreateWindow("Zorvi", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(s.width), int(s.height), 0);
  if (!win) {
    KLOG_ERROR("SDL window: %s", SDL_GetError());
    SDL_Quit();
    return false;
  }
  // The idle timer maps to the desktop's screensaver.
  auto applyIdle = [](bool disabled) {
    if (disabled)
      SDL_DisableScreenSaver();
    else
      SDL_EnableScreenSaver();
  };
  // Applied once now; the hook then follows later changes and is removed on each exit path after
  // this point.
  applyIdle(Application::shared().idleTimerDisabled);
  Application::shared().setIdleTimerHook(applyIdle);
  SDL_Renderer* ren = SDL_CreateRenderer(win, -1, 0);
  // Falls back to a software renderer when the default one cannot be created.
  if (!ren) ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  // Set before the texture is created, which is when SDL reads the scale-quality hint.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  SDL_Texture* tex =
      ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph) : nullptr;
  if (!tex) {
    KLOG_ERROR("SDL renderer: %s", SDL_GetError());
    Application::shared().setIdleTimerHook(nullptr);
    if (ren) SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_Quit();
    return false;
  }
  // One buffer reused every frame: pw*ph pixels of 4 bytes, rows of pw*4 bytes.
  std::vector<unsigned char> pixels(static_cast<size_t>(pw) * ph * 4);
  double start = Clock::now();
  bool running = true, frames = false;
  Application& app = Application::shared();
  while (running) {
    SDL_Event e;
    // All pending events are drained first; only the left button counts, and motion is forwarded
    // only while it is held.
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          running = false;
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.button == SDL_BUTTON_LEFT) w->touchDown({double(e.button.x), double(e.button.y)});
          break;
        case SDL_MOUSEMOTION:
          if (e.motion.state & SDL_BUTTON_LMASK) w->touchMove({double(e.motion.x), double(e.motion.y)});
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == SDL_BUTTON_LEFT) w->touchUp({double(e.button.x), double(e.button.y)});
          break;
        case SDL_KEYDOWN:
          // b: to the background, f: back to the foreground, Escape: quit.
          if (e.key.keysym.sym == SDLK_b)
            app.enterBackground();
          else if (e.key.keysym.sym == SDLK_f)
            app.enterForeground();
          else if (e.key.keysym.sym == SDLK_ESCAPE)
            running = false;
          break;
        default:
          break;
      }
    }
    // Gives the run loop up to 1/60 s per iteration before the frame is drawn.
    RunLoop::main().runOnce(1.0 / 60);
    {  // every frame: animations and timers change what shows
      w->renderInto(pixels.data(), pw, ph, pw * 4, kScreenScale);
      SDL_UpdateTexture(tex, nullptr, pixels.data(), pw * 4);
      SDL_RenderClear(ren);
      SDL_RenderCopy(ren, tex, nullptr, nullptr);
      SDL_RenderPresent(ren);
      frames = true;
    }
    // A negative exitAfter means no time limit.
    if (exitAfter >= 0 && Clock::now() - start >= exitAfter) running = false;
    if (gStopRequested) running = false;
  }
  Application::shared().setIdleTimerHook(nullptr);
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(ren);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return frames;
}

}  // namespace kit
