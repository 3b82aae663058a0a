/*
 * Runs a text script of UI steps against the automation window under a test clock and stops at the
 * first line that fails. runText trims each line, splitWords splits it into words, and runStep
 * picks the step by the first word: taps, swipes, waits, visibility checks, screenshots or picture
 * comparisons. Every wait moves the test clock one frame at a time, running the main run loop
 * briefly and pumping automation after each step. visibleMatches finds controls by identifier,
 * then label, then displayed text, and keeps only views that visibleRect finds on screen. compare
 * reduces two pictures to colour cells, gives the second the first's light, and takes the least
 * mean difference over small shifts.
 */
#include "kit/ui/Flow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <kit/Dispatch.h>
#include <kit/Image.h>
#include <kit/Log.h>

#include "kit/ui/Automation.h"
#include "kit/ui/Screen.h"

namespace kit {

namespace {

// Test-clock length of one frame in seconds; waits count in these steps, so a 5 s limit is 300
// frames.
constexpr double kFrame = 1.0 / 60;
// Length of a swipe step's drag in test-clock seconds.
constexpr double kSwipeSeconds = 0.1;
// Seconds a wait-for step waits when no limit is given, and the longest that settleForTouches
// waits.
constexpr double kDefaultWaitFor = 5;
// Live frames come in real time, which runs slower than the test clock.
constexpr double kDefaultWaitFrames = 60;

// One frame of clock time, then a moment of real time for work that other threads finish
// (album writes, outbox files) and post back to the main queue.
void advanceOneFrame() {
  Automation::advance(kFrame);
  RunLoop::main().runOnce(0.001);
  Automation::pump();
}

// Moves the clock by whole frames and then by the remainder, so the total equals seconds. For
// example, 0.1 s is six full frames, and 0.025 s is one frame and then a 0.0083 s step. The 1e-9
// bound absorbs the residue of repeated subtraction, and 0 moves nothing.
void advanceBy(double seconds) {
  for (double left = seconds; left > 1e-9; left -= kFrame) {
    if (left < kFrame) {
      Automation::advance(left);
      RunLoop::main().runOnce(0.001);
      Automation::pump();
      break;
    }
    advanceOneFrame();
  }
}

// A person taps once the screen takes touches again: the clock runs while a screen
// transition holds them (at most kDefaultWaitFor seconds). False when they are still held.
bool settleForTouches() {
  // Checks before each frame, so touches that are already accepted cost no time. The 1e-9
  // tolerance lets 300 summed frames count as the full 5 s even when their floating sum falls just
  // short.
  for (double waited = 0; Application::shared().isIgnoringInteractionEvents(); waited += kFrame) {
    if (waited >= kDefaultWaitFor - 1e-9) return false;
    advanceOneFrame();
  }
  return true;
}

// Failure text for tap, tap-at and swipe when settleForTouches gives up.
const char* const kTouchesHeld = "touches are still ignored (a screen transition is running)";

// Accepts only a word that strtod reads to its end and whose value is finite. For example, "1.5"
// passes, while "1.5s", "" and "inf" fail. out is written even on failure.
bool parseNumber(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == '\0' && std::isfinite(out);
}

// Strips spaces, tabs and carriage returns at both ends, so CRLF lines lose their \r. An all-blank
// line gives an empty string, which runText skips.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string quoted(const std::string& id) { return "\"" + id + "\""; }

// Pictures compared by `compare`: both are reduced to the mean colours of cells of kCompareCell
// points and the second is given the first's light; the answer is the mean difference of the
// cells (0..255 a channel) at the best of the shifts of up to kCompareShift points, in steps of
// half a cell, so a live picture's drift and changing light count little and a changed picture
// counts fully.
constexpr double kCompareCell = 2;
// Measured in points; compare divides it by kCompareCell, so shifts reach 8 whole cells each way.
constexpr int kCompareShift = 16;
// Largest difference, on the 0..255 channel scale, that a "same" comparison passes.
constexpr double kSameAtMost = 8;
// Smallest difference that a "different" comparison passes. A result between 8 and 16 fails both
// modes.
constexpr double kDifferentAtLeast = 16;

// Grid of mean colours: rgb holds three doubles for each cell, stored row after row.
struct Cells {
  int columns = 0, rows = 0;
  std::vector<double> rgb;  // 3 a cell, rows of columns
};

// Clamps the area to the picture and rounds its left and top edges up. It then averages the first
// three channels over each cell-by-cell square. A remainder narrower than a cell at the right or
// bottom is dropped: an area 101 pixels wide with cell 4 gives 25 columns covering x 0..99. An
// area outside the picture gives an empty grid.
Cells cellsOf(const Image& picture, const Rect& area, int cell) {
  Cells c;
  const int x0 = std::max(0, int(std::ceil(area.minX()))), y0 = std::max(0, int(std::ceil(area.minY())));
  const int x1 = std::min(picture.width(), int(area.maxX())), y1 = std::min(picture.height(), int(area.maxY()));
  c.columns = std::max(0, (x1 - x0) / cell);
  c.rows = std::max(0, (y1 - y0) / cell);
  c.rgb.assign(std::size_t(c.columns) * c.rows * 3, 0);
  for (int r = 0; r < c.rows; ++r)
    for (int col = 0; col < c.columns; ++col) {
      double* out = &c.rgb[(std::size_t(r) * c.columns + col) * 3];
      for (int y = y0 + r * cell; y < y0 + (r + 1) * cell; ++y)
        for (int x = x0 + col * cell; x < x0 + (col + 1) * cell; ++x)
          for (int k = 0; k < 3; ++k) out[k] += picture.pixel(x, y)[k];
      for (int k = 0; k < 3; ++k) out[k] /= double(cell) * cell;
    }
  return c;
}

// The light of `like` given to c: each channel's mean, and one spread for all three. What a
// change of the light over the whole picture does (gain, lift, a warmer cast) drops out; a
// change of its parts or of its colours (a grey look) stays.
void matchLight(Cells& c, const Cells& like) {
  const std::size_t n = c.rgb.size() / 3;
  // Grids that are empty or of different sizes cannot be matched, so c is left unchanged.
  if (n == 0 || like.rgb.size() != c.rgb.size()) return;
  double mean[3], likeMean[3], spread = 0, likeSpread = 0;
  for (int k = 0; k < 3; ++k) {
    double sum = 0, likeSum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += c.rgb[i * 3 + k], likeSum += like.rgb[i * 3 + k];
    mean[k] = sum / n;
    likeMean[k] = likeSum / n;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      spread += (c.rgb[i * 3 + k] - mean[k]) * (c.rgb[i * 3 + k] - mean[k]);
      likeSpread += (like.rgb[i * 3 + k] - likeMean[k]) * (like.rgb[i * 3 + k] - likeMean[k]);
    }
  // gain scales c's spread to that of like. A flat c keeps gain 1, so only its means move.
  // Example: c has mean 100 and like has mean 120 with twice the spread, giving gain 2; a cell at
  // 110 becomes 120 + 10 × 2 = 140.
  const double gain = spread > 1e-9 ? std::sqrt(likeSpread / spread) : 1.0;
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) c.rgb[i * 3 + k] = likeMean[k] + (c.rgb[i * 3 + k] - mean[k]) * gain;
}

// Cells of two half-cells a side at every half-cell: the cell grid at half a cell's steps.
Cells pairedCells(const Cells& half) {
  // A grid of 5×4 half cells gives 4×3 paired cells. Paired cells at even indices tile the area in
  // whole cells, and odd indices sit half a cell over.
  Cells c;
  c.columns = std::max(0, half.columns - 1);
  c.rows = std::max(0, half.rows - 1);
  c.rgb.assign(std::size_t(c.columns) * c.rows * 3, 0);
  for (int r = 0; r < c.rows; ++r)
    for (int col = 0; col < c.columns; ++col)
      for (int k = 0; k < 3; ++k) {
        auto at = [&](int rr, int cc) { return half.rgb[(std::size_t(rr) * half.columns + cc) * 3 + k]; };
        c.rgb[(std::size_t(r) * c.columns + col) * 3 + k] =
            (at(r, col) + at(r, col + 1) + at(r + 1, col) + at(r + 1, col + 1)) / 4;
      }
  return c;
}

// Mean difference of a's cells (every second paired cell) and b's shifted by (dy, dx) half-cells.
double differenceAt(const Cells& a, const Cells& b, int dy, int dx) {
  double sum = 0;
  long n = 0;
  // Rows are skipped where the shifted row would fall before b's first row: dy = -3 starts at r =
  // 2, whose b row is 1. The column loop does the same with dx.
  for (int r = std::max(0, (-dy + 1) / 2); 2 * r < a.rows && 2 * r + dy < b.rows; ++r)
    for (int col = std::max(0, (-dx + 1) / 2); 2 * col < a.columns && 2 * col + dx < b.columns; ++col) {
      const double* p = &a.rgb[(std::size_t(2 * r) * a.columns + 2 * col) * 3];
      const double* q = &b.rgb[(std::size_t(2 * r + dy) * b.columns + 2 * col + dx) * 3];
      for (int k = 0; k < 3; ++k) sum += std::abs(p[k] - q[k]);
      ++n;
    }
  // When the shift leaves no overlap, the worst value 255 is returned, so that shift never wins.
  return n > 0 ? sum / (3.0 * n) : 255;
}

// The least difference over the shifts of up to maxShift cells: whole cells first, then the
// half-cell steps around the best, so a drift between cells costs little.
double shiftedDifference(const Cells& a, const Cells& b, int maxShift) {
  // The coarse pass tries every even half-cell shift, which means whole cells: 17×17 = 289 shifts
  // when maxShift is 8. Ties keep the first shift found.
  double best = 255;
  int bestY = 0, bestX = 0;
  for (int dy = -maxShift; dy <= maxShift; ++dy)
    for (int dx = -maxShift; dx <= maxShift; ++dx)
      if (double d = differenceAt(a, b, 2 * dy, 2 * dx); d < best) best = d, bestY = 2 * dy, bestX = 2 * dx;
  // The fine pass tries the nine half-cell shifts around the coarse best, including the best
  // itself, so the result never exceeds the coarse minimum.
  const int cy = bestY, cx = bestX;
  for (int dy = cy - 1; dy <= cy + 1; ++dy)
    for (int dx = cx - 1; dx <= cx + 1; ++dx) best = std::min(best, differenceAt(a, b, dy, dx));
  return best;
}

}  // namespace

