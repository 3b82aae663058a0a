// Skin mask of the live beauty library: reference skin colours from the caller's region, a
// score per low-resolution cell, removal of small or weak patches, and a box blur.
#include <algorithm>
#include <cstring>

#include "beauty_internal.h"

namespace beauty_live {

namespace {

// A sampled point with its 4x4 mean colour; dist is filled in by select_samples.
struct Sample {
  int16_t x, y;
  uint32_t colour;  // Y << 16 | Cb << 8 | Cr
  int32_t dist;
};

// Samples past this count are dropped, which bounds the stack arrays in score_region and
// reference_colour.
constexpr int32_t kMaxSamples = 256;

inline int32_t col_y(uint32_t c) { return (c >> 16) & 0xFF; }
inline int32_t col_cb(uint32_t c) { return (c >> 8) & 0xFF; }
inline int32_t col_cr(uint32_t c) { return c & 0xFF; }

inline bool skin_gate(int32_t Y, int32_t cb, int32_t cr) {
  // A fixed Cb and Cr box, Y of at least 16, and Cb not above Cr.
  return cb >= 55 && cb <= 140 && cr >= 128 && cr <= 189 && Y >= 16 && cb <= cr;
}

inline int32_t colour_distance(int32_t Y, int32_t cb, int32_t cr, int32_t Yr, int32_t cbr, int32_t crr) {
  // A Cr difference weighs twice a Cb difference, and the luma term is divided by 32. Differences
  // of Y 16, Cb 2 and Cr 1 give 8 + 8 + 4 = 20.
  return 4 * (cr - crr) * (cr - crr) + 2 * (cb - cbr) * (cb - cbr) + (((Y - Yr) * (Y - Yr)) >> 5);
}

// Samples of the region's inner ellipse. 0 with *count samples (possibly none), or 1.
int32_t sample_skin_colours(const View& src, const Region& r, Sample* out, int32_t* count) {
  *count = 0;
  const Raster ras = sample_raster(r, src.width, src.height);
  if (ras.none) return 0;
  if (ras.yFirst > ras.yLast || ras.xFirst >= ras.xEnd) return 1;
  // Fixed-point ellipse test. With one = 2^30, ky and kx are one over the squared semi-axes, so
  // the sum exceeds one when the point lies outside the ellipse, up to the rounding of ky and kx.
  const int64_t one = int64_t(1) << 30;
  const int64_t ky = one / (ras.hy * ras.hy);
  const int64_t kx = one / (ras.hx * ras.hx);
  for (int64_t y = ras.yFirst; y <= ras.yLast; y += ras.sy) {
    for (int64_t x = ras.xFirst; x < ras.xEnd; x += ras.sx) {
      // The 4x4 window covers x-2..x+1 and y-2..y+1, so points nearer than that to an edge are
      // skipped.
      if (!(y > 1 && y + 2 <= src.height && x > 1 && x + 2 <= src.width)) continue;
      const int64_t ey = (y - ras.cy) * (y - ras.cy);
      const int64_t ex = (x - ras.cx) * (x - ras.cx);
      if (ey * ky + ex * kx > one) continue;
      int32_t sy = 0, scb = 0, scr = 0;
      for (int32_t j = -2; j < 2; ++j)
        for (int32_t i = -2; i < 2; ++i) {
          int32_t Y, cb, cr;
          pixel_ycc(src, static_cast<int32_t>(x) + i, static_cast<int32_t>(y) + j, &Y, &cb, &cr);
          sy += Y;
          scb += cb;
          scr += cr;
        }
      const int32_t Y = (sy + 8) >> 4, cb = (scb + 8) >> 4, cr = (scr + 8) >> 4;
      // Samples that fail the gate, or come after the cap is reached, are dropped silently.
      if (!skin_gate(Y, cb, cr) || *count >= kMaxSamples) continue;
      out[*count] = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint32_t>(Y << 16 | cb << 8 | cr),
                     0};
      ++*count;
    }
  }
  // Returns 1 when the ellipse had points but none of them passed the gate.
  return *count ? 0 : 1;
}

// Needs n >= 1. Luma is the median, the upper middle one for even n. Cb and Cr are the most common
// 4-wide bin, taken at its centre, with the lowest bin winning ties: bin 30 gives 122.
uint32_t reference_colour(const Sample* s, int32_t n) {
  int32_t lumas[kMaxSamples];
  int32_t cbBins[64] = {0}, crBins[64] = {0};
  for (int32_t i = 0; i < n; ++i) {
    lumas[i] = col_y(s[i].colour);
    ++cbBins[col_cb(s[i].colour) >> 2];
    ++crBins[col_cr(s[i].colour) >> 2];
  }
  std::sort(lumas, lumas + n);
  const int32_t Y = lumas[n / 2];
  const int32_t cb = 4 * static_cast<int32_t>(std::max_element(cbBins, cbBins + 64) - cbBins) + 2;
  const int32_t cr = 4 * static_cast<int32_t>(std::max_element(crBins, crBins + 64) - crBins) + 2;
  return static_cast<uint32_t>(Y << 16 | cb << 8 | cr);
}

// Orders and thins the samples; returns how many of them score the mask.
int32_t select_samples(Sample* s, int32_t n, uint32_t ref, int32_t spacing) {
  for (int32_t i = 0; i < n; ++i)
    s[i].dist = colour_distance(col_y(s[i].colour), col_cb(s[i].colour), col_cr(s[i].colour), col_y(ref), col_cb(ref),
                                col_cr(ref));
  // Selection sort by ascending distance; n is at most 256.
  for (int32_t i = 0; i < n; ++i) {
    int32_t best = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (s[j].dist < s[best].dist) best = j;
    std::swap(s[i], s[best]);
  }
  // Only the nearest 80% are kept, then thinned so the i-th kept sample has a distance of at least
  // spacing * i. With spacing 6, n = 5 and sorted distances 0, 3, 7, 12, the samples at 0, 7 and
  // 12 remain.
  const int32_t first = (8 * n) / 10;
  int32_t m = 0;
  for (int32_t i = 0; i < first; ++i)
    if (s[i].dist >= spacing * m) s[m++] = s[i];
  int32_t p = 0;
  // p is the last kept sample within distance 512.
  for (int32_t i = 0; i < m; ++i)
    if (s[i].dist <= 512) p = i;
  int32_t moved = 0;
  // Very bright samples (Y >= 241) from p onward are packed after p, and the count returned adds
  // one. With n = 1 the loops keep nothing, yet 1 is returned, so s[0] scores alone.
  for (int32_t j = p; j < m; ++j)
    if (col_y(s[j].colour) >= 241) s[p + moved++] = s[j];
  return p + moved + 1;
}

int32_t score_region(const View& src, const Region& r, FeatMask* mask, int32_t fx, int32_t fy, bool* hadSamples) {
  Sample samples[kMaxSamples];
  int32_t n = 0;
  *hadSamples = false;
  const int32_t rc = sample_skin_colours(src, r, samples, &n);
  // A sampling failure is passed up. No samples leaves the mask unchanged and returns 0.
  if (rc != 0) return rc;
  if (n == 0) return 0;
  const uint32_t ref = reference_colour(samples, n);
  const int32_t kept = select_samples(samples, n, ref, 6);

  const int32_t mw = mask->width, mh = mask->height;
  // Three bytes per cell, with rows padded to a multiple of 4.
  const int32_t ip = (3 * mw + 3) & ~3;
  // Each cell's colour, then whether it passes the skin gate (found once for all samples).
  const size_t imageBytes = static_cast<size_t>(ip) * mh;
  auto* image = static_cast<uint8_t*>(alloc(kAllocSampleImage, imageBytes + static_cast<size_t>(mw) * mh));
  if (!image) return BEAUTY_NO_MEMORY;
  uint8_t* gate = image + imageBytes;
  for (int32_t j = 0; j < mh; ++j) {
    // Each cell is read at its centre pixel: fy = 16 gives rows 8, 24, 40 and so on.
    const int32_t y = (fy * (2 * j + 1)) / 2;
    for (int32_t k = 0; k < mw; ++k) {
      const int32_t x = (fx * (2 * k + 1)) / 2;
      int32_t Y, cb, cr;
      pixel_ycc(src, x, y, &Y, &cb, &cr);
      uint8_t* c = image + static_cast<ptrdiff_t>(j) * ip + 3 * k;
      c[0] = static_cast<uint8_t>(Y);
      c[1] = static_cast<uint8_t>(cb);
      c[2] = static_cast<uint8_t>(cr);
      gate[j * mw + k] = skin_gate(Y, cb, cr);
    }
  }
  // u grows with the region's area in cells, so a larger region spreads each sample's score
  // further.
  const int64_t u = region_cell_unit(r, fx, fy);
  for (int32_t i = 0; i < kept; ++i) {
    const Sample& s = samples[i];
    const int32_t xs = s.x / fx, ys = s.y / fy;
    const int32_t Ys = col_y(s.colour), cbs = col_cb(s.colour), crs = col_cr(s.colour);
    for (int32_t j = 0; j < mh; ++j) {
      uint8_t* row = mask->data + static_cast<ptrdiff_t>(j) * mask->pitch;
      const uint8_t* c = image + static_cast<ptrdiff_t>(j) * ip;
      const uint8_t* g = gate + j * mw;
      for (int32_t k = 0; k < mw; ++k) {
        const int32_t now = row[k];
        // Cells already above 219, and cells whose own colour fails the gate, keep their value.
        if (now > 219 || !g[k]) continue;
        const uint8_t* ck = c + 3 * k;
        const int64_t M = colour_distance(ck[0], ck[1], ck[2], Ys, cbs, crs);
        // L is 0 at the sample's own cell, so that cell scores 255 whatever its colour; far away
        // the score tends to 255 - M. With M = 100, L = 4 and u = 9 the score is 255 - 400 / 13 =
        // 225. The test below also keeps every written value within 1..255.
        const int64_t L = int64_t(k - xs) * (k - xs) + int64_t(j - ys) * (j - ys);
        // The score 255 - M*L/(u+L) (rounded down) beats the cell's value exactly when
        // M*L < (255 - value) * (u+L): the division is left to the cells it raises.
        if (M * L >= (255 - now) * (u + L)) continue;
        row[k] = static_cast<uint8_t>(255 - (M * L) / (u + L));
      }
    }
  }
  release(image);
  // The scored area is the whole mask; finish_mask widens from this rectangle.
  mask->rect = {0, 0, mw, mh};
  *hadSamples = true;
  return 0;
}

// Union-find node. strong counts cells of 220 or more, cells counts the cells added after the
// first one, and link is the node's own index at a root or the complement of its parent once
// merged.
struct Component {
  int32_t strong, cells, link;
};

int32_t find_root(const Component* c, int32_t i) {
  while (c[i].link != i) i = ~c[i].link;
  return i;
}

}  // namespace

