// The image records handed to the image libraries: the fuzzer chooses the library, the record's
// format, size and row pitches, and where each plane starts inside one buffer it owns. The
// buffer ends exactly where the last plane the format describes ends, so a record the library
// should have refused, or a plane read past its rows, shows as an out-of-bounds access.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FaceBeautify.h"
#include "FaceWarp.h"
#include "FuzzSupport.h"
#include "beauty_live.h"
#include "faceengine/facedet.h"
#include "faceengine/lmk.h"

namespace {

constexpr std::size_t kMaxBuffer = 4u << 20;

struct PlaneShape {
  std::int64_t rowBytes;
  std::int64_t rows;
};

// The planes a format describes; chroma of odd sizes rounds up, as 4:2:0 pictures are stored.
std::vector<PlaneShape> planeShapes(std::uint32_t format, std::int64_t w, std::int64_t h) {
  w = std::max<std::int64_t>(w, 0);
  h = std::max<std::int64_t>(h, 0);
  const std::int64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  switch (format) {
    case VK_FMT_NV12_ONEBUF:
    case VK_FMT_NV21_ONEBUF:
    case VK_FMT_NV12:
    case VK_FMT_NV21:
      return {{w, h}, {2 * cw, ch}};
    case VK_FMT_I420:
      return {{w, h}, {cw, ch}, {cw, ch}};
    case VK_FMT_BGR24:
    case VK_FMT_RGB24:
      return {{3 * w, h}};
    case VK_FMT_RGBA32:
      return {{4 * w, h}};
    case VK_FMT_YUV444P:
      return {{w, h}, {w, h}, {w, h}};
    default:
      return {{w, h}};
  }
}

constexpr std::uint32_t kFormats[] = {VK_FMT_NV12_ONEBUF, VK_FMT_NV21_ONEBUF, VK_FMT_I420,  VK_FMT_BGR24, VK_FMT_RGB24,
                                      VK_FMT_RGBA32,      VK_FMT_YUV444P,     VK_FMT_GRAY8, VK_FMT_NV12,  VK_FMT_NV21};

// A record and the buffer that holds its planes.
struct Picture {
  VK_OFFSCREEN record{};
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t size = 0;
};

// `preferred` is the format the library takes; the fuzzer may pick another one.
bool makePicture(FuzzedDataProvider& in, std::uint32_t preferred, int minSide, int maxSide, Picture& out) {
  std::uint32_t format = preferred;
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      format = in.PickValueInArray(kFormats);
      break;
    case 1:
      format = in.ConsumeIntegral<std::uint32_t>();
      break;
    default:
      break;
  }
  const int w = in.ConsumeIntegralInRange<int>(minSide, maxSide);
  const int h = in.ConsumeIntegralInRange<int>(minSide, maxSide);
  const auto shapes = planeShapes(format, w, h);

  // Each plane: a gap before it, then its rows at its pitch.
  std::int64_t offsets[4] = {}, pitches[4] = {};
  std::int64_t end = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const auto& s = shapes[i];
    std::int64_t pitch = s.rowBytes + in.ConsumeIntegralInRange<int>(0, 24);
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
      pitch = s.rowBytes - in.ConsumeIntegralInRange<int>(1, 70000);  // too small or negative
    offsets[i] = end + in.ConsumeIntegralInRange<int>(0, 40);
    pitches[i] = pitch;
    // A pitch below the row length cannot describe the rows; such a record must be refused,
    // and its plane holds only the packed rows.
    const std::int64_t step = std::max(pitch, s.rowBytes);
    const std::int64_t bytes = s.rows > 0 && s.rowBytes > 0 ? step * (s.rows - 1) + s.rowBytes : 0;
    end = offsets[i] + std::max<std::int64_t>(bytes, 1);
    if (end > static_cast<std::int64_t>(kMaxBuffer)) return false;
  }
  out.size = static_cast<std::size_t>(end);
  out.buffer.reset(new std::uint8_t[out.size]);
  // The pixels come from a few bytes (a flat colour, two alternating values or noise), so
  // the input's bytes go to the record's structure.
  const int fill = in.ConsumeIntegralInRange<int>(0, 2);
  const std::uint8_t a = in.ConsumeIntegral<std::uint8_t>(), b = in.ConsumeIntegral<std::uint8_t>();
  std::uint32_t state = in.ConsumeIntegral<std::uint32_t>() | 1u;
  for (std::size_t i = 0; i < out.size; ++i) {
    if (fill == 0) {
      out.buffer[i] = a;
    } else if (fill == 1) {
      out.buffer[i] = (i & 1) ? b : a;
    } else {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      out.buffer[i] = static_cast<std::uint8_t>(state);
    }
  }

  out.record = VK_OFFSCREEN{};
  out.record.format = format;
  out.record.width = w;
  out.record.height = h;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    out.record.plane[i] = out.buffer.get() + offsets[i];
    out.record.pitch[i] = static_cast<std::int32_t>(pitches[i]);
  }
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
    out.record.plane[in.ConsumeIntegralInRange<std::size_t>(0, shapes.size() - 1)] = nullptr;
  return true;
}