std::string FlowResult::failureLine() const { return "flow: line " + std::to_string(line) + ": " + step + ": " + why; }

FlowRunner::FlowRunner(std::filesystem::path outDir) : outDir_(std::move(outDir)) {}

std::optional<std::vector<std::string>> FlowRunner::splitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= n) break;
    std::string w;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char c = line[i++];
        if (c == '\\' && i < n && (line[i] == '"' || line[i] == '\\')) {
          w += line[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          w += c;
        }
      }
      // Returns nullopt for an unclosed quote, which runText reports as the failure of that line.
      if (!closed) return std::nullopt;
    } else {
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    words.push_back(std::move(w));
  }
  return words;
}

// A view counts only if it is in the automation window and neither it nor any ancestor is hidden
// or at alpha 0.01 or below. Its rect in window space is then cut by each clipping ancestor and by
// the window bounds. An empty result counts as not visible.
std::optional<Rect> FlowRunner::visibleRect(const View* v) {
  auto w = Automation::window();
  if (!v || !w || v->window() != w.get()) return std::nullopt;
  for (const View* p = v; p; p = p->superview())
    if (p->isHidden() || p->alpha() <= 0.01) return std::nullopt;
  Rect r = v->convertRectTo(v->bounds(), nullptr);
  for (const View* p = v->superview(); p; p = p->superview())
    if (p->clipsToBounds()) r = r.intersection(p->convertRectTo(p->bounds(), nullptr));
  r = r.intersection(w->bounds());
  if (r.isEmpty()) return std::nullopt;
  return r;
}