int32_t mask_factor(int32_t width, int32_t height, int32_t flag) {
  // Halves the longer side until it fits the limit and d is at least 4. 1280x720 with flag 0 goes
  // 640, 320, 160, 80 and gives d = 16, an 80x45 mask.
  int32_t m = std::max(width, height), d = 1;
  const int32_t limit = flag ? 320 : 80;
  while (m > limit || d < 4) {
    m >>= 1;
    d *= 2;
  }
  return d;
}

Raster sample_raster(const Region& r, int32_t width, int32_t height) {
  Raster ras{};
  const int64_t x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
  // Each step is one sixteenth of the side, rounded up. The sampled box is inset four steps on
  // every side, and its inset edge against the centre gives the semi-axes. For x from 0 to 320: sx
  // = 20, cx = 160, hx = 80, and columns 80, 100 .. 220.
  ras.sx = (x1 - x0 + 15) / 16;
  ras.sy = (y1 - y0 + 15) / 16;
  ras.cx = (x0 + x1) / 2;
  ras.cy = (y0 + y1) / 2;
  const int64_t xe = x1 - 4 * ras.sx;
  int64_t ye = y1 - 4 * ras.sy;
  ras.hx = xe - ras.cx;
  ras.hy = ye - ras.cy;
  // none when the region is empty or a semi-axis is below one, which also keeps the divisors in
  // sample_skin_colours nonzero.
  ras.none = ras.hx < 1 || ras.hy < 1 || x1 <= x0 || y1 <= y0;
  // Only the bottom edge is clamped to the frame; the per-point edge test in sample_skin_colours
  // handles the other sides.
  ye = std::min<int64_t>(ye, height - 1);
  ras.xFirst = x0 + 4 * ras.sx;
  ras.xEnd = xe;
  ras.yFirst = y0 + 4 * ras.sy;
  ras.yLast = ye;
  return ras;
}

