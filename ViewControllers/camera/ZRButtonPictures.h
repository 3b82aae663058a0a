// Keeps a button's pictures in step with a setting: the pictures are worked out from the current
// value at once and again at every change of the observed keys. Main thread (the settings and the
// screen's edit settings change there).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <kit/Observable.h>
#include <kit/ui/Controls.h>

namespace zr_camera {

// Pictures by control state (kit::StateNormal, ...); only the states listed are set, and a null
// picture clears its state.
using StatePictures = std::vector<std::pair<unsigned, kit::ImagePtr>>;

// The same picture for the normal, highlighted and selected states.
StatePictures sameForAllStates(const kit::ImagePtr& picture);

// `pictures` gets the change (the first time, the current value) and gives the button's pictures.
using PicturesForChange = std::function<StatePictures(const kit::Change&)>;

// Binds `button`'s pictures to `keys` of `setting`. The button holds the observation, which names
// it weakly; `setting` must outlive the button (the shared camera settings do).
void bindPicturesToKeys(const std::shared_ptr<kit::Button>& button, kit::Observable& setting,
                        const std::vector<std::string>& keys, PicturesForChange pictures);
// The same for a setting the observation keeps alive.
void bindPicturesToKeys(const std::shared_ptr<kit::Button>& button, const std::shared_ptr<kit::Observable>& setting,
                        const std::vector<std::string>& keys, PicturesForChange pictures);

}  // namespace zr_camera