// Lays the window out first so that frames are current.
std::vector<View*> FlowRunner::visibleMatches(const std::string& id) {
  auto w = Automation::window();
  if (!w) return {};
  w->layoutIfNeeded();
  // Tried in order, and the first kind with any visible hit wins, so an identifier match hides any
  // label or text matches.
  const std::function<bool(View*)> levels[] = {
      [&](View* v) { return v->accessibilityIdentifier == id; },
      [&](View* v) { return v->accessibilityLabel == id; },
      [&](View* v) { return v->displayedText() == id; },
  };
  for (const auto& match : levels) {
    auto found = findViews(w.get(), [&](View* v) { return match(v) && visibleRect(v); });
    if (found.empty()) continue;
    std::vector<View*> outer;
    // Keeps only the outermost hits: a view inside another hit is dropped, so a control and a
    // nested view that match the same name count once.
    for (View* v : found) {
      bool inside = false;
      for (View* o : found)
        if (o != v && v->isDescendantOf(o)) inside = true;
      if (!inside) outer.push_back(v);
    }
    return outer;
  }
  return {};
}

// From the root controller, follows presented controllers first, then navigation tops, down to the
// frontmost controller. Returns its class name, or an empty string when there is no window or root
// controller.
std::string FlowRunner::topScreenName() {
  auto w = Automation::window();
  if (!w) return "";
  ViewController* top = w->rootViewController().get();
  while (top) {
    if (auto* presented = top->presentedViewController()) {
      top = presented;
    } else if (auto* nav = dynamic_cast<NavigationController*>(top); nav && nav->topViewController()) {
      top = nav->topViewController().get();
    } else {
      break;
    }
  }
  return top ? top->className() : "";
}

