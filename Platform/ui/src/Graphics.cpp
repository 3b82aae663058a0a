/*
 * Drawing layer over Cairo and Pango. Path records move, line, curve and close elements and
 * replays them into a cairo_t. Text is laid out by Pango at 72 dpi with hinting off, under one
 * mutex that guards the shared font map and the scratch context. Pictures are found in the bundle,
 * cached by name, given a Cairo surface kept on each Image, and drawn with their orientation, with
 * nine-slice cap insets, or plainly scaled. GraphicsContext wraps a cairo_t with its own fill,
 * stroke, alpha and blend state, and ImageContext owns an offscreen surface, scaled to points,
 * whose pixels become an Image.
 */
#include "kit/ui/Graphics.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include <kit/Bundle.h>
#include <kit/Log.h>

namespace kit {

// ---------------------------------------------------------------------------------------
// Path

Path Path::rect(const Rect& r) {
  // Goes round from the top-left corner in screen order, then closes.
  Path p;
  p.moveTo({r.minX(), r.minY()});
  p.lineTo({r.maxX(), r.minY()});
  p.lineTo({r.maxX(), r.maxY()});
  p.lineTo({r.minX(), r.maxY()});
  p.close();
  return p;
}

Path Path::roundedRect(const Rect& r, double radius) {
  // The radius is clamped to 0 through half the shorter side: a 100×40 rect with radius 30 gets
  // 20, so its short sides become full semicircles. A radius of 0 gives a plain rect.
  radius = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
  if (radius <= 0) return rect(r);
  Path p;
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  p.moveTo({x0 + radius, y0});
  p.lineTo({x1 - radius, y0});
  // Each corner arc goes with increasing angle, running from one straight edge into the next.
  p.addArc({x1 - radius, y0 + radius}, radius, -M_PI / 2, 0, true);
  p.lineTo({x1, y1 - radius});
  p.addArc({x1 - radius, y1 - radius}, radius, 0, M_PI / 2, true);
  p.lineTo({x0 + radius, y1});
  p.addArc({x0 + radius, y1 - radius}, radius, M_PI / 2, M_PI, true);
  p.lineTo({x0, y0 + radius});
  p.addArc({x0 + radius, y0 + radius}, radius, M_PI, 3 * M_PI / 2, true);
  p.close();
  return p;
}

Path Path::oval(const Rect& r) {
  Path p;
  // Four cubic quarters, starting at the rightmost point. k sets each control point's distance
  // from its end point as a fraction of that axis's radius.
  const double k = 0.5522847498;
  double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  p.moveTo({cx + rx, cy});
  p.curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  p.curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  p.curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  p.curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  p.close();
  return p;
}

void Path::moveTo(Point p) { elements_.push_back({Op::Move, {p, {}, {}}}); }
void Path::lineTo(Point p) {
  // A line with no current point starts the path at that point instead.
  if (elements_.empty()) return moveTo(p);
  elements_.push_back({Op::Line, {p, {}, {}}});
}
void Path::curveTo(Point c1, Point c2, Point e) {
  // A curve with no current point starts at its first control point.
  if (elements_.empty()) moveTo(c1);
  elements_.push_back({Op::Curve, {c1, c2, e}});
}
void Path::close() { elements_.push_back({Op::Close, {}}); }
void Path::append(const Path& o) { elements_.insert(elements_.end(), o.elements_.begin(), o.elements_.end()); }

// In the screen's y-down coordinates "clockwise" runs with increasing angle.
void Path::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
  // A clockwise sweep is made non-negative and a counterclockwise one non-positive: clockwise from
  // 3π/2 to 0 becomes a sweep of π/2.
  double sweep = a1 - a0;
  if (clockwise) {
    while (sweep < 0) sweep += 2 * M_PI;
  } else {
    while (sweep > 0) sweep -= 2 * M_PI;
  }
  Point start{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
  // An arc added to an existing path is joined to it by a straight line.
  if (elements_.empty())
    moveTo(start);
  else
    lineTo(start);
  // The arc is split into pieces of at most a quarter turn: a sweep of 3π/4 gives two pieces of
  // 3π/8.
  int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2))));
  double step = sweep / segments;
  // Handle length per unit radius for a cubic that follows an arc of this step.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = a0;
  for (int i = 0; i < segments; ++i) {
    double b = a + step;
    Point p0{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
    Point p3{c.x + radius * std::cos(b), c.y + radius * std::sin(b)};
    // The control points lie along the tangents at each end of the piece, in the direction of the
    // sweep.
    Point p1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
    Point p2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
    elements_.push_back({Op::Curve, {p1, p2, p3}});
    a = b;
  }
}