int64_t region_cell_unit(const Region& r, int32_t fx, int32_t fy) {
  const int64_t area = (int64_t(r.x1) - r.x0) * (int64_t(r.y1) - r.y0);
  // The region's area in cells divided by 16, plus one so u is never 0. A 320x320 region with
  // 16x16 cells gives 400 / 16 + 1 = 26.
  return (area / (int64_t(fx) * fy)) / 16 + 1;
}

// Labels 4-connected patches above 120 in one raster pass using union-find, then clears weak
// patches. workspace holds one int label per cell, followed by one Component per cell.
void mask_components(uint8_t* mask, int32_t pitch, int32_t mw, int32_t mh, void* workspace) {
  const int32_t cells = mw * mh;
  auto* label = static_cast<int32_t*>(workspace);
  auto* comp = reinterpret_cast<Component*>(label + cells);
  int32_t count = 0;
  for (int32_t y = 0; y < mh; ++y) {
    uint8_t* row = mask + static_cast<ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < mw; ++x) {
      const int32_t idx = y * mw + x;
      const int32_t v = row[x];
      label[idx] = 0;
      if (v <= 120) {
        row[x] = 0;
        continue;
      }
      int32_t r1 = -1, r2 = -1;
      // label stores the component index plus one, so 0 means none. The neighbours are the cell to
      // the left and the cell above (row[x - pitch]).
      if (x > 0 && row[x - 1] >= 121 && label[idx - 1]) r1 = find_root(comp, label[idx - 1] - 1);
      if (y > 0 && row[x - pitch] >= 121 && label[idx - mw]) r2 = find_root(comp, label[idx - mw] - 1);
      if (r1 < 0 && r2 < 0) {
        if (count < cells) {
          comp[count] = {1, 0, count};
          label[idx] = ++count;
        }
        continue;
      }
      // Two roots merge into the smaller index, so every link points to a lower index and
      // find_root always ends.
      int32_t root = r1 < 0 ? r2 : (r2 < 0 ? r1 : std::min(r1, r2));
      const int32_t other = (r1 >= 0 && r2 >= 0 && r1 != r2) ? std::max(r1, r2) : -1;
      if (other >= 0) {
        comp[root].strong += comp[other].strong;
        comp[root].cells += comp[other].cells;
        comp[other].link = ~root;
      }
      ++comp[root].cells;
      if (v >= 220) ++comp[root].strong;
      label[idx] = root + 1;
    }
  }
  // Merged entries copy their root's totals, so the clearing pass can read any label directly.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = find_root(comp, i);
    if (r != i) {
      comp[i].strong = comp[r].strong;
      comp[i].cells = comp[r].cells;
    }
  }
  // T scales with mask size. An 80x45 mask has T = 3: a patch with fewer than 3 strong cells is
  // cleared, and so is one under 192 cells with at least twice as many cells as strong ones. Below
  // 1024 cells T is 0 and nothing is cleared. strong never drops below 1, so the division is
  // defined.
  const int32_t T = cells / 1024;
  for (int32_t y = 0; y < mh; ++y) {
    uint8_t* row = mask + static_cast<ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < mw; ++x) {
      const int32_t l = label[y * mw + x];
      if (!l) continue;
      const Component& c = comp[l - 1];
      if (c.strong < T || (c.cells < 64 * T && c.cells / c.strong >= 2)) row[x] = 0;
    }
  }
}

