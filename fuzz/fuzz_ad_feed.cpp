// The ad feed: the body as the advertising client reads it (feed object, native ads, the wall's
// apps and icon) and the picture-header check that decides whether a feed picture is decoded.
// What reaches a screen is checked: texts are plain (no control characters) and cut to at most
// 200 bytes at a character boundary, and never more ads than asked for.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "kit/services/Ads.h"

namespace {

void checkText(const std::string& text) {
  if (text.size() > 200) std::abort();
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) std::abort();
  // A cut never leaves the first bytes of a character at the end.
  if (text.size() == 200) {
    std::size_t lead = text.size();
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
      const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (c >= 0xC0 && text.size() - (lead - 1) < need) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr_fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  long width = 0, height = 0;
  (void)kit::adPictureSize(data, size, width, height);

  const std::string body(reinterpret_cast<const char*>(data), size);
  std::optional<kit::Value> feed = kit::AdFeed::parse(body);
  if (!feed) return 0;
  const int wanted = size ? 1 + data[size - 1] % 4 : 1;
  const auto ads = kit::AdFeed::nativeAds(*feed, wanted);
  if (static_cast<int>(ads.size()) > wanted) std::abort();
  for (const auto& ad : ads) {
    checkText(ad->identifier);
    checkText(ad->appName);
    checkText(ad->appDescription);
    checkText(ad->callToAction);
  }
  for (const auto& app : kit::AdFeed::wallApps(*feed)) {
    if (app.name.empty()) std::abort();
    checkText(app.name);
    checkText(app.description);
  }
  (void)kit::AdFeed::wallIcon(*feed);
  return 0;
}