// Transforms all three point slots of every element, including the unused ones.
Path Path::transformed(const AffineTransform& t) const {
  Path r = *this;
  for (auto& e : r.elements_)
    for (auto& p : e.p) p = t.apply(p);
  return r;
}

// Spans the end and control points, so it encloses the curves but can be larger than them. An
// empty path gives an empty rect.
Rect Path::boundingBox() const {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& e : elements_) {
    int n = e.op == Op::Curve ? 3 : (e.op == Op::Close ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      const Point& p = e.p[i];
      if (!any) {
        x0 = x1 = p.x;
        y0 = y1 = p.y;
        any = true;
      }
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
  }
  return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

// The 1×1 surface exists only to provide a context; cairo_in_fill tests in user coordinates with
// the nonzero winding rule.
bool Path::contains(Point p) const {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  addToCairo(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  bool in = cairo_in_fill(cr, p.x, p.y);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return in;
}

// Interpolates element by element only when both paths have the same ops in the same order.
// Otherwise it returns a whole for t < 0.5 and b from 0.5 on.
Path Path::interpolate(const Path& a, const Path& b, double t) {
  if (a.elements_.size() != b.elements_.size()) return t < 0.5 ? a : b;
  Path r = a;
  for (size_t i = 0; i < a.elements_.size(); ++i) {
    if (a.elements_[i].op != b.elements_[i].op) return t < 0.5 ? a : b;
    for (int k = 0; k < 3; ++k) {
      const Point& p = a.elements_[i].p[k];
      const Point& q = b.elements_[i].p[k];
      r.elements_[i].p[k] = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
    }
  }
  // Line width is interpolated too; any other fields come from a.
  r.lineWidth = a.lineWidth + (b.lineWidth - a.lineWidth) * t;
  return r;
}

// Appends to the context's current path; the fill, stroke and clip callers start a new path first.
void Path::addToCairo(cairo_t* cr) const {
  for (const auto& e : elements_) {
    switch (e.op) {
      case Op::Move:
        cairo_move_to(cr, e.p[0].x, e.p[0].y);
        break;
      case Op::Line:
        cairo_line_to(cr, e.p[0].x, e.p[0].y);
        break;
      case Op::Curve:
        cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
        break;
      case Op::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

// Compares ops and all three point slots; lineWidth is not part of the comparison.
bool Path::operator==(const Path& o) const {
  if (elements_.size() != o.elements_.size()) return false;
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i].op != o.elements_[i].op) return false;
    for (int k = 0; k < 3; ++k)
      if (!(elements_[i].p[k] == o.elements_[i].p[k])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Fonts and text

namespace {

// Family used by systemFont and boldSystemFont.
const char* kSystemFamily = "DejaVu Sans";

// The bundle's icon fonts hold their icons only; their text is drawn in the family named here,
// which also stands in for the whole font when the bundle lacks it.
const std::map<std::string, std::string> kIconFontText = {{"lum", "DejaVu Sans Mono"}};

// The fonts of the bundle's "fonts" folder join fontconfig's before Pango's font map first
// lists or matches a family (the map does not look again). Under gPangoMutex.
void addBundleFonts() {
  // Runs once per process. A missing fonts folder is ignored because the iterator reports into
  // error rather than throwing.
  static bool added = false;
  if (added) return;
  added = true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(Bundle::resourceDir() / "fonts", error)) {
    const auto ext = entry.path().extension();
    if (ext != ".ttf" && ext != ".otf") continue;
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(entry.path().c_str())))
      KLOG_WARN("font %s could not be added", entry.path().c_str());
  }
}

std::set<std::string>& installedFamilies() {
  // Built on the first call, after the bundle fonts are added, and never refreshed. Callers hold
  // gPangoMutex.
  static std::set<std::string> families = [] {
    addBundleFonts();
    std::set<std::string> out;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** fams = nullptr;
    int n = 0;
    pango_font_map_list_families(map, &fams, &n);
    for (int i = 0; i < n; ++i) out.insert(pango_font_family_get_name(fams[i]));
    g_free(fams);
    return out;
  }();
  return families;
}

// An icon font name gives its text family only when the icon font itself is not installed.
std::string resolveFamily(const std::string& name) {
  auto icon = kIconFontText.find(name);
  if (icon != kIconFontText.end() && !installedFamilies().count(name)) return icon->second;
  return name;
}

std::mutex gPangoMutex;  // Pango's default font map is not thread-safe.

// For an icon font the family becomes a comma-separated list, such as "lum,DejaVu Sans Mono", so
// Pango can take text glyphs from the second family. The size is absolute, in Pango units.
PangoFontDescription* describe(const Font& f) {
  PangoFontDescription* d = pango_font_description_new();
  auto icon = kIconFontText.find(f.familyName());
  const std::string families = icon == kIconFontText.end() ? f.familyName() : icon->first + "," + icon->second;
  pango_font_description_set_family(d, families.c_str());
  pango_font_description_set_absolute_size(d, f.pointSize() * PANGO_SCALE);
  pango_font_description_set_weight(d, f.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return d;
}

// The caller owns the returned layout and must unref it.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const TextStyle& style, double maxWidth) {
  addBundleFonts();
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // Lay out at 1 point = 1 unit regardless of the target's scale, so measures agree.
  PangoContext* ctx = pango_layout_get_context(layout);
  pango_cairo_context_set_resolution(ctx, 72.0);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(ctx, opts);
  cairo_font_options_destroy(opts);
  pango_layout_context_changed(layout);
  // A style without a font uses the 17-point system font.
  FontPtr font = style.font ? style.font : Font::systemFont(17);
  PangoFontDescription* d = describe(*font);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  pango_layout_set_text(layout, text.c_str(), -1);
  bool singleLine = style.numberOfLines == 1;
  // Wrapping and ellipsizing apply only when there is a positive width; otherwise lines break only
  // at newlines.
  if (maxWidth > 0) {
    pango_layout_set_width(layout, static_cast<int>(maxWidth * PANGO_SCALE));
    pango_layout_set_wrap(layout, style.lineBreak == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    PangoEllipsizeMode e = PANGO_ELLIPSIZE_NONE;
    switch (style.lineBreak) {
      case LineBreakMode::TruncateHead:
        e = PANGO_ELLIPSIZE_START;
        break;
      case LineBreakMode::TruncateMiddle:
        e = PANGO_ELLIPSIZE_MIDDLE;
        break;
      case LineBreakMode::TruncateTail:
        e = PANGO_ELLIPSIZE_END;
        break;
      default:
        break;
    }
    if (singleLine) {
      pango_layout_set_height(layout, 0);  // one line, ellipsized
      // A single line without ellipsizing has no width, so it runs on instead of being cut.
      if (e == PANGO_ELLIPSIZE_NONE) pango_layout_set_width(layout, -1);
    } else if (style.numberOfLines > 1) {
      // A negative height limits the layout to that many lines, with the ellipsis on the last.
      pango_layout_set_height(layout, -style.numberOfLines);
    } else {
      e = PANGO_ELLIPSIZE_NONE;  // unlimited lines: Pango would otherwise stop after one
    }
    pango_layout_set_ellipsize(layout, e);
  }
  PangoAlignment al = PANGO_ALIGN_LEFT;
  if (style.alignment == TextAlignment::Center) al = PANGO_ALIGN_CENTER;
  if (style.alignment == TextAlignment::Right) al = PANGO_ALIGN_RIGHT;
  pango_layout_set_alignment(layout, al);
  pango_layout_set_justify(layout, style.alignment == TextAlignment::Justified);
  return layout;
}

// Process-wide 1×1 context used only for measuring, always under gPangoMutex; it is never
// destroyed.
cairo_t* scratchContext() {
  static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  static cairo_t* cr = cairo_create(s);
  return cr;
}

}  // namespace

FontPtr Font::systemFont(double size) { return std::make_shared<Font>(kSystemFamily, size, false); }
FontPtr Font::boldSystemFont(double size) { return std::make_shared<Font>(kSystemFamily, size, true); }

// Returns null for an unknown name.
FontPtr Font::fontWithName(const std::string& name, double size) {
  std::lock_guard<std::mutex> lock(gPangoMutex);
  std::string family = resolveFamily(name);
  bool bold = false;
  // "Foo-Bold" or "Foo Bold" gives Foo in bold when Foo is installed and the full name is not.
  if (!installedFamilies().count(family)) {
    // "Family-Bold" / "Family Bold" names.
    for (const char* suffix : {"-Bold", " Bold"}) {
      auto pos = family.rfind(suffix);
      if (pos != std::string::npos && pos + std::strlen(suffix) == family.size() &&
          installedFamilies().count(family.substr(0, pos))) {
        family = family.substr(0, pos);
        bold = true;
        break;
      }
    }
    // No installed family matched, with or without a bold suffix.
    if (!bold) return nullptr;
  }
  return std::make_shared<Font>(family, size, bold);
}

std::vector<std::string> Font::familyNames() {
  std::lock_guard<std::mutex> lock(gPangoMutex);
  auto& f = installedFamilies();
  return {f.begin(), f.end()};
}

// Height of "Ag" laid out in this font without a width limit.
double Font::lineHeight() const {
  TextStyle st;
  st.font = std::make_shared<Font>(*this);
  return measureText("Ag", st).height;
}

Size measureText(const std::string& text, const TextStyle& style, double maxWidth) {
  std::lock_guard<std::mutex> lock(gPangoMutex);
  // Empty text is measured as a space, so it still has the height of one line.
  PangoLayout* layout = makeLayout(scratchContext(), text.empty() ? " " : text, style, maxWidth);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  Size s{std::ceil(logical.width / double(PANGO_SCALE)), std::ceil(logical.height / double(PANGO_SCALE))};
  g_object_unref(layout);
  // The reported width is 0 for empty text, and both sizes are rounded up to whole points.
  if (text.empty()) s.width = 0;
  return s;
}

// Characters that no resolved font could draw, counted on an unwrapped layout.
int missingGlyphCount(const std::string& text, const TextStyle& style) {
  std::lock_guard<std::mutex> lock(gPangoMutex);
  PangoLayout* layout = makeLayout(scratchContext(), text, style, 0);
  const int missing = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  return missing;
}

// Wraps to the rect's width and centres the block vertically. Text taller than the rect overflows
// above and below equally.
void drawText(cairo_t* cr, const std::string& text, const TextStyle& style, const Rect& rect) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(gPangoMutex);
  PangoLayout* layout = makeLayout(cr, text, style, rect.width());
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double h = logical.height / double(PANGO_SCALE);
  // Example: a rect at y 10 with height 40 and text 20 high puts the text at y 20.
  double y = rect.minY() + (rect.height() - h) / 2;
  cairo_save(cr);
  // The shadow is drawn first, at its offset, only when a shadow colour is set and not fully
  // transparent.
  if (style.shadowColor && style.shadowColor->a > 0) {
    cairo_move_to(cr, rect.minX() + style.shadowOffset.width, y + style.shadowOffset.height);
    setCairoColor(cr, *style.shadowColor);
    pango_cairo_show_layout(cr, layout);
  }
  cairo_move_to(cr, rect.minX(), y);
  setCairoColor(cr, style.color);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

// ---------------------------------------------------------------------------------------
// Content modes

Rect contentRect(ContentMode mode, Size cs, const Rect& b) {
  // Content with no size fills the bounds.
  if (cs.width <= 0 || cs.height <= 0) return b;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
      return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // Example, content 200×100 in 100×100 bounds: fit takes the smaller scale 0.5 and gives
      // 100×50 at y 25; fill takes 1 and gives 200×100 at x -50.
      double sx = b.width() / cs.width, sy = b.height() / cs.height;
      double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      double w = cs.width * s, h = cs.height * s;
      return {b.midX() - w / 2, b.midY() - h / 2, w, h};
    }
    default:
      break;
  }
  // The remaining modes keep the natural size, centred, and then pin it to the named edges.
  double x = b.midX() - cs.width / 2, y = b.midY() - cs.height / 2;
  switch (mode) {
    case ContentMode::Top:
      y = b.minY();
      break;
    case ContentMode::Bottom:
      y = b.maxY() - cs.height;
      break;
    case ContentMode::Left:
      x = b.minX();
      break;
    case ContentMode::Right:
      x = b.maxX() - cs.width;
      break;
    case ContentMode::TopLeft:
      x = b.minX();
      y = b.minY();
      break;
    case ContentMode::TopRight:
      x = b.maxX() - cs.width;
      y = b.minY();
      break;
    case ContentMode::BottomLeft:
      x = b.minX();
      y = b.maxY() - cs.height;
      break;
    case ContentMode::BottomRight:
      x = b.maxX() - cs.width;
      y = b.maxY() - cs.height;
      break;
    default:
      break;
  }
  return {x, y, cs.width, cs.height};
}

// ---------------------------------------------------------------------------------------
// Images

namespace {
// Guards both gImageCache and gCaps.
std::mutex gImageMutex;
// Successful lookups by name, kept until clearImageCache.
std::map<std::string, ImagePtr> gImageCache;
// The weak pointer does not keep the image alive, and it shows whether the keyed address still
// belongs to a live image.
struct CapEntry {
  std::weak_ptr<const Image> image;
  EdgeInsets insets;
};
// Cap insets keyed by image address.
std::map<const Image*, CapEntry> gCaps;
}  // namespace

ImagePtr imageNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  {
    std::lock_guard<std::mutex> lock(gImageMutex);
    auto it = gImageCache.find(name);
    if (it != gImageCache.end()) return it->second;
  }
  ImagePtr img;
  // A name without .png, .jpg or .jpeg looks for a png.
  bool hasExt = name.size() > 4 && (name.rfind(".png") == name.size() - 4 || name.rfind(".jpg") == name.size() - 4 ||
                                    name.rfind(".jpeg") == name.size() - 5);
  std::string stem = name, ext = "png";
  if (hasExt) {
    auto dot = name.rfind('.');
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  for (auto [suffix, scale] : {std::pair<const char*, double>{"@2x", 2.0}, {"", 1.0}, {"@3x", 3.0}}) {
    auto path = Bundle::pathForResource(stem + suffix, ext);
    if (!path) continue;
    img = Image::decodeFile(*path, scale);
    if (img) break;
  }
  // Failed lookups are not cached, so they are tried again on each call.
  if (!img) return nullptr;
  // The lock is released while decoding, so two threads may load the same name; the last one to
  // finish sets the cache entry.
  std::lock_guard<std::mutex> lock(gImageMutex);
  gImageCache[name] = img;
  return img;
}

// Images still held elsewhere stay alive.
void clearImageCache() {
  std::lock_guard<std::mutex> lock(gImageMutex);
  gImageCache.clear();
}

// Caps are registered under the image returned by withScale, and that image is what the caller
// gets back.
ImagePtr resizableImage(const ImagePtr& image, const EdgeInsets& caps) {
  if (!image) return nullptr;
  ImagePtr copy = image->withScale(image->scale(), image->orientation());
  std::lock_guard<std::mutex> lock(gImageMutex);
  // Entries whose image has died are pruned on every registration.
  for (auto it = gCaps.begin(); it != gCaps.end();) {
    if (it->second.image.expired())
      it = gCaps.erase(it);
    else
      ++it;
  }
  gCaps[copy.get()] = {copy, caps};
  return copy;
}

ImagePtr stretchableImage(const ImagePtr& image, int left, int top) {
  if (!image) return nullptr;
  double w = image->pointWidth(), h = image->pointHeight();
  // The caps take left and top as given, and the right and bottom caps take the rest minus one
  // point, so one column and one row stretch. For example, width 21 with left 10 gives a right cap
  // of 10. A value of 0 leaves that axis without caps.
  EdgeInsets caps{double(top), double(left), top > 0 ? h - top - 1 : 0, left > 0 ? w - left - 1 : 0};
  return resizableImage(image, caps);
}

// An entry whose image has expired is treated as absent, so a reused address does not pick up
// stale caps.
std::optional<EdgeInsets> capInsetsOf(const Image* image) {
  std::lock_guard<std::mutex> lock(gImageMutex);
  auto it = gCaps.find(image);
  if (it == gCaps.end() || it->second.image.expired()) return std::nullopt;
  return it->second.insets;
}

ImagePtr imageWithColor(const Color& c, Size size) {
  int w = std::max(1, static_cast<int>(std::lround(size.width)));
  int h = std::max(1, static_cast<int>(std::lround(size.height)));
  // Each component is clamped to 0..1 and scaled to a byte: 0.5 becomes 128.
  auto q = [&](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return Image::filled(w, h, q(c.r), q(c.g), q(c.b), q(c.a), 1.0);
}

cairo_surface_t* createCairoSurface(const Image& image) {
  int w = image.width(), h = image.height();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Cairo requires a flush before its data is written directly and mark_dirty afterwards.
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  const std::uint8_t* src = image.bytes();
  for (int y = 0; y < h; ++y) {
    // Rows follow the surface stride, which can exceed w × 4. Each RGBA pixel becomes one ARGB
    // word in native byte order.
    auto* row = reinterpret_cast<std::uint32_t*>(dst + y * stride);
    const std::uint8_t* in = src + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, in += 4)
      row[x] = (std::uint32_t(in[3]) << 24) | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
  }
  cairo_surface_mark_dirty(s);
  return s;
}

ImagePtr imageFromCairoSurface(cairo_surface_t* s, double scale) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char* src = cairo_image_surface_get_data(s);
  if (!src || w <= 0 || h <= 0) return nullptr;
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
  // RGB24 surfaces leave the top byte unused, so their pixels get alpha 255.
  bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<const std::uint32_t*>(src + y * stride);
    std::uint8_t* out = px.data() + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, out += 4) {
      std::uint32_t v = row[x];
      out[0] = (v >> 16) & 0xff;
      out[1] = (v >> 8) & 0xff;
      out[2] = v & 0xff;
      out[3] = alpha ? (v >> 24) & 0xff : 0xff;
    }
  }
  return Image::create(w, h, std::move(px), scale);
}

