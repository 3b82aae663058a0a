/*
 * Holds one caller picture at a time in a fixed internal layout: gray, two-plane with interleaved
 * chroma, or three full planes. set_image checks the caller's record and shrinks it to fit the
 * size limits. It converts the picture into converted_, optionally turns it into rotated_, and
 * points current_ and a view at the result. The three kinds share this flow through
 * EngineImageBase and differ only in conversion, rotation, view and export. The free functions at
 * the end map null handles and exceptions to error codes or zeroed records.
 */
#include "faceengine/engineimage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace faceengine {

// Wraps the plane without copying, so the Mat is usable only while the view's buffers live; an
// empty image gives an empty Mat.
cv::Mat ImageView::mat() const {
  if (image.empty()) return {};
  return cv::Mat(image.height(), image.width, CV_8UC1, image.plane.data, static_cast<size_t>(image.plane.pitch));
}

// Returns the shrink factor and writes the fitted sides. Non-positive sides or a negative limit
// give 0 and 0 x 0. Example: 640 x 480 into 320 x 240 gives s = min(0.5, 0.5) = 0.5 and 320 x 240.
double engine_fit_size(int* out_width, int* out_height, int w, int h, int max_width, int max_height) {
  int ow = 0, oh = 0;
  double s = 0.0;
  if (w > 0 && h > 0 && max_width >= 0 && max_height >= 0) {
    const double dw = w, dh = h, mw = max_width, mh = max_height;
    // Portrait input swaps the limits so it fits a box turned the same way: 480 x 640 into 320 x
    // 240 gives min(240/480, 320/640) = 0.5 and 240 x 320.
    s = w < h ? std::min(mh / dw, mw / dh) : std::min(mw / dw, mh / dh);
    // Capping at 1 means a picture is only ever shrunk, never enlarged.
    s = std::min(s, 1.0);
    // Sides are truncated and then rounded down to even, so 2 x 2 chroma blocks always fit.
    ow = static_cast<int>(dw * s) & ~1;
    oh = static_cast<int>(dh * s) & ~1;
  }
  if (out_width) *out_width = ow;
  if (out_height) *out_height = oh;
  return s;
}

// Accepts only the five listed formats, with sides in 1..kEngineMaxSide. Every plane the format
// reads must be non-null, with a pitch of at least one row's bytes; anything else gives false.
bool engineimage_record_valid(const VK_OFFSCREEN& p) {
  if (p.width < 1 || p.height < 1 || p.width > kEngineMaxSide || p.height > kEngineMaxSide) return false;
  const int64_t w = p.width;
  switch (p.format) {
    case VK_FMT_BGR24:
      return p.plane[0] && p.pitch[0] >= 3 * w;
    case VK_FMT_GRAY8:
      return p.plane[0] && p.pitch[0] >= w;
    case VK_FMT_YUV444P:
      for (int k = 0; k < 3; ++k)
        if (!p.plane[k] || p.pitch[k] < w) return false;
      return true;
    case VK_FMT_NV12:
    case VK_FMT_NV21:
      return p.plane[0] && p.plane[1] && p.pitch[0] >= w && p.pitch[1] >= w;
    default:
      return false;
  }
}

