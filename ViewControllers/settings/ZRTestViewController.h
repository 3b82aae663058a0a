// A test screen that shows one ZRPhotoView at (0, 0, 100, 100). No screen opens it.
#pragma once

#include <kit/ui/Screen.h>

class ZRTestViewController : public kit::ViewController {
 public:
  void viewDidLoad() override;
};
