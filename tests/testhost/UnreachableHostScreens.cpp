// The two screens no other screen opens, shown alone so their flows can look at them.
#include "TestScreens.h"
#include "ZRBannerViewController.h"
#include "ZRTestViewController.h"

ZR_REGISTER_TEST_SCREEN("banner", [] { return std::make_shared<ZRBannerViewController>(); });
ZR_REGISTER_TEST_SCREEN("test-screen", [] { return std::make_shared<ZRTestViewController>(); });