namespace {

// Reusable owned buffers: reallocated only when the size changes.
void ensure(GrayImage& g, int w, int h, int bpp = 1) {
  // Comparing row_bytes also catches a switch between 1 and 3 bytes per pixel at the same size.
  if (g.width != w || g.height() != h || g.plane.row_bytes != static_cast<uint64_t>(w) * bpp)
    g = GrayImage::allocate(w, h, bpp);
}
void ensure(TwoPlaneImage& t, int w, int h) {
  // A borrowed, non-owning image is always replaced by a freshly allocated one.
  if (t.width != w || t.height() != h || !t.owns) t = TwoPlaneImage::allocate(w, h);
}
void ensure(PlanarImage& p, int w, int h) {
  if (p.width != w || p.height() != h || !p.owns) p = PlanarImage::allocate(w, h);
}

// The caller's picture, read with its sides rounded down to even.
struct Source {
  // Points at the caller's record only for the length of set_image; the wrap helpers borrow its
  // planes and do not own them.
  const VK_OFFSCREEN* rec;
  int w, h;
  GrayImage gray() const { return GrayImage::wrap(rec->plane[0], w, h, rec->pitch[0]); }
  // Same first plane, read as three bytes per pixel for packed BGR input.
  GrayImage packed() const { return GrayImage::wrap(rec->plane[0], w, h, rec->pitch[0], 3); }
  TwoPlaneImage two() const {
    return TwoPlaneImage::wrap(rec->plane[0], rec->pitch[0], rec->plane[1], rec->pitch[1], w, h);
  }
  PlanarImage planar() const {
    uint8_t* planes[3] = {rec->plane[0], rec->plane[1], rec->plane[2]};
    int pitches[3] = {rec->pitch[0], rec->pitch[1], rec->pitch[2]};
    return PlanarImage::wrap(planes, pitches, w, h);
  }
};

// Img is the internal layout; subclasses supply the conversion into it, the turn and the view over
// its luma.
template <typename Img>
class EngineImageBase : public EngineImage {
 public:
  EngineImageBase(uint32_t max_w, uint32_t max_h) : max_w_(max_w), max_h_(max_h) {}

  ImageView* native_view() override { return view_.get(); }
  uint32_t width() const override { return view_ ? view_->width : 0; }
  uint32_t height() const override { return view_ ? view_->height : 0; }
  int rotation() const override { return angle_; }
  // Maps working-image coordinates back to the caller's picture: a picture shrunk by 0.5 reports
  // 2.
  double input_scale() const override { return 1.0 / scale_; }

  int set_image(const VK_OFFSCREEN& picture, int angle) override {
    if (!engineimage_record_valid(picture)) return ENGINE_BAD_ARGUMENT;
    // Normalises negatives first, so -90 becomes 270, before rejecting anything that is not a
    // quarter turn.
    angle = ((angle % 360) + 360) % 360;
    if (angle % 90 != 0) return ENGINE_BAD_ARGUMENT;
    const Source src{&picture, picture.width & ~1, picture.height & ~1};
    // A side of 1 rounds down to 0 and is rejected here.
    if (src.w == 0 || src.h == 0) return ENGINE_BAD_ARGUMENT;
    int W = 0, H = 0;
    // The smaller of the caller's limit and kEngineMaxSide bounds each side.
    const int mw = static_cast<int>(std::min<uint32_t>(max_w_, kEngineMaxSide));
    const int mh = static_cast<int>(std::min<uint32_t>(max_h_, kEngineMaxSide));
    const double s = engine_fit_size(&W, &H, src.w, src.h, mw, mh);
    if (W == 0 || H == 0) return ENGINE_BAD_ARGUMENT;
    try {
      view_.reset();  // the view points into buffers that may be replaced below
      scale_ = s;
      angle_ = angle;
      ensure(converted_, W, H);
      if (angle != 0) {
        // A quarter turn swaps the sides, so the rotated buffer is H x W.
        if (angle == 90 || angle == 270)
          ensure(rotated_, H, W);
        else
          ensure(rotated_, W, H);
      }
      convert(converted_, src, W, H);
      current_ = &converted_;
      if (angle != 0) {
        // The subclass turns by 360 - angle, so the stored image is turned against the given
        // angle; at 0 the converted buffer is used as is.
        rotate(rotated_, converted_, angle);
        current_ = &rotated_;
      }
      view_ = make_view();
      view_->scale = s;
      view_->inv_scale = 1.0 / s;
      return ENGINE_OK;
    } catch (...) {
      reset();
      return ENGINE_BAD_ARGUMENT;
    }
  }

 protected:
  virtual void convert(Img& dst, const Source& src, int W, int H) = 0;
  virtual void rotate(Img& dst, const Img& src, int angle) = 0;
  virtual std::unique_ptr<ImageView> make_view() = 0;