namespace {
// Maps the source rect (in surface pixels) onto dst, clipped to dst. Padding repeats the edge
// pixels, so filtering at a slice border does not fade to transparent.
void paintSurfaceInto(cairo_t* cr, cairo_surface_t* s, double sx0, double sy0, double sw, double sh, const Rect& dst,
                      double alpha) {
  if (sw <= 0 || sh <= 0 || dst.width() <= 0 || dst.height() <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, dst.minX(), dst.minY(), dst.width(), dst.height());
  cairo_clip(cr);
  cairo_translate(cr, dst.minX(), dst.minY());
  cairo_scale(cr, dst.width() / sw, dst.height() / sh);
  cairo_set_source_surface(cr, s, -sx0, -sy0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  if (alpha >= 1)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

AffineTransform orientationTransform(ImageOrientation o, double w, double h) {
  // Maps the stored picture (w x h) onto its displayed frame.
  switch (o) {
    // Down maps (x, y) to (w - x, h - y), a half turn within the same frame. The quarter-turn
    // cases swap width and height.
    case ImageOrientation::Down:
      return {-1, 0, 0, -1, w, h};
    case ImageOrientation::Left:
      return {0, -1, 1, 0, 0, w};
    case ImageOrientation::Right:
      return {0, 1, -1, 0, h, 0};
    case ImageOrientation::UpMirrored:
      return {-1, 0, 0, 1, w, 0};
    case ImageOrientation::DownMirrored:
      return {1, 0, 0, -1, 0, h};
    case ImageOrientation::LeftMirrored:
      return {0, 1, 1, 0, 0, 0};
    case ImageOrientation::RightMirrored:
      return {0, -1, -1, 0, h, w};
    default:
      return {};
  }
}
}  // namespace

namespace {
// The picture's Cairo surface, made on its first drawing and kept with it: the window draws the
// same pictures every frame. A reference of the caller's own; nullptr when none can be made.
cairo_surface_t* displaySurface(const Image& image) {
  // Returns a new reference to the kept surface; the kept reference is released by the shared_ptr
  // deleter when the Image lets it go.
  if (auto kept = image.displayForm()) return cairo_surface_reference(static_cast<cairo_surface_t*>(kept.get()));
  cairo_surface_t* s = createCairoSurface(image);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // The Image holds one reference, and the caller gets the one from creation.
  image.setDisplayForm(std::shared_ptr<void>(cairo_surface_reference(s),
                                             [](void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); }));
  return s;
}
}  // namespace

// The caller's Cairo state is restored and the surface reference is released before returning.
void drawImage(cairo_t* cr, const Image& image, const Rect& rect, double alpha, BlendMode blend) {
  if (rect.isEmpty()) return;
  cairo_surface_t* s = displaySurface(image);
  if (!s) return;
  cairo_save(cr);
  applyBlendMode(cr, blend);
  double sc = image.scale() > 0 ? image.scale() : 1.0;
  auto caps = capInsetsOf(&image);
  bool rotated = image.orientation() == ImageOrientation::Left || image.orientation() == ImageOrientation::Right ||
                 image.orientation() == ImageOrientation::LeftMirrored ||
                 image.orientation() == ImageOrientation::RightMirrored;
  // An oriented picture is drawn whole through a transform, and its cap insets are ignored.
  if (image.orientation() != ImageOrientation::Up) {
    double w = image.width(), h = image.height();
    double dw = rotated ? h : w, dh = rotated ? w : h;
    // The displayed frame, with its sides swapped for quarter turns, is scaled onto rect; the
    // orientation matrix then places the stored pixels in that frame.
    cairo_translate(cr, rect.minX(), rect.minY());
    cairo_scale(cr, rect.width() / dw, rect.height() / dh);
    AffineTransform t = orientationTransform(image.orientation(), w, h);
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_transform(cr, &m);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    if (alpha >= 1)
      cairo_paint(cr);
    else
      cairo_paint_with_alpha(cr, alpha);
  } else if (caps && (caps->left > 0 || caps->right > 0 || caps->top > 0 || caps->bottom > 0)) {
    // Nine-slice: corners fixed, edges and centre stretched.
    double W = image.width(), H = image.height();
    // Caps are in points: source slice edges are multiplied by the scale to get pixels, while
    // destination edges stay in points. At scale 2 a left cap of 10 takes source pixels 0..20 into
    // the first 10 points.
    double l = caps->left * sc, r = caps->right * sc, t = caps->top * sc, b = caps->bottom * sc;
    double dl = caps->left, dr = caps->right, dt = caps->top, db = caps->bottom;
    double xs[4] = {0, l, W - r, W}, ys[4] = {0, t, H - b, H};
    double dx[4] = {rect.minX(), rect.minX() + dl, rect.maxX() - dr, rect.maxX()};
    double dy[4] = {rect.minY(), rect.minY() + dt, rect.maxY() - db, rect.maxY()};
    // Nine slices: the corners keep their size, the edges stretch along one axis, and the centre
    // stretches along both.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        paintSurfaceInto(cr, s, xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j],
                         Rect{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]}, alpha);
  } else {
    // Without orientation or caps the whole picture is scaled into rect.
    paintSurfaceInto(cr, s, 0, 0, image.width(), image.height(), rect, alpha);
  }
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