// Succeeds only when exactly one visible view matches. The tap goes at the centre of that view's
// visible rect.
std::string FlowRunner::tap(const std::string& id) {
  if (!settleForTouches()) return kTouchesHeld;
  auto matches = visibleMatches(id);
  if (matches.empty()) return "no visible control " + quoted(id);
  if (matches.size() > 1) return "ambiguous: " + std::to_string(matches.size()) + " visible controls are " + quoted(id);
  View* target = matches.front();
  // visibleMatches returns only views whose visibleRect has a value.
  Rect r = *visibleRect(target);
  Point p = r.center();
  auto w = Automation::window();
  View* hit = w->hitTest(p);
  // The touch must land on the control, inside it, or on a container that holds it (a cell
  // around a label); anything else lies over it.
  bool reaches = hit && (hit == target || hit->isDescendantOf(target) || target->isDescendantOf(hit));
  // When something else takes the touch at that point, no tap is sent and the failure names the
  // class that covers the control.
  if (!reaches)
    return quoted(id) + " is hidden under " + (hit ? hit->className() : std::string("nothing that takes touches"));
  Automation::tapAt(p);
  return "";
}

// Returns an empty string on success and the failure reason otherwise. An empty word list does
// nothing.
std::string FlowRunner::runStep(const std::vector<std::string>& words) {
  if (words.empty()) return "";
  const std::string& op = words[0];
  const size_t args = words.size() - 1;
  // Counts the arguments after the step word. Example: wait-for with three arguments gets
  // "wait-for takes 1 or 2 arguments".
  auto needs = [&](size_t lo, size_t hi) -> std::string {
    if (args < lo || args > hi)
      return op + " takes " + (lo == hi ? std::to_string(lo) : std::to_string(lo) + " or " + std::to_string(hi)) +
             " argument" + (hi == 1 ? "" : "s");
    return "";
  };
  // Parses every argument as a number and stops at the first word that is not one.
  auto numbers = [&](std::vector<double>& out) -> std::string {
    for (size_t i = 1; i < words.size(); ++i) {
      double d = 0;
      if (!parseNumber(words[i], d)) return "not a number: " + words[i];
      out.push_back(d);
    }
    return "";
  };
  std::string bad;
  if (op == "tap") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    return tap(words[1]);
  }
  if (op == "tap-at") {
    std::vector<double> v;
    if (!(bad = needs(2, 2)).empty() || !(bad = numbers(v)).empty()) return bad;
    // The clock waits for touches only after the arguments pass, so a malformed step advances
    // nothing.
    if (!settleForTouches()) return kTouchesHeld;
    Automation::tapAt({v[0], v[1]});
    return "";
  }
  if (op == "swipe") {
    std::vector<double> v;
    if (!(bad = needs(4, 4)).empty() || !(bad = numbers(v)).empty()) return bad;
    if (!settleForTouches()) return kTouchesHeld;
    // The drag runs from the first point to the second over kSwipeSeconds.
    Automation::drag({v[0], v[1]}, {v[2], v[3]}, kSwipeSeconds, 6);
    return "";
  }
  if (op == "wait") {
    std::vector<double> v;
    if (!(bad = needs(1, 1)).empty() || !(bad = numbers(v)).empty()) return bad;
    if (v[0] < 0) return "a wait cannot be negative";
    // A wait of 0 is allowed and advances nothing.
    advanceBy(v[0]);
    return "";
  }
  if (op == "wait-for" || op == "wait-for-not") {
    if (!(bad = needs(1, 2)).empty()) return bad;
    double limit = kDefaultWaitFor;
    if (args == 2 && (!parseNumber(words[2], limit) || limit < 0)) return "not a number of seconds: " + words[2];
    const bool wantVisible = op == "wait-for";
    // Checks before each frame: a condition that is already met passes at once, and a limit of 0
    // checks only once.
    for (double waited = 0;; waited += kFrame) {
      // For wait-for this passes when there is any match; for wait-for-not it passes when there
      // are none. Several ambiguous matches still count as visible.
      if (visibleMatches(words[1]).empty() != wantVisible) return "";
      if (waited >= limit - 1e-9) break;
      advanceOneFrame();
    }
    std::ostringstream why;
    why << quoted(words[1]) << (wantVisible ? " not visible" : " still visible") << " after " << limit << " s";
    return why.str();
  }
  if (op == "wait-frames") {
    if (!(bad = needs(2, 3)).empty()) return bad;
    double wanted = 0, limit = kDefaultWaitFrames;
    // Arguments are the control, the count of new frames and an optional limit in seconds. A
    // fractional count such as 2.5 needs 3 new frames.
    if (!parseNumber(words[2], wanted) || wanted < 1) return "not a number of frames: " + words[2];
    if (args == 3 && (!parseNumber(words[3], limit) || limit < 0)) return "not a number of seconds: " + words[3];
    auto matches = visibleMatches(words[1]);
    // The single match must be a GPUImageView.
    auto* live = matches.size() == 1 ? dynamic_cast<GPUImageView*>(matches.front()) : nullptr;
    if (!live) return "no single visible live picture " + quoted(words[1]);
    ImagePtr last = live->currentFrame();
    int fresh = 0;
    // The limit is checked before each frame, so at most limit / kFrame frames are advanced.
    for (double waited = 0; fresh < wanted; waited += kFrame) {
      if (waited >= limit - 1e-9) {
        std::ostringstream why;
        why << quoted(words[1]) << " showed " << fresh << " new frames in " << limit << " s";
        return why.str();
      }
      advanceOneFrame();
      // A frame counts when currentFrame returns a different pointer from the last one seen; the
      // same image shown again does not count.
      if (ImagePtr now = live->currentFrame(); now != last) ++fresh, last = now;
    }
    return "";
  }
  if (op == "expect") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    // A single check with no clock advance; several matches still pass.
    return visibleMatches(words[1]).empty() ? quoted(words[1]) + " is not visible" : "";
  }
  if (op == "expect-not") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    return visibleMatches(words[1]).empty() ? "" : quoted(words[1]) + " is visible";
  }
  if (op == "expect-screen") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    const std::string top = topScreenName();
    // Compares the frontmost controller's class name exactly.
    return top == words[1] ? "" : "the top screen is " + (top.empty() ? std::string("none") : top);
  }
  if (op == "open-url") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    Application::shared().deliverURL(words[1], "");
    // Pumping lets the step take effect before the next line runs.
    Automation::pump();
    return "";
  }
  if (op == "background" || op == "foreground") {
    if (!(bad = needs(0, 0)).empty()) return bad;
    if (op == "background")
      Application::shared().enterBackground();
    else
      Application::shared().enterForeground();
    Automation::pump();
    return "";
  }
  if (op == "screenshot") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    std::filesystem::path file = words[1];
    // Relative names go under outDir_ when it is set.
    if (file.is_relative() && !outDir_.empty()) file = outDir_ / file;
    std::error_code ec;
    // A failure to create the folders is ignored; screenshotPNG then reports that the file could
    // not be written.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    return Automation::screenshotPNG(file) ? "" : "could not write " + file.string();
  }
  // compare checks its own argument count.
  if (op == "compare") return compare(words);
  return "unknown step";
}