  // The zeroed record is what every failure and every unsupported export format returns.
  static VK_OFFSCREEN zero_record() {
    VK_OFFSCREEN r;
    std::memset(&r, 0, sizeof r);
    return r;
  }
  VK_OFFSCREEN record_of(uint32_t format, int w, int h) const {
    VK_OFFSCREEN r = zero_record();
    r.format = format;
    r.width = w;
    r.height = h;
    return r;
  }
  // Borrows the luma plane; the view's height comes from the plane's row count and its scale from
  // the last set_image.
  std::unique_ptr<ImageView> view_over_luma(const ImagePlane& luma, int w) {
    auto v = std::make_unique<ImageView>();
    v->width = static_cast<uint32_t>(w);
    v->height = static_cast<uint32_t>(luma.rows);
    v->image = GrayImage::wrap(luma.data, w, static_cast<int>(luma.rows), static_cast<int>(luma.pitch));
    v->scale = scale_;
    v->inv_scale = 1.0 / scale_;
    return v;
  }
  bool has_image() const { return current_ != nullptr && view_ != nullptr; }

  void reset() {
    view_.reset();
    converted_.release();
    rotated_.release();
    current_ = nullptr;
    scale_ = 1.0;
    angle_ = 0;
  }

  uint32_t max_w_, max_h_;
  double scale_ = 1.0;
  int angle_ = 0;
  Img converted_;
  Img rotated_;
  Img* current_ = nullptr;
  std::unique_ptr<ImageView> view_;
  // export_image converts into these buffers. A returned record points into them, so its pixels
  // change when a later export reuses them.
  GrayImage export_gray_;
  TwoPlaneImage export_two_;
  // Temporaries reused from picture to picture.
  GrayImage tmp_packed_;
  GrayImage tmp_gray_;
  TwoPlaneImage tmp_two_;
  PlanarImage tmp_planar_;
};

class EngineImageGray final : public EngineImageBase<GrayImage> {
 public:
  using EngineImageBase::EngineImageBase;
  int channels() const override { return 1; }
  ImageView* gray_view() override { return view_.get(); }

  VK_OFFSCREEN export_image(uint32_t format) override {
    // GRAY8 hands out the working buffer itself, which stays valid only until the next set_image.
    if (!has_image()) return zero_record();
    const GrayImage& g = *current_;
    if (format == VK_FMT_GRAY8) {
      VK_OFFSCREEN r = record_of(format, g.width, g.height());
      r.plane[0] = g.plane.data;
      r.pitch[0] = static_cast<int32_t>(g.plane.pitch);
      return r;
    }
    if (format == VK_FMT_NV21) {
      // For NV21 the gray image is cut to even sides and given neutral chroma of 128.
      const int w = g.width & ~1, h = g.height() & ~1;
      ensure(export_two_, w, h);
      GrayImage even = GrayImage::wrap(g.plane.data, w, h, static_cast<int>(g.plane.pitch));
      imgconv_gray_to_two_plane(export_two_, even);
      VK_OFFSCREEN r = record_of(format, w, h);
      r.plane[0] = export_two_.luma.data;
      r.plane[1] = export_two_.chroma.data;
      r.pitch[0] = r.pitch[1] = w;
      return r;
    }
    return zero_record();
  }

 protected:
  void convert(GrayImage& dst, const Source& src, int W, int H) override {
    // BGR is resized while still packed and then averaged to gray. Every other accepted format is
    // read from its first plane as gray.
    if (src.rec->format == VK_FMT_BGR24) {
      ensure(tmp_packed_, W, H, 3);
      imgconv_resize_bgr(tmp_packed_, src.packed());
      imgconv_bgr_to_gray(dst, tmp_packed_);
    } else {
      imgconv_resize_gray(dst, src.gray());
    }
  }
  void rotate(GrayImage& dst, const GrayImage& src, int angle) override { imgconv_rotate_gray(dst, src, 360 - angle); }
  std::unique_ptr<ImageView> make_view() override { return view_over_luma(current_->plane, current_->width); }
};

class EngineImageTwoPlane final : public EngineImageBase<TwoPlaneImage> {
 public:
  using EngineImageBase::EngineImageBase;
  int channels() const override { return 2; }
  ImageView* gray_view() override { return view_.get(); }

