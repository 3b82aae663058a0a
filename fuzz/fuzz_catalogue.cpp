// The catalogues: the filter catalogue ("FilterGroup.json") and the collage folder (its
// "config.json", the templates' own "config.json" files found by the names inside it, and the
// sticker list). The input is a kind byte, then the catalogue text, then the text of every
// template and of the sticker list. Names inside them become paths and must stay in the folder.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <system_error>

#include "FuzzSupport.h"
#include "ZRCollage.h"
#include "ZRFilterDataSource.h"
#include "kit/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  zr_fuzz::writeFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void useFilters(const fs::path& root, const std::string& catalogue) {
  writeText(root / "FilterGroup.json", catalogue);
  ZRFilterDataSource store(root / "FilterGroup.json");
  for (const auto& group : store.allFilterGroup()) {
    (void)group->image();
    (void)group->sampleImage();
    (void)group->downloaded();
    for (const auto& f : group->filterArray()) {
      (void)f->icon();
      (void)f->bgColor();
    }
  }
  const auto shop = store.shopFilterGroups();
  if (!shop.empty()) store.markDownloadGroup(shop.front());
  const auto local = *store.localFilters();
  if (!local.empty()) {
    store.addFavority(local.back());
    store.addFavority(local.front());
    store.removeFavority(local.back());
    store.deleteFilters({local.front()});
  }
  (void)store.randomFilter();
}

void useCollages(const fs::path& root, const std::string& catalogue, const std::string& tmpl) {
  const fs::path folder = root / "collage";
  writeText(folder / "config.json", catalogue);
  // Two templates under the names the seeds use; the catalogue decides which ones it names.
  writeText(folder / "t1" / "config.json", tmpl);
  writeText(folder / "t2" / "config.json", tmpl);
  writeText(folder / "emojis" / "config.json", tmpl);
  ZRCollageDataSource source(folder);
  for (const auto& group : source.allCollageGroups()) {
    (void)group->image();
    (void)group->previewImage();
    for (const auto& c : group->collages()) {
      (void)c->ratio();
      (void)c->ignoreCollage();
      (void)c->iconForState(true);
      for (std::size_t i = 0; i <= c->imageCount(); ++i) {
        (void)c->frameForImageAt(i, kit::Size{300, 400});
        (void)c->iconForImageAt(i);
        (void)c->maskImageAtIndex(i);
      }
    }
  }
  const auto shop = source.shopCollageGroups();
  if (!shop.empty()) source.markDownloadGroup(shop.front());
  const auto all = *source.allCollages();
  if (!all.empty()) source.deleteCollages({all.front()});
  (void)source.randomEmoji();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr_fuzz::quietLog();
  // The store's pictures and the user defaults live in this process's own folders.
  setenv("ZORVI_HOME", (zr_fuzz::scratchDir() / "home").c_str(), 1);
  setenv("ZORVI_RESOURCES", (zr_fuzz::scratchDir() / "res").c_str(), 1);
  fs::create_directories(zr_fuzz::scratchDir() / "res");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool collages = in.ConsumeBool();
  const std::string first = in.ConsumeRandomLengthString(size);
  const std::string second = in.ConsumeRemainingBytesAsString();

  const fs::path root = zr_fuzz::scratchDir() / "catalogue";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::remove_all(zr_fuzz::scratchDir() / "home", ec);
  kit::UserDefaults::resetStandardForTesting();
  if (collages)
    useCollages(root, first, second);
  else
    useFilters(root, first);
  return 0;
}