// ---------------------------------------------------------------------------------------
// GraphicsContext

void setCairoColor(cairo_t* cr, const Color& c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }

// Maps each blend mode to a Cairo operator; OVER is the fallback.
void applyBlendMode(cairo_t* cr, BlendMode m) {
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  switch (m) {
    case BlendMode::Normal:
      op = CAIRO_OPERATOR_OVER;
      break;
    case BlendMode::Multiply:
      op = CAIRO_OPERATOR_MULTIPLY;
      break;
    case BlendMode::Screen:
      op = CAIRO_OPERATOR_SCREEN;
      break;
    case BlendMode::Overlay:
      op = CAIRO_OPERATOR_OVERLAY;
      break;
    case BlendMode::Darken:
      op = CAIRO_OPERATOR_DARKEN;
      break;
    case BlendMode::Lighten:
      op = CAIRO_OPERATOR_LIGHTEN;
      break;
    case BlendMode::ColorDodge:
      op = CAIRO_OPERATOR_COLOR_DODGE;
      break;
    case BlendMode::ColorBurn:
      op = CAIRO_OPERATOR_COLOR_BURN;
      break;
    case BlendMode::SoftLight:
      op = CAIRO_OPERATOR_SOFT_LIGHT;
      break;
    case BlendMode::HardLight:
      op = CAIRO_OPERATOR_HARD_LIGHT;
      break;
    case BlendMode::Difference:
      op = CAIRO_OPERATOR_DIFFERENCE;
      break;
    case BlendMode::Exclusion:
      op = CAIRO_OPERATOR_EXCLUSION;
      break;
    case BlendMode::Hue:
      op = CAIRO_OPERATOR_HSL_HUE;
      break;
    case BlendMode::Saturation:
      op = CAIRO_OPERATOR_HSL_SATURATION;
      break;
    case BlendMode::Color:
      op = CAIRO_OPERATOR_HSL_COLOR;
      break;
    case BlendMode::Luminosity:
      op = CAIRO_OPERATOR_HSL_LUMINOSITY;
      break;
    case BlendMode::Clear:
      op = CAIRO_OPERATOR_CLEAR;
      break;
    case BlendMode::Copy:
      op = CAIRO_OPERATOR_SOURCE;
      break;
    case BlendMode::SourceIn:
      op = CAIRO_OPERATOR_IN;
      break;
    case BlendMode::SourceOut:
      op = CAIRO_OPERATOR_OUT;
      break;
    case BlendMode::SourceAtop:
      op = CAIRO_OPERATOR_ATOP;
      break;
    case BlendMode::DestinationOver:
      op = CAIRO_OPERATOR_DEST_OVER;
      break;
    case BlendMode::DestinationIn:
      op = CAIRO_OPERATOR_DEST_IN;
      break;
    case BlendMode::DestinationOut:
      op = CAIRO_OPERATOR_DEST_OUT;
      break;
    case BlendMode::DestinationAtop:
      op = CAIRO_OPERATOR_DEST_ATOP;
      break;
    case BlendMode::Xor:
      op = CAIRO_OPERATOR_XOR;
      break;
    case BlendMode::PlusLighter:
      // Cairo's ADD operator does the plus-lighter sum.
      op = CAIRO_OPERATOR_ADD;
      break;
  }
  cairo_set_operator(cr, op);
}

