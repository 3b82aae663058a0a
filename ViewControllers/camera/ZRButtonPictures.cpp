/*
 * Builds a change handler that recomputes a button's state pictures. It stores the observer on the
 * button under one fixed key, so the observation lives as long as the button does.
 */
#include "camera/ZRButtonPictures.h"

namespace zr_camera {

namespace {

constexpr const char* kBindingKey = "picturesBinding";

kit::Observer::Handler setPictures(const std::shared_ptr<kit::Button>& button, PicturesForChange pictures) {
  // The button is named weakly so that the observer the button owns does not keep the button
  // alive. A change that arrives after the button is gone is ignored.
  return [weak = std::weak_ptr<kit::Button>(button), pictures = std::move(pictures)](const kit::Change& c) {
    auto b = weak.lock();
    if (!b) return;
    for (const auto& [state, picture] : pictures(c)) b->setImage(picture, state);
  };
}

}  // namespace

StatePictures sameForAllStates(const kit::ImagePtr& picture) {
  return {{kit::StateNormal, picture}, {kit::StateHighlighted, picture}, {kit::StateSelected, picture}};
}

void bindPicturesToKeys(const std::shared_ptr<kit::Button>& button, kit::Observable& setting,
                        const std::vector<std::string>& keys, PicturesForChange pictures) {
  auto observer = std::make_shared<kit::Observer>(button);
  const auto handler = setPictures(button, std::move(pictures));
  // All keys share this one handler. ObserveInitial makes each key's registration set the pictures
  // from the current value at once.
  for (const auto& key : keys) observer->observe(setting, key, kit::ObserveNew | kit::ObserveInitial, handler);
  button->setAttached(kBindingKey, observer);
}

void bindPicturesToKeys(const std::shared_ptr<kit::Button>& button, const std::shared_ptr<kit::Observable>& setting,
                        const std::vector<std::string>& keys, PicturesForChange pictures) {
  auto observer = std::make_shared<kit::Observer>(button);
  observer->observe(setting, keys, kit::ObserveNew | kit::ObserveInitial, setPictures(button, std::move(pictures)));
  button->setAttached(kBindingKey, observer);
}

}  // namespace zr_camera
