// Flows: a script of steps a person would take (tap, swipe, wait, look), played on the running
// application on the test clock. One step a line; blank lines and lines starting with '#' are
// skipped; an argument holding blanks is written in double quotes.
//
//   tap ID | tap-at X Y | swipe X1 Y1 X2 Y2 | wait S | wait-for ID [S] | wait-for-not ID [S] |
//   wait-frames ID N [S] | expect ID | expect-not ID | expect-screen NAME | open-url URL |
//   background | foreground | screenshot FILE | compare FILE1 FILE2 same|different [ID]
//
// ID names a view by its accessibility identifier, else its accessibility label, else its
// text. Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

struct FlowResult {
  bool passed = true;
  int line = 0;      // 1-based line of the failing step
  std::string step;  // the step as written
  std::string why;
  // "flow: line N: <step>: <why>"
  std::string failureLine() const;
};

class FlowRunner {
 public:
  // Relative screenshot names go under outDir (empty: the current folder).
  explicit FlowRunner(std::filesystem::path outDir = {});

  // Plays every step, stopping at the first that fails.
  FlowResult runFile(const std::filesystem::path& file);
  FlowResult runText(const std::string& text);
  // One step already split into words; empty answer = passed, else why it failed.
  std::string runStep(const std::vector<std::string>& words);

  // Splits a line into words; double quotes group blanks, \" and \\ escape inside them.
  // nullopt when a quote is left open.
  static std::optional<std::vector<std::string>> splitWords(const std::string& line);

  // What a person could see of the view, in window points: its frame cut by every clipping
  // ancestor and the window; nullopt when hidden, faded (alpha <= 0.01 here or above) or
  // cut away.
  static std::optional<Rect> visibleRect(const View* v);
  // The visible views that ID names: those with that identifier; when none, that label; when
  // none, that text. A match inside another match (a button's title label) is left out.
  static std::vector<View*> visibleMatches(const std::string& id);
  // The class name of the top screen: the root navigation's top screen, or what is
  // presented over it.
  static std::string topScreenName();

 private:
  std::string tap(const std::string& id);
  // Two screenshots of this flow, the whole screen or the part where ID shows now.
  std::string compare(const std::vector<std::string>& words);
  std::filesystem::path outDir_;
};

// Where a failing flow leaves its picture: "<FILE>.fail.png" beside the flow file, or in
// outDir (when given) under the flow file's name.
std::filesystem::path flowFailurePicturePath(const std::filesystem::path& flowFile,
                                             const std::filesystem::path& outDir);

}  // namespace kit
