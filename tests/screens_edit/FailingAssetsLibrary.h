// An assets library whose look-ups throw at one place: on the caller's thread, on a queue
// before the album's answer (the answer never comes), or on a queue before the walk of the
// photo-stream groups (neither a group nor the end call comes). Stands in for a failing disk.
#pragma once

#include <stdexcept>

#include <kit/AssetsLibrary.h>
#include <kit/Dispatch.h>

namespace edittest {

class FailingAssetsLibrary : public kit::AssetsLibrary {
 public:
  enum class Where { OnTheCaller, BeforeTheAlbumAnswers, BeforeTheGroupWalk };

  explicit FailingAssetsLibrary(Where where)
      : kit::AssetsLibrary(std::vector<kit::PhotoGroupSource>{}),
        where_(where),
        failing_(kit::DispatchQueue::create("test.failing-assets")) {}

  void assetForURL(const std::string& url,
                   std::function<void(std::optional<kit::PhotoAsset> asset)> result) const override {
    if (where_ == Where::OnTheCaller) throw std::runtime_error("the disk went away");
    if (where_ == Where::BeforeTheAlbumAnswers) {
      failing_->async([result] { throw std::runtime_error("the disk went away"); });
      return;
    }
    kit::AssetsLibrary::assetForURL(url, std::move(result));
  }
  void enumerateGroups(kit::PhotoGroupType,
                       std::function<void(const kit::PhotoGroup* group, bool& stop)> block) const override {
    failing_->async([block] { throw std::runtime_error("the disk went away"); });
  }

 private:
  Where where_;
  std::shared_ptr<kit::DispatchQueue> failing_;
};

}  // namespace edittest
