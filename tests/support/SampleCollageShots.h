// Shots for every cell of a collage template from one still, as the camera's collage shooting
// stores them: cell i with look (7 i + 3) of the catalogue, beauty level 3, the even cells
// mirrored, a random sticker on emoji templates. Shared by the collage host screen and the
// collage benchmark. Needs zr_screens_collage.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Services/ZRCollageShot.h"
#include "ZRCollage.h"
#include "ZREditParam.h"
#include "ZRFilterDataSource.h"

namespace zrtest {

inline std::vector<ZRCollageShot> sampleCollageShots(const ZRCollage& collage,
                                                     std::shared_ptr<const std::vector<std::uint8_t>> jpeg) {
  const auto& filters = *ZRFilterDataSource::sharedInstance()->localFilters();
  std::vector<ZRCollageShot> shots;
  for (std::size_t i = 0; i < collage.imageCount(); ++i) {
    ZRCollageShot shot;
    shot.imgData = jpeg;
    shot.param = ZREditParam::create();
    shot.param->setBeautyLevel(3);
    if (!filters.empty()) shot.param->setFilter(filters[(i * 7 + 3) % filters.size()]);
    const kit::Rect cell = collage.frameForImageAt(i);
    shot.ratio = collage.ratio() * cell.height() / cell.width();
    shot.mirrored = i % 2 == 0;
    if (collage.emojiEmbeded()) shot.emoji = ZRCollageDataSource::sharedInstance()->randomEmoji();
    shots.push_back(std::move(shot));
  }
  return shots;
}

}  // namespace zrtest
