// The activity sheet for a picture: "Save to Pictures" (`activity:save-to-pictures`) copies
// it into the user's Pictures folder under Zorvi/ with a fresh name, never replacing a file;
// "Open with" (`activity:open-with`) opens it in the desktop's default image viewer; and
// `activity-cancel`. It dismisses itself and then reports the chosen activity type and
// whether the activity completed (cancel reports an empty type, not completed).
// Main thread only; present it with presentViewController.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <kit/Image.h>
#include <kit/UI.h>
#include <kit/Value.h>

namespace kit {

class ActivityViewController : public ViewController {
 public:
  static constexpr const char* kActivityTypeSaveToPictures = "kit.activity.SaveToPictures";
  static constexpr const char* kActivityTypeOpenWith = "kit.activity.OpenWith";

  // The pictures the activities act on (the first one); with none only cancel is offered.
  explicit ActivityViewController(std::vector<ImagePtr> activityItems);

  std::function<void(const std::string& activityType, bool completed)> completionWithItemsHandler;

  // The activity types offered, in order.
  std::vector<std::string> activityTypes() const;
  // Runs one activity as if chosen (what the rows do).
  void perform(const std::string& activityType);
  void cancel();

  // The folder "Save to Pictures" writes to: <Pictures>/Zorvi (the XDG Pictures folder, else
  // ~/Pictures).
  static std::filesystem::path picturesFolder();

  // {"call": "perform", "activity", "completed", "file"} and {"call": "cancel"}.
  static std::vector<Value> journal();
  static void clearJournal();

  void loadView() override;

 private:
  void finish(const std::string& type, bool completed);
  std::vector<ImagePtr> items_;
  bool finished_ = false;
};

}  // namespace kit
