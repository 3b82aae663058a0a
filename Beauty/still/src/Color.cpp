// Luma sharpening and the fixed final colour correction.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FaceBeautifyInternal.h"
#include "Finish.h"
#include "Workers.h"

namespace {

inline uint8_t sat(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Luma of every pixel, channel 2 taken as red and channel 0 as blue.
void lumaOfRows(const uint8_t* pic, int32_t W, int32_t pitch, int32_t bpp, uint8_t* Y, int32_t y0, int32_t y1) {
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* p = pic + size_t(y) * pitch;
    uint8_t* o = Y + size_t(y) * W;
    for (int32_t x = 0; x < W; ++x, p += bpp) o[x] = fb::lumaOf(p[0], p[1], p[2]);
  }
}

// One chroma pair per 2 x 2 block from the picture and its luma. Blocks cut by an odd edge
// repeat their last row or column.
void chromaOfRows(const uint8_t* pic, int32_t W, int32_t H, int32_t pitch, int32_t bpp, const uint8_t* Y, uint8_t* C,
                  int32_t cw, int32_t y0, int32_t y1) {
  for (int32_t by = y0 / 2; by < (y1 + 1) / 2; ++by) {
    const int32_t ya = 2 * by, yb = std::min(2 * by + 1, H - 1);
    for (int32_t bx = 0; bx < cw; ++bx) {
      const int32_t xa = 2 * bx, xb = std::min(2 * bx + 1, W - 1);
      int32_t dr = 0, db = 0;
      for (int32_t yy : {ya, yb})
        for (int32_t xx : {xa, xb}) {
          const uint8_t* p = pic + size_t(yy) * pitch + size_t(xx) * bpp;
          const int32_t l = Y[size_t(yy) * W + xx];
          dr += p[2] - l;
          db += p[0] - l;
        }
      uint8_t* c = C + (size_t(by) * cw + bx) * 2;
      // Both sums cover four pixels, so each scale is a mean difference times a factor: 23372 /
      // 2^17 is the mean times 23372 / 32768, about 0.713. Example: dr = 40 (mean 10) gives
      // (934880 + 65536) >> 17 = 7, stored as 135.
      c[0] = sat(128 + ((23372 * dr + 65536) >> 17));
      c[1] = sat(128 + ((18492 * db + 65536) >> 17));
    }
  }
}

// Back from luma and chroma, the luma first sharpened: Y + D[Y - blurred Y + 255]; then the
// colour correction when there is one.
template <class Correct>
void yuvToRgb(uint8_t* pic, int32_t W, int32_t pitch, int32_t bpp, const uint8_t* Y, const uint8_t* Yb,
              const int32_t* D, const uint8_t* C, int32_t cw, int32_t y0, int32_t y1, const Correct& correct) {
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* p = pic + size_t(y) * pitch;
    const uint8_t* l = Y + size_t(y) * W;
    const uint8_t* lb = Yb + size_t(y) * W;
    // Each chroma pair is shared by the 2 x 2 block, so row y reads block row y / 2 and pixel x
    // reads pair x / 2.
    const uint8_t* crow = C + size_t(y / 2) * cw * 2;
    for (int32_t x = 0; x < W; ++x, p += bpp) {
      const int32_t cr = crow[(x / 2) * 2] - 128, cb = crow[(x / 2) * 2 + 1] - 128;
      // D is indexed by the luma minus its blur, shifted by 255 into 0..510. Example: amount 50, l
      // = 120, lb = 100 gives D[275] = 10, so v = 130.
      const int32_t v = sat(l[x] + D[l[x] - lb[x] + 255]);
      // Channel 0 takes the cb term, channel 2 the cr term and channel 1 both, each rounded over
      // 2^15 and clamped before the correction sees them.
      correct(sat(v + ((58065 * cb + 16384) >> 15)), sat(v + ((-23401 * cr - 11277 * cb + 16384) >> 15)),
              sat(v + ((45941 * cr + 16384) >> 15)), p);
    }
  }
}

struct Entry {
  uint8_t value[256];
  uint8_t index[256];
};