// Words: compare, the first picture, the second picture, same or different, and an optional
// control that limits the area.
std::string FlowRunner::compare(const std::vector<std::string>& words) {
  if (words.size() < 4 || words.size() > 5) return "compare takes 3 or 4 arguments";
  const std::string& mode = words[3];
  if (mode != "same" && mode != "different") return "compare wants same or different, not " + quoted(mode);
  ImagePtr pictures[2];
  for (int i = 0; i < 2; ++i) {
    std::filesystem::path file = words[1 + i];
    if (file.is_relative() && !outDir_.empty()) file = outDir_ / file;
    pictures[i] = Image::decodeFile(file);
    if (!pictures[i]) return "cannot read the picture " + file.string();
  }
  const Image &a = *pictures[0], &b = *pictures[1];
  if (a.width() != b.width() || a.height() != b.height()) return "the two pictures differ in size";
  auto w = Automation::window();
  // Pixels per window point, taken from the first picture against the current window width. For
  // example, a 1170-pixel picture on a 390-point window gives 3. Without a window the scale is 1.
  const double scale = w && w->bounds().width() > 0 ? a.width() / w->bounds().width() : 1;
  Rect area{0, 0, double(a.width()), double(a.height())};
  std::string where = "the whole screen";
  if (words.size() == 5) {
    auto matches = visibleMatches(words[4]);
    if (matches.empty()) return "no visible control " + quoted(words[4]);
    if (matches.size() > 1)
      return "ambiguous: " + std::to_string(matches.size()) + " visible controls are " + quoted(words[4]);
    const Rect r = *visibleRect(matches.front());
    // The control's window rect is converted to picture pixels.
    area = Rect{r.minX() * scale, r.minY() * scale, r.width() * scale, r.height() * scale};
    where = quoted(words[4]);
  }
  // A half cell in pixels, at least 1: at scale 3, kCompareCell 2 gives 3 pixels, so a whole cell
  // is 6 pixels, which is 2 points.
  const int half = std::max(1, int(std::lround(kCompareCell * scale / 2)));
  const Cells firstHalves = cellsOf(a, area, half);
  Cells secondHalves = cellsOf(b, area, half);
  // The second picture takes the first's light before comparing, so an overall brightness or
  // colour-cast change drops out.
  matchLight(secondHalves, firstHalves);
  // Half-cell grids are paired into whole cells at half-cell steps, and shifts reach 16 / 2 = 8
  // cells.
  const double d =
      shiftedDifference(pairedCells(firstHalves), pairedCells(secondHalves), int(kCompareShift / kCompareCell));
  std::ostringstream why;
  // Three significant digits in the failure text.
  why.precision(3);
  if (mode == "same" && d > kSameAtMost)
    why << "the pictures differ by " << d << " in " << where << " (same: at most " << kSameAtMost << ")";
  else if (mode == "different" && d < kDifferentAtLeast)
    why << "the pictures differ by only " << d << " in " << where << " (different: at least " << kDifferentAtLeast
        << ")";
  return why.str();
}

