// Internal steps of the live beauty library, shared by its sources and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "beauty_live.h"

namespace beauty_live {

// Internal format codes: bits 0-3 components, 4-7 bytes a sample, 23 Cr first, 24 interleaved
// chroma, 28 planar, 29-31 subsampling class.
constexpr uint32_t kFmtNV12 = 0x51000013;
constexpr uint32_t kFmtNV21 = 0x51800013;
constexpr uint32_t kFmtI420 = 0x50000013;
constexpr uint32_t kFmtPacked = 19;  // Y, Cb, Cr bytes, rows padded to 4 bytes

// A frame as the steps see it: size, format code, three pitches and planes.
struct View {
  int32_t width = 0, height = 0;
  uint32_t format = 0;
  int32_t pitch[3] = {0, 0, 0};
  uint8_t* plane[3] = {nullptr, nullptr, nullptr};
};

struct Region {
  int32_t x0, y0, x1, y1;
  int32_t flag;
};

struct Team;

struct Engine {
  int32_t level = 0;             // smoothing level the weight table holds; -1: no table
  int32_t weightFlag = 0;        // variant flag the weight table was built for
  uint8_t* weights = nullptr;    // 1024 entries
  const uint8_t* lut = nullptr;  // luma table of the current call, or none
  int32_t width = 0, height = 0;
  FeatMask mask{};         // skin mask of the current frame
  int32_t dx = 0, dy = 0;  // mask factors
  int32_t maskFrameW = 0, maskFrameH = 0;
  int32_t activeLevel = 0;
  Team* team = nullptr;  // the smoothing's helper thread and working memory; made on first use
};

struct Plan {
  int32_t levels = 0;
  int32_t radius[4] = {0, 0, 0, 0};
  uint8_t options[4] = {0, 0, 0, 0};
  const uint8_t* weights = nullptr;
  int32_t flag = 0;
};

// Where the smoothing goes: band of skin cells, pixel rectangle, split row and overlap band.
struct Split {
  FaceRect cells;              // bounding box of mask cells >= 17
  FaceRect rect;               // pixel rectangle on the level grid
  int32_t mid;                 // first row of the second half
  int32_t bandStart, bandEnd;  // rows converted by the calling thread: [bandStart, bandEnd)
};

// Allocation sites that tests can make fail.
enum AllocSite : int32_t {
  kAllocNone = 0,
  kAllocMask,
  kAllocComponents,
  kAllocSampleImage,
  kAllocBlur,
  kAllocPlan,
  kAllocLevelSets,
  kAllocWorker,
};
// Set only while no call is running.
extern int32_t g_failAllocSite;
void* alloc(AllocSite site, size_t bytes);
void release(void* p);

// Chroma access shared by the mask steps: Cb and Cr of pixel (x, y).
void pixel_ycc(const View& v, int32_t x, int32_t y, int32_t* Y, int32_t* cb, int32_t* cr);

// Tables and whole-frame passes.
int32_t internal_format(uint32_t recordFormat);
void whitening_table(int32_t whitening, uint8_t table[256]);
void auto_levels(const uint8_t* luma, int32_t width, int32_t height, int32_t pitch, uint8_t table[256]);
void apply_lut(const View& v, const uint8_t* lut, int32_t rowBegin, int32_t rowEnd);
// out[x] = lut[in[x]] for x < width; in and out may be the same row.
void lut_row(const uint8_t* in, uint8_t* out, int32_t width, const uint8_t* lut);
void copy_frame(const View& src, const View& dst);
// Luma rows [y0, y1) and the chroma rows under them.
void copy_frame_rows(const View& src, const View& dst, int32_t y0, int32_t y1);
// The same for planes firstPlane.. only (1: the chroma).
void copy_plane_rows(const View& src, const View& dst, int32_t y0, int32_t y1, int32_t firstPlane);
extern const int8_t kWhiteningCurve[256];

// Skin mask.
int32_t mask_factor(int32_t width, int32_t height, int32_t flag);
struct Raster {
  int64_t sx, sy, cx, cy, hx, hy;
  int64_t xFirst, xEnd;   // columns xFirst, xFirst + sx, ... while x < xEnd
  int64_t yFirst, yLast;  // rows yFirst .. yLast inclusive
  bool none;              // no sample possible (result 0)
};
Raster sample_raster(const Region& r, int32_t width, int32_t height);
int64_t region_cell_unit(const Region& r, int32_t fx, int32_t fy);
int32_t build_skin_mask(Engine* e, int32_t width, int32_t height, const View& src, const Region* regions, int32_t count,
                        FeatMask* out, int32_t flag, bool blur = true);
void mask_components(uint8_t* mask, int32_t pitch, int32_t mw, int32_t mh, void* workspace);
int32_t mask_blur(FeatMask* m, int32_t radius);
// The last step of a mask: its face rectangle widened by 4 cells (kept inside the mask), a
// blur of radius 4, and the result described in `out` (bytes copied where out->data is set).
int32_t finish_mask(Engine* e, FeatMask* out);
void refine_with_labels(FeatMask* m, int32_t dx, int32_t dy, int32_t width, int32_t height, const FeatMask& labels);

// Smoothing plan, split and threads.
void build_weight_luts(Engine* e, int32_t level, int32_t flag);
void even_mask(FeatMask* m);
int32_t smooth_frame(Engine* e, const View& src, const View& dst, int32_t flag);
void plan_levels(Plan* p, int32_t level, int64_t area, int32_t d, int32_t flag);
int64_t memory_estimate(int32_t w, int32_t h, int32_t levels, const uint8_t* options, int32_t dx, int32_t dy);
int32_t find_split(const FeatMask& m, int32_t dx, int32_t dy, const Plan& p, int32_t width, int32_t height, Split* out);
// Each worker first copies its half of the frame (rows above and below the split) from src.
// dst may be src itself: every read of src comes before the first write of dst. team: the
// helper and memory kept from call to call, or null for ones of this call only.
int32_t smooth_threaded(const View& dst, const View& src, const FeatMask& m, int32_t dx, int32_t dy, const Plan& p,
                        const uint8_t* lut, Team* team = nullptr);
// A helper thread (started on first use) with the working memory of the two halves.
Team* team_new();
void team_free(Team* team);

// Working memory of the level pyramid of one rectangle, kept from call to call.
struct Workspace;
Workspace* workspace_new();
void workspace_free(Workspace* ws);
// The pyramid filter of rectangle r of src into ws (reads src only); -201 when memory is short.
int32_t smooth_rect_compute(Workspace* ws, const View& src, const FaceRect& r, const FeatMask& m, int32_t dx,
                            int32_t dy, const Plan& p);
// The rectangle last computed into ws, written into dst's luma. The source's pixels inside the
// rectangle must be as they were when it was computed (dst may be the source).
void smooth_rect_write(Workspace* ws, const View& dst);
// Level pyramid filter over one rectangle; -201 when its memory is short (dst untouched).
int32_t smooth_rect(const View& dst, const View& src, const FaceRect& r, const FeatMask& m, int32_t dx, int32_t dy,
                    const Plan& p);
// Mean of the (2 radius + 1)-wide window cut at the edges, down the columns then along the rows,
// each step rounded as (8192 / count * sum + 4096) >> 13. radius 1..31; scratch: w * h + w ints.
void box_mean8(uint8_t* plane, int32_t w, int32_t h, int32_t pitch, int32_t radius, int32_t* scratch);
void box_mean16(uint16_t* plane, int32_t w, int32_t h, int32_t pitch, int32_t radius, int32_t* scratch);
void reduce2x(const uint8_t* in, int32_t w, int32_t h, int32_t inPitch, uint8_t* out, int32_t ow, int32_t oh,
              int32_t outPitch);
void expand2x(const uint8_t* in, int32_t inPitch, uint8_t* out, int32_t w, int32_t h, int32_t outPitch);

}  // namespace beauty_live

struct BeautyHandle {
  beauty_live::Engine* engine;
  uint8_t* tables;  // whitening table, then luma table
  int32_t lastWhitening;
};