// Clamps s to -100..100. With s > 0, values below 128 rise with c and take their index from the
// ramp, but never less than s. Every other value falls toward 128 as c nears 255, with index 100.
// Example: s = 10, c = 200 gives 128 + (550 >> 8) = 130.
void buildEntry(Entry& e, int32_t s) {
  s = std::clamp(s, -100, 100);
  const uint8_t* ramp = fb::selectiveRampTable();
  for (int32_t c = 0; c < 256; ++c) {
    if (c < 128 && s > 0) {
      e.value[c] = static_cast<uint8_t>(c * s / 256 + 128);
      e.index[c] = static_cast<uint8_t>(std::max<int32_t>(ramp[c], s));
    } else {
      e.value[c] = static_cast<uint8_t>(((s * (255 - c)) >> 8) + 128);
      e.index[c] = 100;
    }
  }
}

// Selective colour over the nine ranges (reds, yellows, greens, cyans, blues, magentas,
// whites, neutrals, blacks), then, when given, a curve on every channel.
class ColourCorrection {
 public:
  ColourCorrection(const int8_t settings[9][3], const uint8_t* curve) {
    int32_t recip[101];
    // recip[k] is 1024 / k rounded. A product scaled by it makes (amount * product + 512) >> 10
    // roughly amount * (value - 128) / index.
    recip[0] = 1024;
    for (int k = 1; k <= 100; ++k) recip[k] = int32_t(1024.0f / float(k) + 0.5f);
    // For each active range and channel: (value - 128) * R[index] by channel value, so that a
    // pixel's correction is (amount * product + 512) >> 10.
    for (int r = 0; r < 9; ++r) {
      // A range with all three settings zero gets no slot, so apply only loops over ranges that
      // change something. count_ can reach at most 9.
      if (!settings[r][0] && !settings[r][1] && !settings[r][2]) continue;
      Active& a = active_[count_++];
      a.range = r;
      for (int j = 0; j < 3; ++j) {
        a.channel[j] = settings[r][j] != 0;
        if (!a.channel[j]) continue;
        Entry e;
        buildEntry(e, settings[r][j]);
        for (int c = 0; c < 256; ++c) a.product[j][c] = (e.value[c] - 128) * recip[e.index[c]];
      }
    }
    // A null curve becomes the identity, so apply can always look the result up.
    for (int i = 0; i < 256; ++i) curve_[i] = curve ? curve[i] : uint8_t(i);
  }

  // With no active range, apply would write sat(c) = c through the identity curve, so skipping the
  // pass gives the same bytes.
  bool changesNothing(const uint8_t* curve) const { return count_ == 0 && !curve; }

  __attribute__((always_inline)) inline void apply(int32_t c0, int32_t c1, int32_t c2, uint8_t* p) const {
    enum { kReds, kYellows, kGreens, kCyans, kBlues, kMagentas, kWhites, kNeutrals, kBlacks };
    // mid is the middle of the three values whatever their order.
    const int32_t mx = std::max({c0, c1, c2}), mn = std::min({c0, c1, c2});
    const int32_t mid = c0 + c1 + c2 - mx - mn;
    int32_t corr0 = 0, corr1 = 0, corr2 = 0;
    for (int i = 0; i < count_; ++i) {
      const Active& a = active_[i];
      int32_t amount = 0;
      switch (a.range) {
        case kReds:
          // Hue ranges need a strict extreme. A tie for the largest or smallest value gives amount
          // 0, and the range is skipped for that pixel.
          amount = c0 > c1 && c0 > c2 ? mx - mid : 0;
          break;
        case kYellows:
          amount = c2 < c0 && c2 < c1 ? mid - mn : 0;
          break;
        case kGreens:
          amount = c1 > c0 && c1 > c2 ? mx - mid : 0;
          break;
        case kCyans:
          amount = c0 < c1 && c0 < c2 ? mid - mn : 0;
          break;
        case kBlues:
          amount = c2 > c0 && c2 > c1 ? mx - mid : 0;
          break;
        case kMagentas:
          amount = c1 < c0 && c1 < c2 ? mid - mn : 0;
          break;
        case kWhites:
          // Example: mn = 200 gives 145; mn at or below 128 gives nothing.
          amount = mn > 128 ? 2 * mn - 255 : 0;
          break;
        case kNeutrals:
          // Pure black and pure white get nothing. Example: mx = mn = 128 gives the full 255.
          amount = (mx == 0 && mn == 0) || (mx == 255 && mn == 255)
                       ? 0
                       : std::abs(255 - std::abs(mx - 128) - std::abs(mn - 128));
          break;
        case kBlacks:
          amount = mx < 128 ? 255 - 2 * mx : 0;
          break;
      }
      if (amount == 0) continue;
      if (a.channel[0]) corr0 += (amount * a.product[0][c0] + 512) >> 10;
      if (a.channel[1]) corr1 += (amount * a.product[1][c1] + 512) >> 10;
      if (a.channel[2]) corr2 += (amount * a.product[2][c2] + 512) >> 10;
    }
    // The summed corrections are subtracted from the original values, clamped, and only then
    // passed through the curve.
    p[0] = curve_[sat(c0 - corr0)];
    p[1] = curve_[sat(c1 - corr1)];
    p[2] = curve_[sat(c2 - corr2)];
  }

