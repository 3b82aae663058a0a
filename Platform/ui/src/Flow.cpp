#include "kit/ui/Flow.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <kit/Dispatch.h>
#include <kit/Log.h>

#include "kit/ui/Automation.h"
#include "kit/ui/Screen.h"

namespace kit {

namespace {

constexpr double kFrame = 1.0 / 60;
constexpr double kSwipeSeconds = 0.1;
constexpr double kDefaultWaitFor = 5;

// One frame of clock time, then a moment of real time for work that other threads finish
// (album writes, outbox files) and post back to the main queue.
void advanceOneFrame() {
  Automation::advance(kFrame);
  RunLoop::main().runOnce(0.001);
  Automation::pump();
}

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
  for (double waited = 0; Application::shared().isIgnoringInteractionEvents(); waited += kFrame) {
    if (waited >= kDefaultWaitFor - 1e-9) return false;
    advanceOneFrame();
  }
  return true;
}

const char* const kTouchesHeld = "touches are still ignored (a screen transition is running)";

bool parseNumber(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == '\0' && std::isfinite(out);
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string quoted(const std::string& id) { return "\"" + id + "\""; }

}  // namespace

std::string FlowResult::failureLine() const {
  return "flow: line " + std::to_string(line) + ": " + step + ": " + why;
}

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
      if (!closed) return std::nullopt;
    } else {
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    words.push_back(std::move(w));
  }
  return words;
}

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

std::vector<View*> FlowRunner::visibleMatches(const std::string& id) {
  auto w = Automation::window();
  if (!w) return {};
  w->layoutIfNeeded();
  const std::function<bool(View*)> levels[] = {
      [&](View* v) { return v->accessibilityIdentifier == id; },
      [&](View* v) { return v->accessibilityLabel == id; },
      [&](View* v) { return v->displayedText() == id; },
  };
  for (const auto& match : levels) {
    auto found = findViews(w.get(), [&](View* v) { return match(v) && visibleRect(v); });
    if (found.empty()) continue;
    std::vector<View*> outer;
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

std::string FlowRunner::tap(const std::string& id) {
  if (!settleForTouches()) return kTouchesHeld;
  auto matches = visibleMatches(id);
  if (matches.empty()) return "no visible control " + quoted(id);
  if (matches.size() > 1)
    return "ambiguous: " + std::to_string(matches.size()) + " visible controls are " + quoted(id);
  View* target = matches.front();
  Rect r = *visibleRect(target);
  Point p = r.center();
  auto w = Automation::window();
  View* hit = w->hitTest(p);
  // The touch must land on the control, inside it, or on a container that holds it (a cell
  // around a label); anything else lies over it.
  bool reaches = hit && (hit == target || hit->isDescendantOf(target) || target->isDescendantOf(hit));
  if (!reaches)
    return quoted(id) + " is hidden under " + (hit ? hit->className() : std::string("nothing that takes touches"));
  Automation::tapAt(p);
  return "";
}

std::string FlowRunner::runStep(const std::vector<std::string>& words) {
  if (words.empty()) return "";
  const std::string& op = words[0];
  const size_t args = words.size() - 1;
  auto needs = [&](size_t lo, size_t hi) -> std::string {
    if (args < lo || args > hi) return op + " takes " + (lo == hi ? std::to_string(lo) : std::to_string(lo) + " or " + std::to_string(hi)) + " argument" + (hi == 1 ? "" : "s");
    return "";
  };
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
    if (!settleForTouches()) return kTouchesHeld;
    Automation::tapAt({v[0], v[1]});
    return "";
  }
  if (op == "swipe") {
    std::vector<double> v;
    if (!(bad = needs(4, 4)).empty() || !(bad = numbers(v)).empty()) return bad;
    if (!settleForTouches()) return kTouchesHeld;
    Automation::drag({v[0], v[1]}, {v[2], v[3]}, kSwipeSeconds, 6);
    return "";
  }
  if (op == "wait") {
    std::vector<double> v;
    if (!(bad = needs(1, 1)).empty() || !(bad = numbers(v)).empty()) return bad;
    if (v[0] < 0) return "a wait cannot be negative";
    advanceBy(v[0]);
    return "";
  }
  if (op == "wait-for") {
    if (!(bad = needs(1, 2)).empty()) return bad;
    double limit = kDefaultWaitFor;
    if (args == 2 && (!parseNumber(words[2], limit) || limit < 0)) return "not a number of seconds: " + words[2];
    for (double waited = 0;; waited += kFrame) {
      if (!visibleMatches(words[1]).empty()) return "";
      if (waited >= limit - 1e-9) break;
      advanceOneFrame();
    }
    std::ostringstream why;
    why << quoted(words[1]) << " not visible after " << limit << " s";
    return why.str();
  }
  if (op == "expect") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    return visibleMatches(words[1]).empty() ? quoted(words[1]) + " is not visible" : "";
  }
  if (op == "expect-not") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    return visibleMatches(words[1]).empty() ? "" : quoted(words[1]) + " is visible";
  }
  if (op == "expect-screen") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    const std::string top = topScreenName();
    return top == words[1] ? "" : "the top screen is " + (top.empty() ? std::string("none") : top);
  }
  if (op == "open-url") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    Application::shared().deliverURL(words[1], "");
    Automation::pump();
    return "";
  }
  if (op == "background" || op == "foreground") {
    if (!(bad = needs(0, 0)).empty()) return bad;
    if (op == "background") Application::shared().enterBackground();
    else Application::shared().enterForeground();
    Automation::pump();
    return "";
  }
  if (op == "screenshot") {
    if (!(bad = needs(1, 1)).empty()) return bad;
    std::filesystem::path file = words[1];
    if (file.is_relative() && !outDir_.empty()) file = outDir_ / file;
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    return Automation::screenshotPNG(file) ? "" : "could not write " + file.string();
  }
  return "unknown step";
}

FlowResult FlowRunner::runText(const std::string& text) {
  FlowResult result;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  Automation::pump();
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    auto words = splitWords(line);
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

FlowResult FlowRunner::runFile(const std::filesystem::path& file) {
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
  if (!outDir_.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(outDir_, ec);
  }
  return runText(text.str());
}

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
