/*
 * Shows one photo view in a fixed 100 x 100 frame at the top left.
 */
#include "settings/ZRTestViewController.h"

#include "settings/ZRPhotoView.h"

void ZRTestViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  view()->addSubview(ZRPhotoView::initWithFrame({0, 0, 100, 100}));
}