 private:
  struct Active {
    int range;
    bool channel[3];
    int32_t product[3][256];
  };
  Active active_[9];
  int count_ = 0;
  uint8_t curve_[256];
};

// Only reds and yellows are set; the other seven rows are zero, so ColourCorrection would make
// just those two active.
const int8_t kFinalSettings[9][3] = {{-10, 10, -8}, {1, -15, -15}};

// The final correction (reds and yellows of kFinalSettings, then the final curve) written out
// for speed; gives the same bytes as ColourCorrection with those settings.
class FinalCorrection {
 public:
  FinalCorrection() {
    int32_t recip[101];
    recip[0] = 1024;
    for (int k = 1; k <= 100; ++k) recip[k] = int32_t(1024.0f / float(k) + 0.5f);
    for (int j = 0; j < 3; ++j) {
      Entry red, yellow;
      buildEntry(red, kFinalSettings[0][j]);
      buildEntry(yellow, kFinalSettings[1][j]);
      for (int c = 0; c < 256; ++c) {
        red_[j][c] = (red.value[c] - 128) * recip[red.index[c]];
        yellow_[j][c] = (yellow.value[c] - 128) * recip[yellow.index[c]];
      }
    }
    std::memcpy(curve_, fb::finalCurveTable(), 256);
  }

  __attribute__((always_inline)) inline void apply(int32_t c0, int32_t c1, int32_t c2, uint8_t* p) const {
    int32_t r0 = c0, r1 = c1, r2 = c2;
    // Here c0 is strictly largest, so c0 - max(c1, c2) equals mx - mid from the reds case.
    if (c0 > c1 && c0 > c2) {
      const int32_t amount = c0 - std::max(c1, c2);
      r0 -= (amount * red_[0][c0] + 512) >> 10;
      r1 -= (amount * red_[1][c1] + 512) >> 10;
      r2 -= (amount * red_[2][c2] + 512) >> 10;
    }
    // Here c2 is strictly smallest, so min(c0, c1) - c2 equals mid - mn from the yellows case.
    // Subtracting each rounded term gives the same total as summing corrections first.
    if (c2 < c0 && c2 < c1) {
      const int32_t amount = std::min(c0, c1) - c2;
      r0 -= (amount * yellow_[0][c0] + 512) >> 10;
      r1 -= (amount * yellow_[1][c1] + 512) >> 10;
      r2 -= (amount * yellow_[2][c2] + 512) >> 10;
    }
    p[0] = curve_[sat(r0)];
    p[1] = curve_[sat(r1)];
    p[2] = curve_[sat(r2)];
  }

 private:
  int32_t red_[3][256], yellow_[3][256];
  uint8_t curve_[256];
};

// Rows split over two threads; the rows must be even-aligned for the chroma blocks.
template <class Work>
void twoThreadsOverRowPairs(int32_t H, const Work& work) {
  // Ranges are handed out over (H + 1) / 2 row pairs and mapped back to rows, so a boundary never
  // splits a 2 x 2 chroma block. Example: H = 7 has 4 pairs, and a split at pair 2 gives rows 0..4
  // and 4..7.
  fb::runOnTwoThreads((H + 1) / 2, [&](int32_t a, int32_t b) { work(2 * a, std::min(2 * b, H)); });
}

void selectiveColor(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, const int8_t settings[9][3],
                    const uint8_t* curve) {
  const auto correction = std::make_unique<ColourCorrection>(settings, curve);
  if (correction->changesNothing(curve)) return;
  // Bytes per pixel are taken as pitch / W.
  const int32_t bpp = pitch / W;
  fb::runOnTwoThreads(H, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* p = pic + size_t(y) * pitch;
      for (int32_t x = 0; x < W; ++x, p += bpp) correction->apply(p[0], p[1], p[2], p);
    }
  });
}

}  // namespace

