// Smoothing area, level plan and the two workers of the live beauty library.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "beauty_internal.h"

namespace beauty_live {

void build_weight_luts(Engine* e, int32_t level, int32_t flag) {
  if (!e->weights) return;
  if (level == e->level && flag == e->weightFlag) return;
  e->level = level;
  e->weightFlag = flag;
  e->activeLevel = level;
  if (level == 0) {
    std::memset(e->weights, 0, 1024);
    return;
  }
  const double s = level * 0.05 * 0.01 + 0.0;
  double eps = s * s * 0.001 * std::max(e->width, e->height) * 30000;
  if (flag) eps = eps * 0.3;
  e->weights[0] = 255;
  for (int32_t v = 1; v < 1024; ++v)
    e->weights[v] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>((1 - v / (eps + v)) * 256), 0, 255));
}

void even_mask(FeatMask* m) {
  const int32_t x0 = std::max(m->rect.x0 - 4, 0), y0 = std::max(m->rect.y0 - 4, 0);
  const int32_t x1 = std::min(m->rect.x1 + 4, m->width), y1 = std::min(m->rect.y1 + 4, m->height);
  if (x1 - x0 <= 8 || y1 - y0 <= 8) return;
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = m->data + static_cast<ptrdiff_t>(y) * m->pitch;
    for (int32_t x = x0; x < x1; ++x) row[x] &= 0xFE;
  }
}

void plan_levels(Plan* p, int32_t level, int64_t area, int32_t d, int32_t flag) {
  int32_t i = 0;
  for (int32_t v = d; v >= 1; v >>= 1) ++i;
  int32_t L = std::min(i, 4);
  if (area <= 65536 && L >= 2)
    L = 1;
  else if (area < 262145 && L >= 3)
    L = 2;
  else if (area < 1048577 && L == 4)
    L = 3;
  if (!flag) L = 2;
  static const uint8_t kOptions[5][4] = {
      {0, 0, 0, 0}, {0x30, 0x31, 0x31, 0x31}, {0x00, 0x30, 0, 0}, {0x00, 0x31, 0x30, 0}, {0x00, 0x31, 0x31, 0x30}};
  p->levels = L;
  std::memcpy(p->options, kOptions[L], 4);
  if (level >= 51 && L >= 2) p->options[0] = 0x33;
  for (int32_t k = 0; k < 4; ++k) p->radius[k] = k < L ? (k == L - 1 ? 2 : 3) : 0;
  p->flag = flag;
}

int64_t memory_estimate(int32_t w, int32_t h, int32_t levels, const uint8_t* options, int32_t dx, int32_t dy) {
  int64_t sum = 0;
  for (int32_t k = 0; k < levels; ++k) sum += int64_t((w + 128) >> k) * ((h + 128) >> k);
  for (int32_t k = 0; k < levels && k < 4; ++k)
    if (options[k]) sum += int64_t(h / dy + 8) * ((w / dx + 11) & ~3);
  return sum + 0x4000;
}

int32_t find_split(const FeatMask& m, int32_t dx, int32_t dy, const Plan& p, int32_t width, int32_t height,
                   Split* out) {
  const int32_t L = p.levels;
  if (L < 1) return BEAUTY_EMPTY_MASK;
  int32_t bx0 = INT_MAX, bx1 = -1, by0 = -1, by1 = -1;
  for (int32_t y = std::max(m.rect.y0, 0); y < std::min(m.rect.y1, m.height); ++y) {
    const uint8_t* row = m.data + static_cast<ptrdiff_t>(y) * m.pitch;
    int32_t left = -1, right = -1;
    for (int32_t x = std::max(m.rect.x0, 0); x < std::min(m.rect.x1, m.width); ++x)
      if (row[x] >= 17) {
        if (left < 0) left = x;
        right = x;
      }
    if (left < 0) continue;
    if (by0 < 0) {
      const int64_t est = memory_estimate((right - left + 1) * dx, dy, L, p.options, dx, dy);
      if (est + 9600 > 0x200000) return BEAUTY_NO_SKIN_CELLS;
      by0 = y;
    }
    by1 = y + 1;
    bx0 = std::min(bx0, left);
    bx1 = std::max(bx1, right + 1);
  }
  if (by0 < 0) return BEAUTY_NO_SKIN_CELLS;
  const int32_t s = L + 1;
  auto floor_s = [s](int64_t v) { return static_cast<int32_t>(v & ~((int64_t(1) << s) - 1)); };
  const int32_t top = floor_s(int64_t(by0) * dy);
  const int32_t bottom = std::min(floor_s(int64_t(by1) * dy + (1 << L)), floor_s(height));
  const int32_t left = floor_s(int64_t(bx0) * dx);
  const int32_t right = std::min(floor_s(int64_t(bx1) * dx + (1 << L)), floor_s(width));
  out->cells = {bx0, by0, bx1, by1};
  out->rect = {left, top, right, bottom};
  if (bottom <= top || right <= left) return BEAUTY_EMPTY_AREA;
  out->mid = top + (bottom - top) / 2;
  const int32_t ov = 8 << (L - 1);
  out->bandStart = out->mid - ov < 1 ? 0 : out->mid - ov;
  out->bandEnd = out->mid + ov < height ? out->mid + ov : height - 1;
  return 0;
}

