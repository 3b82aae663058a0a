#include "Services/ZRCollageShot.h"

void ZRCollageShots::reset() {
  shots_.clear();
  index_ = 0;
}

bool ZRCollageShots::setImageData(ZRCollageShot shot, std::size_t imageCount) {
  if (index_ < shots_.size()) {
    shots_[index_] = std::move(shot);
  } else {
    // A cell beyond the stored ones can only be the next one: there are no gaps.
    index_ = shots_.size();
    shots_.push_back(std::move(shot));
  }
  if (shots_.size() >= imageCount) return true;
  ++index_;
  return false;
}

const ZRCollageShot* ZRCollageShots::shotAtIndex() const { return index_ < shots_.size() ? &shots_[index_] : nullptr; }