void GraphicsContext::saveGState() { cairo_save(cr_); }
void GraphicsContext::restoreGState() { cairo_restore(cr_); }
void GraphicsContext::translate(double x, double y) { cairo_translate(cr_, x, y); }
void GraphicsContext::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void GraphicsContext::rotate(double r) { cairo_rotate(cr_, r); }
// Cairo's matrix fields are xx, yx, xy, yy, x0, y0, in the same order as a, b, c, d, tx, ty.
void GraphicsContext::concat(const AffineTransform& t) {
  cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
  cairo_transform(cr_, &m);
}
void GraphicsContext::setBlendMode(BlendMode m) {
  blend_ = m;
  applyBlendMode(cr_, m);
}
// Alpha, fill and stroke are kept in this object rather than in Cairo, so saveGState and
// restoreGState do not restore them. Alpha multiplies the colour alpha of each later fill, stroke,
// image and gradient.
void GraphicsContext::setAlpha(double a) { alpha_ = a; }
void GraphicsContext::setFillColor(const Color& c) { fill_ = c; }
void GraphicsContext::setStrokeColor(const Color& c) { stroke_ = c; }
void GraphicsContext::setLineWidth(double w) { cairo_set_line_width(cr_, w); }
void GraphicsContext::fillRect(const Rect& r) {
  cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
  setCairoColor(cr_, fill_, alpha_);
  cairo_fill(cr_);
}
// Clears to transparent whatever the blend mode or alpha; the save and restore put the operator
// back.
void GraphicsContext::clearRect(const Rect& r) {
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}
void GraphicsContext::strokeRect(const Rect& r) {
  cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
  setCairoColor(cr_, stroke_, alpha_);
  cairo_stroke(cr_);
}
// new_path drops any leftover path before the fill.
void GraphicsContext::fillPath(const Path& p) {
  cairo_new_path(cr_);
  p.addToCairo(cr_);
  setCairoColor(cr_, fill_, alpha_);
  cairo_fill(cr_);
}
void GraphicsContext::strokePath(const Path& p) {
  cairo_new_path(cr_);
  p.addToCairo(cr_);
  setCairoColor(cr_, stroke_, alpha_);
  cairo_stroke(cr_);
}
void GraphicsContext::fillEllipse(const Rect& r) { fillPath(Path::oval(r)); }
void GraphicsContext::clipToRect(const Rect& r) {
  cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
  cairo_clip(cr_);
}
// The clip lasts until a restoreGState that undoes it.
void GraphicsContext::clipToPath(const Path& p) {
  cairo_new_path(cr_);
  p.addToCairo(cr_);
  cairo_clip(cr_);
}
void GraphicsContext::drawImage(const Image& image, const Rect& r) { kit::drawImage(cr_, image, r, alpha_, blend_); }
// Uses the given mode instead of the context's blend, and multiplies the given alpha by the
// context's.
void GraphicsContext::drawImage(const Image& image, const Rect& r, BlendMode mode, double alpha) {
  kit::drawImage(cr_, image, r, alpha * alpha_, mode);
}