FacePoint point(FuzzedDataProvider& in, int lo, int hi) {
  return {in.ConsumeIntegralInRange<int32_t>(lo, hi), in.ConsumeIntegralInRange<int32_t>(lo, hi)};
}

void beautyLive(FuzzedDataProvider& in) {
  Picture src, dst;
  if (!makePicture(in, VK_FMT_NV12_ONEBUF, -2, 160, src)) return;
  const bool sameShape = in.ConsumeBool();
  if (sameShape) {
    dst.size = src.size;
    dst.buffer.reset(new std::uint8_t[dst.size]);
    dst.record = src.record;
    for (int i = 0; i < 4; ++i)
      if (src.record.plane[i]) dst.record.plane[i] = dst.buffer.get() + (src.record.plane[i] - src.buffer.get());
  } else if (!makePicture(in, src.record.format, -2, 160, dst)) {
    return;
  }
  BeautyHandle* handle = nullptr;
  const int hw = in.ConsumeBool() ? src.record.width : in.ConsumeIntegralInRange<int>(-1, 160);
  const int hh = in.ConsumeBool() ? src.record.height : in.ConsumeIntegralInRange<int>(-1, 160);
  if (beauty_create(&handle, hw, hh) != BEAUTY_OK) return;

  const int32_t flag = in.ConsumeIntegralInRange<int32_t>(0, 1);
  // The documented mask buffer: at most 80 cells a side, 320 with the flag.
  const int32_t maskSide = flag ? 320 : 80;
  std::vector<std::uint8_t> maskData(std::size_t(maskSide) * maskSide);
  FeatMask mask{maskData.data(), maskSide, maskSide, maskSide, {0, 0, 0, 0}};

  std::vector<std::uint8_t> labelData;
  FeatMask labels{};
  const bool withLabels = in.ConsumeBool();
  if (withLabels) {
    labels.width = in.ConsumeIntegralInRange<int32_t>(-1, 64);
    labels.height = in.ConsumeIntegralInRange<int32_t>(-1, 64);
    labels.pitch = labels.width + in.ConsumeIntegralInRange<int32_t>(-2, 8);
    if (labels.width > 0 && labels.height > 0 && labels.pitch >= labels.width) {
      labelData = in.ConsumeBytes<std::uint8_t>(std::size_t(labels.pitch) * labels.height);
      labelData.resize(std::size_t(labels.pitch) * labels.height, 1);
    } else {
      labelData.assign(1, 1);
    }
    labels.data = labelData.data();
    labels.rect = {in.ConsumeIntegralInRange<int32_t>(-50, 400), in.ConsumeIntegralInRange<int32_t>(-50, 400),
                   in.ConsumeIntegralInRange<int32_t>(-50, 400), in.ConsumeIntegralInRange<int32_t>(-50, 400)};
  }
  const FacePoint tl = point(in, -40, 200), br = point(in, -40, 200);
  const int32_t smoothing = in.ConsumeIntegralInRange<int32_t>(-5, 110);
  const int32_t whitening = in.ConsumeIntegralInRange<int32_t>(-5, 110);
  (void)beauty_process(handle, &src.record, &dst.record, in.ConsumeBool() ? &mask : nullptr, tl, br, smoothing,
                       whitening, flag, withLabels ? &labels : nullptr);
  beauty_destroy(handle);
}

void beautyStill(FuzzedDataProvider& in) {
  Picture pic;
  if (!makePicture(in, VK_FMT_RGBA32, 96, 180, pic)) return;
  FaceRect rect{in.ConsumeIntegralInRange<int32_t>(-5, 200), in.ConsumeIntegralInRange<int32_t>(-5, 200),
                in.ConsumeIntegralInRange<int32_t>(-5, 200), in.ConsumeIntegralInRange<int32_t>(-5, 200)};
  FaceBeautifyContext* ctx = nullptr;
  if (Init_FaceBeautify(&ctx, &pic.record, &rect) != FB_OK) return;
  // The blend may be handed another picture: one of another size must be refused.
  Picture other;
  VK_OFFSCREEN* target = &pic.record;
  if (in.ConsumeBool() && makePicture(in, VK_FMT_RGBA32, 90, 180, other)) target = &other.record;
  (void)Do_FaceBeautify(ctx, target, in.ConsumeIntegralInRange<int32_t>(-5, 105), 0,
                        in.ConsumeIntegralInRange<int32_t>(0, 2));
  Free_FaceBeautify(ctx);
}

