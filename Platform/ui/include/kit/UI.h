// The view layer in one include.
#pragma once

#include "kit/ui/Automation.h"
#include "kit/ui/Controls.h"
#include "kit/ui/Flow.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/Graphics.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Layout.h"
#include "kit/ui/Lists.h"
#include "kit/ui/Screen.h"
#include "kit/ui/View.h"