static void addStops(cairo_pattern_t* pat, const std::vector<Color>& colors, const std::vector<double>& loc,
                     double alpha) {
  for (size_t i = 0; i < colors.size(); ++i) {
    // A colour without a location is spread evenly: three colours with no locations sit at 0, 0.5
    // and 1, and a lone colour sits at 0.
    double at = i < loc.size() ? loc[i] : (colors.size() > 1 ? double(i) / (colors.size() - 1) : 0);
    const Color& c = colors[i];
    cairo_pattern_add_color_stop_rgba(pat, at, c.r, c.g, c.b, c.a * alpha);
  }
}

// Paints the whole current clip; callers clip first to limit the gradient.
void GraphicsContext::drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& loc, Point a,
                                         Point b) {
  cairo_pattern_t* pat = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
  addStops(pat, colors, loc, alpha_);
  cairo_set_source(cr_, pat);
  cairo_paint(cr_);
  cairo_pattern_destroy(pat);
}

void GraphicsContext::drawRadialGradient(const std::vector<Color>& colors, const std::vector<double>& loc, Point c,
                                         double radius) {
  // Runs from the centre, at radius 0, out to radius.
  cairo_pattern_t* pat = cairo_pattern_create_radial(c.x, c.y, 0, c.x, c.y, radius);
  addStops(pat, colors, loc, alpha_);
  cairo_set_source(cr_, pat);
  cairo_paint(cr_);
  cairo_pattern_destroy(pat);
}