void faceWarp(FuzzedDataProvider& in) {
  Picture pic;
  if (!makePicture(in, VK_FMT_NV21, -2, 200, pic)) return;
  FacePoint keys[3];
  for (auto& k : keys) k = point(in, -60, 260);
  FaceWarpContext* ctx = nullptr;
  if (fw_create(&ctx, nullptr, &pic.record, keys) != FW_OK || !ctx) return;
  const int rounds = in.ConsumeIntegralInRange<int>(1, 3);
  std::vector<Picture> sources(rounds);  // alive until the context is freed
  for (int r = 0; r < rounds; ++r) {
    if (in.ConsumeBool() && makePicture(in, VK_FMT_NV21, -2, 200, sources[r])) fw_set_source(ctx, &sources[r].record);
    (void)fw_apply(ctx, in.ConsumeIntegralInRange<int32_t>(-1, 4), in.ConsumeIntegralInRange<int32_t>(-5, 120),
                   in.ConsumeIntegralInRange<uint32_t>(0, 3));
    if (in.ConsumeBool()) (void)fw_reset(ctx);
  }
  fw_free(ctx);
}

void faceDetect(FuzzedDataProvider& in) {
  static FaceDetHandle* handle = facedet_create(nullptr, nullptr);
  Picture pic;
  if (!makePicture(in, VK_FMT_GRAY8, -2, 260, pic)) return;
  const int angle = in.PickValueInArray({0, 90, 180, 270, -90, 45, 450});
  if (facedet_set_image(handle, &pic.record, angle) != 0) return;
  const int n = facedet_run(handle, "face", nullptr);
  FaceRect r;
  for (int i = -1; i <= n; ++i) (void)facedet_get_rect(handle, i, &r);
}

void landmarks(FuzzedDataProvider& in) {
  static LandmarkHandle* handle = lmk_create(2, nullptr);
  static const char* const kLayouts[] = {"default",     "eyes4",    "outline15", "BENM-mask", "quendra", "evaluation18",
                                         "cosmetic-rt", "cosmetic", "fast",      "fast16",    "none",    ""};
  (void)lmk_set(handle, "landmark-type", in.PickValueInArray(kLayouts));
  if (in.ConsumeBool()) {
    const std::int32_t maxSize[2] = {in.ConsumeIntegralInRange<int32_t>(-1, 400),
                                     in.ConsumeIntegralInRange<int32_t>(-1, 400)};
    (void)lmk_set(handle, "max-size", maxSize);
  }
  Picture pic;
  if (!makePicture(in, in.ConsumeBool() ? VK_FMT_GRAY8 : VK_FMT_NV12, -2, 200, pic)) return;
  const FacePoint tl = point(in, -40, 220), br = point(in, -40, 220);
  const int rotation = in.PickValueInArray({0, 90, 180, 270, 1, 2, 3, -90, 360});
  // The points go into a buffer of exactly the layout's length.
  std::int32_t count = 0;
  if (lmk_get(handle, "landmarks-number", &count) != LMK_OK || count < 0 || count > 4096) count = 0;
  std::vector<double> points(2 * std::size_t(count) + (count ? 0 : 1));
  int status;
  if (in.ConsumeBool()) {
    const FacePoint a = point(in, -40, 220), b = point(in, -40, 220), m = point(in, -40, 220);
    status = lmk_detect_points(handle, &pic.record, tl, br, a, b, m, count ? points.data() : nullptr, rotation);
  } else {
    status = lmk_detect(handle, &pic.record, tl, br, count ? points.data() : nullptr, rotation);
  }
  if (status == LMK_OK) {
    std::int32_t n = 0;
    if (lmk_get(handle, "landmarks-number", &n) == LMK_OK && n > 0 && n <= 4096) {
      std::vector<double> all(2 * std::size_t(n));
      (void)lmk_get(handle, "landmarks", all.data());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr_fuzz::quietLog();
  // The landmark model is read from the build's resource folder.
  setenv("ZORVI_RESOURCES", ZORVI_FUZZ_RESOURCES, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      beautyLive(in);
      break;
    case 1:
      beautyStill(in);
      break;
    case 2:
      faceWarp(in);
      break;
    case 3:
      faceDetect(in);
      break;
    default:
      landmarks(in);
      break;
  }
  return 0;
}