namespace {

struct Worker {
  View dst, src;
  FaceRect rect;
  const FeatMask* mask;
  int32_t dx, dy;
  const Plan* plan;
  const uint8_t* lut;
  int32_t lutBegin, lutEnd;
  int32_t copyBegin, copyEnd;
  Workspace* ws;
  bool smooths;  // the rectangle is computed and waits in ws
};

// First phase: reads the source, writes nothing of the destination.
void worker_compute(Worker* w) {
  w->smooths = w->ws && w->plan->levels >= 1 && w->dst.width == w->src.width && w->dst.height == w->src.height &&
               w->rect.x1 > w->rect.x0 && w->rect.y1 > w->rect.y0;
  if (w->smooths) w->smooths = smooth_rect_compute(w->ws, w->src, w->rect, *w->mask, w->dx, w->dy, *w->plan) == 0;
}

// Second phase, once every worker's first is over: the worker's rows of the destination.
void worker_write(Worker* w) {
  const bool inRect = w->plan->levels >= 1 && w->rect.x1 > w->rect.x0 && w->rect.y1 > w->rect.y0;
  if (!w->lut) {
    copy_frame_rows(w->src, w->dst, w->copyBegin, w->copyEnd);
    if (w->smooths) smooth_rect_write(w->ws, w->dst);
    return;
  }
  // Luma rows the smoothing writes are copied, smoothed, then looked up; the other rows of the
  // table's range go through the table on their way from the source (one pass instead of two).
  copy_plane_rows(w->src, w->dst, w->copyBegin, w->copyEnd, 1);
  const int32_t smoothBegin = inRect ? w->rect.y0 : 0, smoothEnd = inRect ? w->rect.y1 : 0;
  const int32_t y0 = std::max(w->copyBegin, 0), y1 = std::min(w->copyEnd, w->src.height);
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* in = w->src.plane[0] + static_cast<ptrdiff_t>(y) * w->src.pitch[0];
    uint8_t* out = w->dst.plane[0] + static_cast<ptrdiff_t>(y) * w->dst.pitch[0];
    const bool looked = y >= w->lutBegin && y < w->lutEnd && !(y >= smoothBegin && y < smoothEnd);
    if (looked)
      lut_row(in, out, w->src.width, w->lut);
    else if (in != out)
      std::memcpy(out, in, static_cast<size_t>(w->src.width));
  }
  if (w->smooths) smooth_rect_write(w->ws, w->dst);
  apply_lut(w->dst, w->lut, std::max(w->lutBegin, smoothBegin), std::min(w->lutEnd, smoothEnd));
}

// One call's workers: each is taken by whichever thread comes first, the computing of all of
// them before the writing of any (a worker reads source rows that another writes).
struct Round {
  Worker* workers;
  int32_t count;
  std::atomic<int32_t> nextCompute{0}, computed{0}, nextWrite{0}, written{0};

  void take_part() {
    for (int32_t i; (i = nextCompute.fetch_add(1)) < count;) {
      worker_compute(&workers[i]);
      if (computed.fetch_add(1) + 1 == count) computed.notify_all();
    }
    for (int32_t c; (c = computed.load()) < count;) computed.wait(c);
    for (int32_t i; (i = nextWrite.fetch_add(1)) < count;) {
      worker_write(&workers[i]);
      if (written.fetch_add(1) + 1 == count) written.notify_all();
    }
  }
  void wait_written() {
    for (int32_t c; (c = written.load()) < count;) written.wait(c);
  }
};

}  // namespace

// A helper thread that joins the rounds its caller offers; a round it wakes too late for is
// done by the caller alone.
struct Team {
  Workspace* ws[2] = {nullptr, nullptr};
  std::mutex m;
  std::condition_variable cv;
  Round* round = nullptr;  // offered round, null when none
  uint64_t offered = 0;    // rounds offered so far
  int32_t busy = 0;        // helpers inside the offered round
  bool quit = false;
  bool started = false, failed = false;
  std::thread helper;

