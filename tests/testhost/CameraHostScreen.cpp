// The camera screen at the bottom of the stack, as the start screen leaves it, for the camera's
// flows until the application's own launch reaches it.
#include "TestScreens.h"
#include "camera/ZRCameraViewController.h"

ZR_REGISTER_TEST_SCREEN("camera", [] { return std::make_shared<ZRCameraViewController>(); });