  VK_OFFSCREEN export_image(uint32_t format) override {
    if (!has_image()) return zero_record();
    const TwoPlaneImage& t = *current_;
    if (format == VK_FMT_GRAY8) {
      ensure(export_gray_, t.width, t.height());
      imgconv_two_plane_to_gray(export_gray_, t);
      VK_OFFSCREEN r = record_of(format, t.width, t.height());
      r.plane[0] = export_gray_.plane.data;
      r.pitch[0] = t.width;
      return r;
    }
    if (format == VK_FMT_NV21) {
      VK_OFFSCREEN r = record_of(format, t.width, t.height());
      r.plane[0] = t.luma.data;
      r.plane[1] = t.chroma.data;
      r.pitch[0] = static_cast<int32_t>(t.luma.pitch);
      r.pitch[1] = static_cast<int32_t>(t.chroma.pitch);
      return r;
    }
    return zero_record();
  }

 protected:
  // Every format ends in the internal order, in which each chroma pair holds Cr then Cb. NV12
  // pairs are swapped after resizing, while NV21 is resized straight into dst.
  void convert(TwoPlaneImage& dst, const Source& src, int W, int H) override {
    switch (src.rec->format) {
      case VK_FMT_BGR24:
        ensure(tmp_packed_, W, H, 3);
        imgconv_resize_bgr(tmp_packed_, src.packed());
        imgconv_bgr_to_two_plane(dst, tmp_packed_);
        break;
      case VK_FMT_YUV444P:
        ensure(tmp_planar_, W, H);
        imgconv_resize_planar(tmp_planar_, src.planar());
        imgconv_planar_to_two_plane(dst, tmp_planar_);
        break;
      case VK_FMT_GRAY8:
        ensure(tmp_gray_, W, H);
        imgconv_resize_gray(tmp_gray_, src.gray());
        imgconv_gray_to_two_plane(dst, tmp_gray_);
        break;
      case VK_FMT_NV12:
        ensure(tmp_two_, W, H);
        imgconv_resize_two_plane(tmp_two_, src.two());
        imgconv_uv_to_two_plane(dst, tmp_two_);
        break;
      case VK_FMT_NV21:
        imgconv_resize_two_plane(dst, src.two());
        break;
      default:
        break;
    }
  }
  void rotate(TwoPlaneImage& dst, const TwoPlaneImage& src, int angle) override {
    imgconv_rotate_two_plane(dst, src, 360 - angle);
  }
  std::unique_ptr<ImageView> make_view() override { return view_over_luma(current_->luma, current_->width); }
};

class EngineImageThreeChannel final : public EngineImageBase<PlanarImage> {
 public:
  using EngineImageBase::EngineImageBase;
  int channels() const override { return 3; }

  // Builds a fresh luma view on each call and replaces the last one, so a pointer returned earlier
  // is invalid after the next call.
  ImageView* gray_view() override {
    if (!has_image()) return nullptr;
    gray_view_ = view_over_luma(current_->planes[0], current_->width);
    return gray_view_.get();
  }

  VK_OFFSCREEN export_image(uint32_t format) override {
    if (!has_image()) return zero_record();
    const PlanarImage& p = *current_;
    if (format == VK_FMT_GRAY8) {
      ensure(export_gray_, p.width, p.height());
      imgconv_planar_to_gray(export_gray_, p);
      VK_OFFSCREEN r = record_of(format, p.width, p.height());
      r.plane[0] = export_gray_.plane.data;
      r.pitch[0] = p.width;
      return r;
    }
    if (format == VK_FMT_NV21) {
      ensure(export_two_, p.width, p.height());
      imgconv_planar_to_two_plane(export_two_, p);
      VK_OFFSCREEN r = record_of(format, p.width, p.height());
      r.plane[0] = export_two_.luma.data;
      r.plane[1] = export_two_.chroma.data;
      r.pitch[0] = r.pitch[1] = p.width;
      return r;
    }
    // YUV444P hands out the three working planes themselves, with their own pitches.
    if (format == VK_FMT_YUV444P) {
      VK_OFFSCREEN r = record_of(format, p.width, p.height());
      for (int k = 0; k < 3; ++k) {
        r.plane[k] = p.planes[k].data;
        r.pitch[k] = static_cast<int32_t>(p.planes[k].pitch);
      }
      return r;
    }
    return zero_record();
  }