void GraphicsContext::drawText(const std::string& text, const Rect& r, const TextStyle& style) {
  kit::drawText(cr_, text, style, r);
}

// ---------------------------------------------------------------------------------------
// ImageContext

ImageContext::ImageContext(Size size, bool opaque, double scale)
    : size_(size), scale_(scale <= 0 ? kScreenScale : scale) {
  // Pixel size is rounded: 100.4×50 points at scale 2 give 201×100 pixels. A scale of 0 or less
  // uses kScreenScale.
  int w = static_cast<int>(std::lround(size.width * scale_));
  int h = static_cast<int>(std::lround(size.height * scale_));
  // Sizes of zero or above 16384 pixels leave the context without a surface, so valid() is false
  // and image() returns null.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    KLOG_ERROR("image context of invalid size %dx%d", w, h);
    return;
  }
  // An opaque context uses RGB24 and is painted black; the other formats start transparent.
  surface_ = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return;
  }
  cr_ = cairo_create(surface_);
  if (opaque) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_paint(cr_);
  }
  // Scaling lets callers draw in points.
  cairo_scale(cr_, scale_, scale_);
  gc_ = std::make_unique<GraphicsContext>(cr_);
}

// gc_ goes first because it uses cr_; the context is then destroyed before its surface.
ImageContext::~ImageContext() {
  gc_.reset();
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

// A snapshot of the current pixels at the context's scale; later drawing does not change it.
ImagePtr ImageContext::image() const {
  if (!surface_) return nullptr;
  return imageFromCairoSurface(surface_, scale_);
}

// Runs fn on a temporary context and returns its picture, or null when the size is invalid.
ImagePtr drawImageWith(Size size, bool opaque, double scale, const std::function<void(GraphicsContext&)>& fn) {
  ImageContext ctx(size, opaque, scale);
  if (!ctx.valid()) return nullptr;
  fn(ctx.context());
  return ctx.image();
}

}  // namespace kit
