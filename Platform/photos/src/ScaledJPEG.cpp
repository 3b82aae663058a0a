#include "ScaledJPEG.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/Log.h"

namespace kit::photos_detail {

int reductionFor(int width, int height, double needShort, double needLong) {
  const int s = std::min(width, height), l = std::max(width, height);
  for (int d = 8; d > 1; d /= 2)
    if ((s + d - 1) / d >= needShort && (l + d - 1) / d >= needLong) return d;
  return 1;
}

ImagePtr decodeJPEGScaled(const std::filesystem::path& path,
                          const std::function<int(int, int)>& denominatorFor, bool* notJPEG) {
  *notJPEG = true;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  if (Image::sniff(data.data(), data.size()) != ImageFileType::JPEG) return nullptr;
  *notJPEG = false;
  std::string why;
  ImagePtr img = Image::decodeJPEGReduced(data.data(), data.size(), denominatorFor, &why);
  if (!img) KLOG_WARN("Album: %s: %s", path.c_str(), why.c_str());
  return img;
}

}  // namespace kit::photos_detail