 protected:
  // NV12 and NV21 differ only in which plane receives each chroma byte.
  void convert(PlanarImage& dst, const Source& src, int W, int H) override {
    switch (src.rec->format) {
      case VK_FMT_BGR24:
        ensure(tmp_packed_, W, H, 3);
        imgconv_resize_bgr(tmp_packed_, src.packed());
        imgconv_bgr_to_planar(dst, tmp_packed_);
        break;
      case VK_FMT_YUV444P:
        imgconv_resize_planar(dst, src.planar());
        break;
      case VK_FMT_GRAY8:
        ensure(tmp_gray_, W, H);
        imgconv_resize_gray(tmp_gray_, src.gray());
        imgconv_gray_to_planar(dst, tmp_gray_);
        break;
      case VK_FMT_NV12:
        ensure(tmp_two_, W, H);
        imgconv_resize_two_plane(tmp_two_, src.two());
        imgconv_uv_to_planar(dst, tmp_two_);
        break;
      case VK_FMT_NV21:
        ensure(tmp_two_, W, H);
        imgconv_resize_two_plane(tmp_two_, src.two());
        imgconv_vu_to_planar(dst, tmp_two_);
        break;
      default:
        break;
    }
  }
  // Each plane turned as the gray kind turns its image.
  void rotate(PlanarImage& dst, const PlanarImage& src, int angle) override {
    for (int k = 0; k < 3; ++k) {
      GrayImage d = GrayImage::wrap(dst.planes[k].data, dst.width, dst.height(), static_cast<int>(dst.planes[k].pitch));
      const GrayImage s =
          GrayImage::wrap(src.planes[k].data, src.width, src.height(), static_cast<int>(src.planes[k].pitch));
      imgconv_rotate_gray(d, s, 360 - angle);
    }
  }
  std::unique_ptr<ImageView> make_view() override {
    auto v = view_over_luma(current_->planes[0], current_->width);
    // The main view also carries the planar image; the separate gray view is dropped because the
    // buffers it borrowed may just have been replaced.
    v->planar = current_;
    gray_view_.reset();
    return v;
  }

 private:
  std::unique_ptr<ImageView> gray_view_;
};

}  // namespace

// An unknown type or a failed allocation gives null.
EngineImage* engineimage_create(void* /*reserved*/, uint32_t max_width, uint32_t max_height, int type) {
  try {
    switch (type) {
      case ENGINEIMAGE_GRAY:
        return new EngineImageGray(max_width, max_height);
      case ENGINEIMAGE_TWO_PLANE:
        return new EngineImageTwoPlane(max_width, max_height);
      case ENGINEIMAGE_THREE_CHANNEL:
        return new EngineImageThreeChannel(max_width, max_height);
      default:
        return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
}

void engineimage_destroy(EngineImage* image) { delete image; }

int engineimage_set_image(EngineImage* image, const VK_OFFSCREEN* picture, int angle) {
  if (!image || !picture) return ENGINE_BAD_ARGUMENT;
  return image->set_image(*picture, angle);
}

ImageView* engineimage_view(EngineImage* image) {
  if (!image) return nullptr;
  try {
    return image->gray_view();
  } catch (...) {
    return nullptr;
  }
}

// Integer keys copy an int32 into the first bytes of *out, so the caller must read them back as
// int32; only scale is stored as a double. An unknown key leaves *out untouched and still returns
// ENGINE_OK.
int engineimage_get(EngineImage* image, const char* key, double* out) {
  if (!image || !key || !out) return ENGINE_BAD_ARGUMENT;
  auto put_int = [out](int32_t v) { std::memcpy(out, &v, sizeof v); };
  if (std::strcmp(key, "cn") == 0) {
    put_int(image->channels());
  } else if (std::strcmp(key, "scale") == 0) {
    *out = image->input_scale();
  } else if (std::strcmp(key, "width") == 0) {
    put_int(static_cast<int32_t>(image->width()));
  } else if (std::strcmp(key, "height") == 0) {
    put_int(static_cast<int32_t>(image->height()));
  }
  return ENGINE_OK;
}

// A null handle or an exception gives a zeroed record.
VK_OFFSCREEN engineimage_export(EngineImage* image, uint32_t format) {
  if (!image) {
    VK_OFFSCREEN r;
    std::memset(&r, 0, sizeof r);
    return r;
  }
  try {
    return image->export_image(format);
  } catch (...) {
    VK_OFFSCREEN r;
    std::memset(&r, 0, sizeof r);
    return r;
  }
}

}  // namespace faceengine