namespace fb {

Finisher::Finisher(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, int32_t amount)
    : pic_(pic), W_(W), H_(H), pitch_(pitch), bpp_(pitch / W), cw_((W + 1) / 2) {
  // D_ covers luma differences -255..255; the float product is truncated toward zero. Example:
  // amount 30 gives D_[265] = 3 and D_[245] = -3.
  for (int32_t i = 0; i <= 510; ++i) D_[i] = int32_t((float(amount) / 100.0f) * float(i - 255));
  const size_t n = size_t(W) * H;
  Y_.reset(new uint8_t[n]);
  Yb_.reset(new uint8_t[n]);
  // One chroma pair per 2 x 2 block, blocks rounded up on odd sides.
  C_.reset(new uint8_t[size_t(cw_) * ((H + 1) / 2) * 2]);
}

void Finisher::takeRows(int32_t y0, int32_t y1) {
  lumaOfRows(pic_, W_, pitch_, bpp_, Y_.get(), y0, y1);
  // Luma comes first: the chroma blocks of these rows read it. Even-aligned ranges keep both rows
  // of a block in the same call.
  chromaOfRows(pic_, W_, H_, pitch_, bpp_, Y_.get(), C_.get(), cw_, y0, y1);
}

// Recomputes chroma only, from the luma already held in Y_.
void Finisher::takeChromaRows(int32_t y0, int32_t y1) {
  chromaOfRows(pic_, W_, H_, pitch_, bpp_, Y_.get(), C_.get(), cw_, y0, y1);
}

void Finisher::finish(bool finalColour) {
  // Radius 9 becomes a box radius of 4 (a window up to 9 x 9). The blur reads the whole luma
  // plane, so every takeRows must be over before this call.
  boxBlurInto(Y_.get(), Yb_.get(), W_, H_, 9);
  if (!finalColour) {
    auto plain = [](int32_t c0, int32_t c1, int32_t c2, uint8_t* p) {
      p[0] = uint8_t(c0);
      p[1] = uint8_t(c1);
      p[2] = uint8_t(c2);
    };
    twoThreadsOverRowPairs(H_, [&](int32_t y0, int32_t y1) {
      yuvToRgb(pic_, W_, pitch_, bpp_, Y_.get(), Yb_.get(), D_, C_.get(), cw_, y0, y1, plain);
    });
    return;
  }
  const auto correction = std::make_unique<FinalCorrection>();
  auto correct = [&c = *correction](int32_t c0, int32_t c1, int32_t c2, uint8_t* p) { c.apply(c0, c1, c2, p); };
  twoThreadsOverRowPairs(H_, [&](int32_t y0, int32_t y1) {
    yuvToRgb(pic_, W_, pitch_, bpp_, Y_.get(), Yb_.get(), D_, C_.get(), cw_, y0, y1, correct);
  });
}

// Luma and chroma are taken on two threads, then sharpened and passed through the final
// correction.
void sharpenAndFinish(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, int32_t amount) {
  Finisher f(pic, W, H, pitch, amount);
  twoThreadsOverRowPairs(H, [&](int32_t y0, int32_t y1) { f.takeRows(y0, y1); });
  f.finish(true);
}

}  // namespace fb

extern "C" {

// The same sharpening as sharpenAndFinish, but with the colour left as it is.
void fb_sharpen_luma(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, int32_t amount) {
  fb::Finisher f(pic, W, H, pitch, amount);
  twoThreadsOverRowPairs(H, [&](int32_t y0, int32_t y1) { f.takeRows(y0, y1); });
  f.finish(false);
}

void fb_selective_color(uint8_t* pic, int32_t W, int32_t H, int32_t pitch, const int8_t settings[9][3]) {
  selectiveColor(pic, W, H, pitch, settings, nullptr);
}

// Reds and yellows of kFinalSettings, then the final curve, through the general ColourCorrection
// path.
void fb_final_color(uint8_t* pic, int32_t W, int32_t H, int32_t pitch) {
  selectiveColor(pic, W, H, pitch, kFinalSettings, fb::finalCurveTable());
}

}  // extern "C"
