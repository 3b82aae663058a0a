// Driving the application from tests and scripts, and running it (window or headless).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/ui/Screen.h"

namespace kit {

class GPUView;

// Automation over the key window: find views, touch them, run time forward, screenshot.
class Automation {
 public:
  static std::shared_ptr<Window> window();
  // Views under the window (front-most last) by class name, accessibility label or text.
  static std::vector<View*> findByClass(const std::string& className);
  static View* findByAccessibilityLabel(const std::string& label);
  // The front-most visible view with this accessibility identifier, or nullptr.
  static View* findByIdentifier(const std::string& identifier);
  static View* findByText(const std::string& text);
  // Visible and reachable: not hidden, alpha > 0, inside the window.
  static bool isVisible(const View* v);
  static void tap(const View* v);
  static void tapAt(Point windowPoint);
  // A finger moving from a to b in `steps` moves over `seconds` of clock time.
  static void drag(Point from, Point to, double seconds = 0.25, int steps = 10);
  static void swipe(Point from, Point to) { drag(from, to, 0.1, 6); }
  static void dragView(const View* v, Point delta, double seconds = 0.25);
  // Runs ready main-queue work (and due timers).
  static void pump();
  // Test clock: advances in frame steps, pumping; real clock: runs the loop that long.
  static void advance(double seconds);
  static ImagePtr screenshot();
  static bool screenshotPNG(const std::filesystem::path& file);
};

// A view showing the GPU pipeline's on-screen target: its last frame, drawn over the bounds
// (the target itself keeps the aspect fit/fill and the clear colour). The target's pixel size
// follows the view's size × screen scale. Each frame is read back on the processing queue, as
// the bitmap Cairo draws and into storage of frames no longer shown, and handed to the main
// thread asynchronously; drawing never waits for the processing queue, so layer masks,
// snapshots and transitions act on it like on any view's content.
class GPUImageView : public View {
 public:
  GPUImageView();
  ~GPUImageView() override;
  // nullptr when no GPU context is available.
  const std::shared_ptr<GPUView>& gpuView() const { return gpu_; }
  void setFillMode(int mode);  // 0 stretch, 1 aspect fit, 2 aspect fill
  void setClearColor(const Color& c);
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  void layoutSubviews() override;
  // The frame shown now (main thread), made into a picture on the first ask; nullptr before
  // the first one arrived.
  ImagePtr currentFrame() const;
  // Main thread, after each delivered frame.
  void setFrameDeliveredHandler(std::function<void()> handler);
  // Gives the view the accessibility label once its first frame shows (through the frame
  // delivered handler), so flows and screen readers can tell the picture from a blank view.
  void setLabelWhenShown(std::string label);

 private:
  // One read-back frame: premultiplied B,G,R,A bytes, row 0 on top.
  struct Frame {
    std::vector<std::uint8_t> bgra;
    int width = 0, height = 0;
    bool opaque = false;  // every alpha 255: painted as Cairo's RGB24 (a copy, no blending)
    std::mutex pictureMu;
    ImagePtr picture;  // made by currentFrame()
  };
  struct Delivery {
    std::mutex mu;
    std::shared_ptr<Frame> latest, shown;
    bool posted = false;
    std::function<void()> onFrame;
    std::vector<std::vector<std::uint8_t>> spare;  // storage of frames no one holds any more
  };
  std::shared_ptr<Frame> shownFrame() const;
  std::shared_ptr<Delivery> delivery_;
  std::shared_ptr<GPUView> gpu_;
  Color clear_{0, 0, 0, 1};
};

struct RunOptions {
  bool headless = false;
  std::string screenshot;  // headless: write the screen here after `after` seconds
  double after = 1.0;
  Size screen{375, 667};
  std::vector<std::string> urls;  // launch URL (first)
  double exitAfter = -1;          // quit after this many seconds (not with --screenshot)
  std::string flow;               // headless: play this flow on the test clock (kit/ui/Flow.h)
  std::string flowOut;            // folder for the flow's relative screenshots
};

// Parses --headless, --screenshot FILE, --after SECONDS, --size WxH, --url URL,
// --exit-after SECONDS, --flow FILE, --flow-out DIR. Unknown options are left to the caller; false on a bad value.
bool parseRunOptions(int argc, char** argv, RunOptions& out, std::string* error = nullptr);

// Creates the application with the delegate, launches it and runs: an SDL2 window when a
// display exists (and not headless), else headless. A headless run with a screenshot runs on
// the test clock for `after` virtual seconds, writes the PNG and returns; any other run goes
// on (real time) until stopApplication(), the window is closed or exitAfter has passed.
// With a flow: headless on the test clock, plays it after launch and answers 0 when every step
// passed; otherwise prints "flow: line N: <step>: <why>", writes the screen to
// flowFailurePicturePath and answers 1.
// Returns the exit code.
int runApplication(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& delegateFactory);
int runApplication(const RunOptions& options,
                   const std::function<std::shared_ptr<ApplicationDelegate>()>& delegateFactory);

// Ends the running application loop (any thread, e.g. a signal-watching thread).
void stopApplication();

// Opens the SDL2 window for the key window's screen and runs the loop until quit (or
// exitAfter seconds). False when no window could be opened.
bool runWindowLoop(double exitAfter = -1);

}  // namespace kit