int32_t mask_blur(FeatMask* m, int32_t radius) {
  const FaceRect r = m->rect;
  const int32_t rw = r.x1 - r.x0, rh = r.y1 - r.y0;
  // A rectangle smaller than the radius, or a radius below 1, is left unblurred.
  if (rw < radius || rh < radius || radius < 1) return 0;
  int32_t side = 1, lg = 0;
  // side is the largest power of two not above radius, so the mean becomes a shift: radius 4 gives
  // side 4 and a shift of 4, which divides by 16.
  while (side * 2 <= radius) {
    side *= 2;
    ++lg;
  }
  const int32_t half = side / 2, shift = 2 * lg;
  // buf extends the rectangle by half before and side - half after, on each axis.
  const int32_t bw = rw + side, bh = rh + side;
  const size_t integralCells = static_cast<size_t>(bw + 1) * (bh + 1);
  // The integral image comes first so its 16-bit cells stay aligned whatever bw * bh is.
  auto* mem = static_cast<uint8_t*>(alloc(kAllocBlur, integralCells * sizeof(uint16_t) + static_cast<size_t>(bw) * bh));
  if (!mem) return BEAUTY_NO_MEMORY;
  auto* S = reinterpret_cast<uint16_t*>(mem);
  uint8_t* buf = mem + integralCells * sizeof(uint16_t);
  // The rectangle with a border of repeated edge cells.
  for (int32_t j = 0; j < bh; ++j) {
    const int32_t sy = std::clamp(r.y0 - half + j, r.y0, r.y1 - 1);
    const uint8_t* srow = m->data + static_cast<ptrdiff_t>(sy) * m->pitch;
    for (int32_t i = 0; i < bw; ++i)
      buf[static_cast<ptrdiff_t>(j) * bw + i] = srow[std::clamp(r.x0 - half + i, r.x0, r.x1 - 1)];
  }
  // 16-bit integral image: the sums wrap modulo 2^16, which keeps every box sum exact because
  // a box holds at most side*side*255 < 2^16.
  const int32_t sp = bw + 1;
  std::memset(S, 0, static_cast<size_t>(sp) * sizeof(uint16_t));
  for (int32_t j = 0; j < bh; ++j) {
    uint16_t rowSum = 0;
    S[static_cast<ptrdiff_t>(j + 1) * sp] = 0;
    for (int32_t i = 0; i < bw; ++i) {
      rowSum = static_cast<uint16_t>(rowSum + buf[static_cast<ptrdiff_t>(j) * bw + i]);
      S[static_cast<ptrdiff_t>(j + 1) * sp + i + 1] =
          static_cast<uint16_t>(S[static_cast<ptrdiff_t>(j) * sp + i + 1] + rowSum);
    }
  }
  for (int32_t y = 0; y < rh; ++y) {
    uint8_t* row = m->data + static_cast<ptrdiff_t>(r.y0 + y) * m->pitch + r.x0;
    const uint16_t* top = S + static_cast<ptrdiff_t>(y) * sp;
    const uint16_t* bot = S + static_cast<ptrdiff_t>(y + side) * sp;
    for (int32_t x = 0; x < rw; ++x) {
      // The box covers side rows and side columns of buf starting at (x, y), that is cells -half
      // .. side-half-1 around the output cell.
      const uint16_t sum = static_cast<uint16_t>(bot[x + side] - bot[x] - top[x + side] + top[x]);
      row[x] = static_cast<uint8_t>(sum >> shift);
    }
  }
  release(mem);
  return 0;
}