  void run(Round& r) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (!started && !failed) {
        try {
          helper = std::thread([this] { loop(); });
          started = true;
        } catch (...) {
          failed = true;
        }
      }
      round = &r;
      ++offered;
    }
    cv.notify_one();
    r.take_part();
    r.wait_written();
    std::unique_lock<std::mutex> lock(m);
    round = nullptr;
    cv.wait(lock, [this] { return busy == 0; });
  }

  void loop() {
    std::unique_lock<std::mutex> lock(m);
    uint64_t joined = 0;
    for (;;) {
      cv.wait(lock, [&] { return quit || (round && offered != joined); });
      if (quit) return;
      Round* r = round;
      joined = offered;
      ++busy;
      lock.unlock();
      r->take_part();
      lock.lock();
      if (--busy == 0) cv.notify_all();
    }
  }

  ~Team() {
    {
      std::lock_guard<std::mutex> lock(m);
      quit = true;
    }
    cv.notify_all();
    if (helper.joinable()) helper.join();
    for (Workspace* w : ws) workspace_free(w);
  }
};

Team* team_new() { return new (std::nothrow) Team{}; }

void team_free(Team* team) { delete team; }

int32_t smooth_threaded(const View& dst, const View& src, const FeatMask& m, int32_t dx, int32_t dy, const Plan& p,
                        const uint8_t* lut, Team* team) {
  if (p.levels < 1) return BEAUTY_EMPTY_MASK;
  auto* workers = static_cast<Worker*>(alloc(kAllocLevelSets, 2 * sizeof(Worker)));
  if (!workers) return BEAUTY_NO_MEMORY;
  Split sp{};
  const int32_t rc = find_split(m, dx, dy, p, dst.width, dst.height, &sp);
  if (rc != 0) {
    release(workers);
    return rc;
  }
  Team own;
  if (!team) team = &own;
  for (Workspace*& w : team->ws)
    if (!w) w = workspace_new();  // a worker without one keeps its source rows
  // Each half: its rectangle, the rows it passes through the table (outside the band) and the
  // rows it writes.
  workers[0] = {.dst = dst,
                .src = src,
                .rect = {sp.rect.x0, sp.rect.y0, sp.rect.x1, sp.mid},
                .mask = &m,
                .dx = dx,
                .dy = dy,
                .plan = &p,
                .lut = lut,
                .lutBegin = 0,
                .lutEnd = sp.bandStart,
                .copyBegin = 0,
                .copyEnd = sp.mid,
                .ws = team->ws[0],
                .smooths = false};
  workers[1] = workers[0];
  workers[1].rect = {sp.rect.x0, sp.mid, sp.rect.x1, sp.rect.y1};
  workers[1].lutBegin = sp.bandEnd;
  workers[1].lutEnd = dst.height;
  workers[1].copyBegin = sp.mid;
  workers[1].copyEnd = dst.height;
  workers[1].ws = team->ws[1];
  // The halves write disjoint rows; the helper takes one while the caller takes the other.
  Round round{workers, 2};
  team->run(round);
  if (lut) apply_lut(dst, lut, sp.bandStart, sp.bandEnd);
  release(workers);
  return 0;
}

namespace {

int32_t smooth(Engine* e, const View& src, const View& dst, int32_t flag) {
  auto* plan = static_cast<Plan*>(alloc(kAllocPlan, sizeof(Plan)));
  if (!plan) return BEAUTY_NO_MEMORY;
  *plan = Plan{};
  const FeatMask& m = e->mask;
  plan_levels(plan, e->activeLevel, int64_t(e->dx) * e->dy * m.width * m.height, std::min(e->dx, e->dy), flag);
  plan->weights = e->weights;
  if (m.rect.x1 <= m.rect.x0 || m.rect.y1 <= m.rect.y0) {
    release(plan);
    return BEAUTY_EMPTY_MASK;
  }
  // The source copy into the destination is made by the two workers, each for its half.
  if (!e->team) e->team = team_new();
  const int32_t rc = smooth_threaded(dst, src, m, e->dx, e->dy, *plan, e->lut, e->team);
  release(plan);
  return rc;
}

}  // namespace

int32_t smooth_frame(Engine* e, const View& src, const View& dst, int32_t flag) {
  even_mask(&e->mask);
  if (e->activeLevel == 0) {
    copy_frame(src, dst);
    return 0;
  }
  FeatMask& m = e->mask;
  m.rect = {0, 0, m.width, m.height};
  const int32_t rc = smooth(e, src, dst, flag);
  if (rc == 0 && m.data) std::memset(m.data, 0, static_cast<size_t>(m.pitch) * m.height);
  return rc;
}

}  // namespace beauty_live
