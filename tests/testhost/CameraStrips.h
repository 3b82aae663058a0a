// The camera's collage strip above its filter strip along the bottom of a host screen, the
// filter strip bound to one set of edit settings and reporting under the camera's event names.
#pragma once

#include <memory>

#include <kit/UI.h>

#include "Services/AppTheme.h"
#include "ZREditParam.h"
#include "views/ZRCollageCollectionView.h"
#include "views/ZRFilterContainerView.h"

struct CameraStrips {
  std::shared_ptr<ZRCollageCollectionView> collages;
  std::shared_ptr<ZRFilterContainerView> filters;

  // Adds both strips to `root`, `screen` wide, at the bottom of `screen`.
  static CameraStrips addTo(kit::View& root, kit::Size screen, const ZREditParamPtr& param) {
    const double filterTop = screen.height - AppTheme::filterHeight();
    const double collageTop = filterTop - AppTheme::collageHeight();
    CameraStrips strips;
    strips.collages = ZRCollageCollectionView::init();
    strips.collages->setFrame({0, collageTop, screen.width, AppTheme::collageHeight()});
    root.addSubview(strips.collages);
    strips.filters = ZRFilterContainerView::initWithParam(param);
    strips.filters->setFrame({0, filterTop, screen.width, AppTheme::filterHeight()});
    strips.filters->setEventNamePrefix("camera");
    root.addSubview(strips.filters);
    return strips;
  }
};