// Clears each cell whose centre pixel lies outside labels.rect or lands on a zero label. The
// centre maps proportionally into the label grid: dx = 16 and k = 3 give px = 56, and a rect from
// 0 to 640 with labels.width 160 gives lx = 14.
void refine_with_labels(FeatMask* m, int32_t dx, int32_t dy, int32_t width, int32_t height, const FeatMask& labels) {
  const FaceRect lr = labels.rect;
  for (int32_t j = 0; j < m->height; ++j) {
    uint8_t* row = m->data + static_cast<ptrdiff_t>(j) * m->pitch;
    const int64_t py = int64_t(j) * dy + dy / 2;
    for (int32_t k = 0; k < m->width; ++k) {
      const int64_t px = int64_t(k) * dx + dx / 2;
      bool skin = false;
      if (px >= lr.x0 && px < lr.x1 && py >= lr.y0 && py < lr.y1) {
        const int64_t lx = (px - lr.x0) * labels.width / (int64_t(lr.x1) - lr.x0);
        const int64_t ly = (py - lr.y0) * labels.height / (int64_t(lr.y1) - lr.y0);
        skin = labels.data[ly * labels.pitch + lx] != 0;
      }
      if (!skin) row[k] = 0;
    }
  }
}

int32_t build_skin_mask(Engine* e, int32_t width, int32_t height, const View& src, const Region* regions, int32_t count,
                        FeatMask* out, int32_t flag, bool blur) {
  const int32_t d = mask_factor(width, height, flag);
  const int32_t mw = width / d, mh = height / d;
  if (mw < 1 || mh < 1) return BEAUTY_BAD_SIZE;
  const int32_t fx = width / mw, fy = height / mh;
  e->dx = e->dy = d;
  e->maskFrameW = width;
  e->maskFrameH = height;
  // The old mask is freed and the engine's record emptied before the new allocation, so a failure
  // leaves no freed pointer in e->mask.
  release(e->mask.data);
  e->mask = FeatMask{};
  const int32_t pitch = (mw + 3) & ~3;
  auto* data = static_cast<uint8_t*>(alloc(kAllocMask, static_cast<size_t>(pitch) * mh));
  if (!data) return BEAUTY_NO_MEMORY;
  e->mask = FeatMask{data, pitch, mw, mh, {0, 0, 0, 0}};
  // Zeroed because scoring only ever raises cells.
  std::memset(data, 0, static_cast<size_t>(pitch) * mh);
  void* ws = alloc(kAllocComponents, static_cast<size_t>(mw) * mh * (sizeof(int32_t) + sizeof(Component)));
  // If this allocation fails, the new empty mask stays in the engine.
  if (!ws) return BEAUTY_NO_MEMORY;
  for (int32_t i = 0; i < count; ++i) {
    bool had = false;
    const int32_t rc = score_region(src, regions[i], &e->mask, fx, fy, &had);
    if (rc != 0) {
      release(ws);
      return rc;
    }
  }
  mask_components(data, pitch, mw, mh, ws);
  release(ws);
  // run_labeled asks for no blur so it can refine the mask first.
  if (!blur) return 0;
  return finish_mask(e, out);
}

int32_t finish_mask(Engine* e, FeatMask* out) {
  FeatMask& m = e->mask;
  // Widened by 4 cells and clamped to the mask, so the blur reaches past the edge of the scored
  // area.
  m.rect = {std::max(m.rect.x0 - 4, 0), std::max(m.rect.y0 - 4, 0), std::min(m.rect.x1 + 4, m.width),
            std::min(m.rect.y1 + 4, m.height)};
  const int32_t rc = mask_blur(&m, 4);
  if (rc != 0) return rc;
  // Geometry is reported whenever out is given. Bytes are copied only into a buffer the caller
  // supplies, which must hold pitch * height bytes.
  if (out) {
    out->pitch = m.pitch;
    out->width = m.width;
    out->height = m.height;
    out->rect = m.rect;
    if (out->data) std::memcpy(out->data, m.data, static_cast<size_t>(m.pitch) * m.height);
  }
  return 0;
}

}  // namespace beauty_live