// Line numbers start at 1 and count blank and comment lines, so they match the file. The first
// failure records its number, trimmed text and reason, then stops the run.
FlowResult FlowRunner::runText(const std::string& text) {
  FlowResult result;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  // Pumps once before the first step so pending work settles.
  Automation::pump();
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = trim(raw);
    // Blank lines and lines starting with # are skipped.
    if (line.empty() || line[0] == '#') continue;
    auto words = splitWords(line);
    // A line whose quote is left open fails without running.
    std::string why = words ? runStep(*words) : "a double quote is left open";
    if (!why.empty()) {
      result.passed = false;
      result.line = lineNo;
      result.step = line;
      result.why = why;
      return result;
    }
  }
  return result;
}

// Reads the whole file before running, and reports an unreadable file as a failure named after its
// path.
FlowResult FlowRunner::runFile(const std::filesystem::path& file) {
  // Binary mode leaves any carriage returns in place; trim and splitWords drop them.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    FlowResult r;
    r.passed = false;
    r.step = file.string();
    r.why = "cannot read the flow file";
    return r;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // outDir_ is created before the first step so that screenshots have a folder.
  if (!outDir_.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(outDir_, ec);
  }
  return runText(text.str());
}

// Adds ".fail.png" to the flow file's name: login.flow becomes outDir/login.flow.fail.png, or
// login.flow.fail.png beside the flow file when outDir is empty.
std::filesystem::path flowFailurePicturePath(const std::filesystem::path& flowFile,
                                             const std::filesystem::path& outDir) {
  std::filesystem::path name = flowFile.filename();
  name += ".fail.png";
  if (!outDir.empty()) return outDir / name;
  std::filesystem::path beside = flowFile;
  beside += ".fail.png";
  return beside;
}

}  // namespace kit
