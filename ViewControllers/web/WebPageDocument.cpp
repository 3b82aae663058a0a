/*
 * Turns litehtml's layout and paint callbacks into Pango text measurement and Cairo drawing, and
 * wraps one parsed page in WebPageDocument. The constructor strips NUL bytes, refuses pages nested
 * too deeply, and parses with one shared context preloaded with the default style sheet. The
 * container collects image addresses during parsing; setImage fills them in later, and a relayout
 * picks up their sizes. layout() stores the viewport in the container before rendering, so media
 * queries and the client rectangle see it. draw() lends the container a cairo_t only for the
 * length of the call, and linkAt() replays a synthetic click and reads the address the container
 * recorded.
 */
#include "web/WebPageDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <litehtml/litehtml.h>
#include <litehtml/url.h>

#include <kit/ui/Graphics.h>

#include "web/WebPageNesting.h"

namespace zr {
namespace {

// The defaults every page starts from: block elements, headings, lists, links, tables.
const char kDefaultStyles[] = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3,
h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, nav, section,
article, aside, main, figure, figcaption { display: block; }
head, script, style, title, meta, link, noscript, template { display: none; }
html { background-color: #ffffff; }
body { margin: 8px; color: #000000; font-family: sans-serif; font-size: 16px; line-height: 1.2; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4 { margin: 1.12em 0; font-weight: bold; }
h5 { font-size: .83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: .75em; margin: 1.67em 0; font-weight: bold; }
p, blockquote, ul, ol, dl, fieldset, form, menu, dir { margin: 1em 0; }
blockquote { margin-left: 40px; margin-right: 40px; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
pre, code, tt, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: .83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: .83em; }
sup { vertical-align: super; font-size: .83em; }
center { text-align: center; }
a:link, a { color: #0645ad; text-decoration: underline; cursor: pointer; }
ul, ol, menu, dir { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
li { display: list-item; }
ul ul { list-style-type: circle; }
hr { border: 1px inset #888888; margin: .5em 0; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; }
th { text-align: center; }
img { display: inline-block; }
br { display: block; }
)css";

// Appended after every family list that familyList builds, followed by a CJK face, so any glyph
// missing from the page's fonts still finds a face.
constexpr const char* kFallbackFamily = "DejaVu Sans";

// The heap object behind each litehtml font handle: create_font allocates it, and delete_font
// frees the Pango description and then the object.
struct Font {
  PangoFontDescription* description = nullptr;
  litehtml::font_metrics metrics;
  bool underline = false, lineThrough = false, overline = false;
};

// Splits on commas, strips quotes and surrounding whitespace, maps generic names and drops empty
// pieces. For example `"Helvetica", sans-serif` becomes Helvetica,DejaVu Sans,DejaVu
// Sans,WenQuanYi Micro Hei, because the fallbacks are always appended.
std::string familyList(const std::string& css) {
  // CSS family names to Pango's comma list; generic names to the installed faces.
  std::string out;
  std::size_t start = 0;
  // Using <= rather than < makes the piece after the last comma get processed. An empty string
  // runs one pass with an empty name and then stops, since start becomes 1.
  while (start <= css.size()) {
    std::size_t end = css.find(',', start);
    if (end == std::string::npos) end = css.size();
    std::string name = css.substr(start, end - start);
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    name.erase(std::remove(name.begin(), name.end(), '\''), name.end());
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "sans-serif" || lower == "system-ui" || lower == "-apple-system")
      name = "DejaVu Sans";
    else if (lower == "serif")
      name = "DejaVu Serif";
    else if (lower == "monospace")
      name = "DejaVu Sans Mono";
    // Skipping empty names keeps input such as "a,,b" or a trailing comma from putting empty
    // entries into Pango's list.
    if (!name.empty()) out += (out.empty() ? "" : ",") + name;
    start = end + 1;
  }
  // CJK text falls back to the installed CJK face.
  out += std::string(out.empty() ? "" : ",") + kFallbackFamily + ",WenQuanYi Micro Hei";
  return out;
}

// Only builds a path; callers clip, fill or stroke it. Only the horizontal radii are read, so
// corners are circular arcs. A box with no radius at all becomes a plain rectangle.
void roundedRect(cairo_t* cr, const litehtml::position& p, const litehtml::border_radiuses& r) {
  cairo_new_path(cr);
  double x = p.x, y = p.y, w = p.width, h = p.height;
  if (!r.top_left_x && !r.top_right_x && !r.bottom_right_x && !r.bottom_left_x) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // cairo_arc joins the previous point to the arc's start with a line, which draws the straight
  // edges between corners. A zero radius becomes a line to the corner point itself; as the first
  // corner, with no current point, cairo_line_to acts as a move.
  auto corner = [&](double cx, double cy, double rad, double a1, double a2) {
    if (rad > 0)
      cairo_arc(cr, cx, cy, rad, a1, a2);
    else
      cairo_line_to(cr, cx, cy);
  };
  double tl = r.top_left_x, tr = r.top_right_x, br = r.bottom_right_x, bl = r.bottom_left_x;
  // Corners go clockwise from the top-left. Angles follow Cairo's y-down convention, so the range
  // from pi to 1.5 pi is the upper-left quarter.
  corner(x + tl, y + tl, tl, M_PI, 1.5 * M_PI);
  corner(x + w - tr, y + tr, tr, 1.5 * M_PI, 2 * M_PI);
  corner(x + w - br, y + h - br, br, 0, 0.5 * M_PI);
  corner(x + bl, y + h - bl, bl, 0.5 * M_PI, M_PI);
  cairo_close_path(cr);
}

// Scales litehtml's 0–255 channels to Cairo's 0–1 range; a channel of 128 becomes about 0.502.
void setColor(cairo_t* cr, const litehtml::web_color& c) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

}  // namespace

// Answers litehtml's callbacks for one page. Its public fields are read and written directly by
// WebPageDocument: the viewport before layout, cr_ around drawing, and images_ when pictures
// arrive.
class WebPageContainer final : public litehtml::document_container {
 public:
  explicit WebPageContainer(std::string base) : baseURL_(std::move(base)) {
    // The 1×1 surface exists only to give the measuring Pango context a Cairo target; nothing is
    // drawn on it.
    measureSurface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    measureCr_ = cairo_create(measureSurface_);
    // A font map of the page's own: the default one belongs to the thread that parses, which
    // may go on to parse another page while this one is measured on the main thread.
    fontMap_ = pango_cairo_font_map_new();
    pango_ = pango_font_map_create_context(fontMap_);
    pango_cairo_update_context(measureCr_, pango_);
    cairo_font_options_t* options = cairo_font_options_create();
    // Metric hinting is off here and again in draw_text, so widths measured in text_width match
    // what is drawn.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_, options);
    cairo_font_options_destroy(options);
  }
  // Releases the Pango objects before the Cairo ones they were created against, the reverse of
  // construction.
  ~WebPageContainer() {
    g_object_unref(pango_);
    g_object_unref(fontMap_);
    cairo_destroy(measureCr_);
    cairo_surface_destroy(measureSurface_);
  }

  std::string baseURL_;
  std::string title_;
  std::string clickedURL_;
  // These values are reported by get_client_rect and get_media_features until layout() stores a
  // real viewport.
  double viewportWidth_ = 375, viewportHeight_ = 600;
  // imageOrder_ keeps request order for imageURLs(). images_ maps each address to its picture,
  // where null means requested but not yet delivered.
  std::vector<std::string> imageOrder_;
  std::map<std::string, kit::ImagePtr> images_;
  cairo_t* cr_ = nullptr;  // while drawing

  // A null or empty base falls back to the page's base. The result is empty for non-http(s)
  // addresses, which load_image then drops.
  std::string resolve(const std::string& src, const char* base) const {
    std::string b = base && *base ? std::string(base) : baseURL_;
    return WebPageDocument::resolveWebURL(b, src);
  }

  // The caller owns the returned layout and must unref it.
  PangoLayout* layoutFor(const char* text, Font* font) {
    PangoLayout* layout = pango_layout_new(pango_);
    pango_layout_set_font_description(layout, font->description);
    pango_layout_set_text(layout, text, -1);
    return layout;
  }

  // The size is clamped to at least 1 px and given in Pango units, so 16 becomes 16 × PANGO_SCALE.
  // The weight is clamped to Pango's 100–1000 range. The returned handle stays alive until
  // litehtml passes it to delete_font.
  litehtml::uint_ptr create_font(const char* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override {
    auto* font = new Font;
    // Parsing an empty string yields a blank description that the following calls fill in.
    font->description = pango_font_description_from_string("");
    std::string families = familyList(faceName ? faceName : "");
    pango_font_description_set_family(font->description, families.c_str());
    pango_font_description_set_absolute_size(font->description, std::max(1, size) * PANGO_SCALE);
    pango_font_description_set_weight(font->description, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
    pango_font_description_set_style(font->description,
                                     italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    font->underline = decoration & litehtml::font_decoration_underline;
    font->lineThrough = decoration & litehtml::font_decoration_linethrough;
    font->overline = decoration & litehtml::font_decoration_overline;

    // Metrics come from this page's own context, so they match the font map that measures and
    // draws its text.
    PangoFontMetrics* m = pango_context_get_metrics(pango_, font->description, nullptr);
    // Ascent and descent are rounded up to whole pixels, and their sum is the line height litehtml
    // uses to place the box that draw_text receives.
    int ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
    int descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
    pango_font_metrics_unref(m);
    font->metrics.ascent = ascent;
    font->metrics.descent = descent;
    font->metrics.height = ascent + descent;
    PangoLayout* x = layoutFor("x", font);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(x, &ink, nullptr);
    g_object_unref(x);
    // Uses the ink height of an "x"; when that is zero, half the ascent is used instead, so an
    // ascent of 15 gives 7.
    font->metrics.x_height = ink.height > 0 ? ink.height : ascent / 2;
    // Decorated text asks litehtml to keep spaces, so the lines drawn in draw_text run under them
    // too.
    font->metrics.draw_spaces = font->underline || font->lineThrough || font->overline;
    if (fm) *fm = font->metrics;
    return reinterpret_cast<litehtml::uint_ptr>(font);
  }

  void delete_font(litehtml::uint_ptr hFont) override {
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!font) return;
    pango_font_description_free(font->description);
    delete font;
  }

  // Returns the logical width rounded up to whole pixels, so litehtml never allots less room than
  // the drawn text takes. For example, 41000 Pango units is about 40.04 px and gives 41.
  int text_width(const char* text, litehtml::uint_ptr hFont) override {
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!font || !text) return 0;
    PangoLayout* layout = layoutFor(text, font);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<int>(std::ceil(logical.width / double(PANGO_SCALE)));
  }

  // Draws on a fresh layout of the drawing context with the same hinting as measurement. Pango's
  // baseline is aligned to the box bottom minus the descent. With pos.y 100, a height of 19, a
  // descent of 4 and a layout baseline of 15, the baseline is at 115 and drawing starts at y 100.
  void draw_text(litehtml::uint_ptr, const char* text, litehtml::uint_ptr hFont, litehtml::web_color color,
                 const litehtml::position& pos) override {
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!cr_ || !font || !text) return;
    cairo_save(cr_);
    applyClip();
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // Without this call the layout would keep the metrics computed before the context's font
    // options changed.
    pango_layout_context_changed(layout);
    pango_layout_set_font_description(layout, font->description);
    pango_layout_set_text(layout, text, -1);
    double baselineY = pos.bottom() - font->metrics.descent;
    double layoutBaseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    setColor(cr_, color);
    cairo_move_to(cr_, pos.x, baselineY - layoutBaseline);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
    double width = text_width(text, hFont);
    // Line thickness grows with the font: a height of 19 gives about 1.19, and never less than 1.
    cairo_set_line_width(cr_, std::max(1.0, font->metrics.height / 16.0));
    auto line = [&](double y) {
      cairo_move_to(cr_, pos.x, y);
      cairo_line_to(cr_, pos.x + width, y);
      cairo_stroke(cr_);
    };
    // Underline sits 1.5 below the baseline, strike-through at half the x-height above it, and
    // overline at the top of the ascent; all three span the measured text width.
    if (font->underline) line(baselineY + 1.5);
    if (font->lineThrough) line(baselineY - font->metrics.x_height / 2.0);
    if (font->overline) line(baselineY - font->metrics.ascent);
    cairo_restore(cr_);
  }

  // At 96 px per 72 pt, 12 pt becomes 16 px.
  int pt_to_px(int pt) const override { return static_cast<int>(std::round(pt * 96.0 / 72.0)); }
  int get_default_font_size() const override { return 16; }
  const char* get_default_font_name() const override { return "sans-serif"; }

  // Circles are stroked with the radius inset by 0.5 so the 1-px line stays inside the marker box.
  // Squares are filled, and none draws nothing. Every other style, disc included, falls through to
  // a filled circle.
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) override {
    if (!cr_) return;
    cairo_save(cr_);
    applyClip();
    setColor(cr_, marker.color);
    const auto& p = marker.pos;
    switch (marker.marker_type) {
      case litehtml::list_style_type_circle:
        cairo_set_line_width(cr_, 1);
        cairo_arc(cr_, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0 - 0.5, 0, 2 * M_PI);
        cairo_stroke(cr_);
        break;
      case litehtml::list_style_type_square:
        cairo_rectangle(cr_, p.x, p.y, p.width, p.height);
        cairo_fill(cr_);
        break;
      case litehtml::list_style_type_none:
        break;
      case litehtml::list_style_type_decimal:
      // Leading-zero lists are drawn the same as plain decimal, without padding.
      case litehtml::list_style_type_decimal_leading_zero: {
        if (!marker.font) break;
        std::string text = std::to_string(marker.index) + ".";
        litehtml::position at = p;
        // The number ends at the middle of the marker box. With p.x 20, a width of 8 and a text
        // width of 14, at.x is 10 and the text ends at 24.
        at.x = p.x + p.width - text_width(text.c_str(), marker.font) - p.width / 2;
        // The restore comes first because draw_text does its own save, clip and restore; the early
        // return skips the second restore below.
        cairo_restore(cr_);
        draw_text(0, text.c_str(), marker.font, marker.color, at);
        return;
      }
      default:
        cairo_arc(cr_, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
        cairo_fill(cr_);
        break;
    }
    cairo_restore(cr_);
  }

  // Only records the address once, with a null placeholder. Nothing is fetched here, and the owner
  // delivers pictures later through setImage.
  void load_image(const char* src, const char* baseurl, bool) override {
    std::string url = resolve(src ? src : "", baseurl);
    if (url.empty() || images_.count(url)) return;
    images_[url] = nullptr;
    imageOrder_.push_back(url);
  }

  void get_image_size(const char* src, const char* baseurl, litehtml::size& sz) override {
    auto it = images_.find(resolve(src ? src : "", baseurl));
    // An unknown or not-yet-delivered picture reports 0×0, so its size only takes effect on a
    // layout after setImage.
    if (it == images_.end() || !it->second) {
      sz.width = sz.height = 0;
      return;
    }
    sz.width = static_cast<int>(std::round(it->second->pointWidth()));
    sz.height = static_cast<int>(std::round(it->second->pointHeight()));
  }

  // Clips to the rounded border box and then to the clip box before painting the color, and skips
  // fully transparent colors. The image pattern is scaled so its pixels fill image_size and
  // shifted so its origin lands at the background position.
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) override {
    if (!cr_) return;
    cairo_save(cr_);
    applyClip();
    roundedRect(cr_, bg.border_box, bg.border_radius);
    cairo_clip(cr_);
    cairo_rectangle(cr_, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    cairo_clip(cr_);
    if (bg.color.alpha) {
      setColor(cr_, bg.color);
      cairo_paint(cr_);
    }
    // An empty image name is also rejected by the check on the next line, whatever the lookup
    // finds.
    auto it = images_.find(resolve(bg.image, bg.baseurl.c_str()));
    if (!bg.image.empty() && it != images_.end() && it->second && bg.image_size.width > 0 && bg.image_size.height > 0) {
      const kit::Image& image = *it->second;
      cairo_surface_t* surface = kit::createCairoSurface(image);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
      cairo_matrix_t m;
      // Cairo pattern matrices map user space to pattern space. A 200-px-wide image with
      // image_size width 100 gets a scale of 2, so it is drawn at half its pixel size.
      cairo_matrix_init_scale(&m, image.width() / double(bg.image_size.width),
                              image.height() / double(bg.image_size.height));
      // The translation applies before the scale, so the point at the background position maps to
      // the pattern's origin.
      cairo_matrix_translate(&m, -bg.position_x, -bg.position_y);
      cairo_pattern_set_matrix(pattern, &m);
      // Any repeat mode other than no-repeat tiles in both directions. Without tiling, only the
      // image's own rectangle is filled.
      bool repeat = bg.repeat != litehtml::background_repeat_no_repeat;
      cairo_pattern_set_extend(pattern, repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
      cairo_set_source(cr_, pattern);
      if (repeat) {
        cairo_paint(cr_);
      } else {
        cairo_rectangle(cr_, bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height);
        cairo_fill(cr_);
      }
      cairo_pattern_destroy(pattern);
      cairo_surface_destroy(surface);
    }
    cairo_restore(cr_);
  }

  // Equal widths with a visible top and any rounded corner take a single stroke in the top side's
  // color. Otherwise each visible side is a filled rectangle; these overlap at the corners, ignore
  // the radii and draw every style as solid.
  void draw_borders(litehtml::uint_ptr, const litehtml::borders& b, const litehtml::position& p, bool) override {
    if (!cr_) return;
    cairo_save(cr_);
    applyClip();
    auto visible = [](const litehtml::border& side) {
      return side.width > 0 && side.style != litehtml::border_style_none && side.style != litehtml::border_style_hidden;
    };
    bool sameAll =
        visible(b.top) && b.top.width == b.left.width && b.top.width == b.right.width && b.top.width == b.bottom.width;
    bool rounded = b.radius.top_left_x || b.radius.top_right_x || b.radius.bottom_left_x || b.radius.bottom_right_x;
    if (sameAll && rounded) {
      // One stroke along the rounded outline, inset by half the width.
      litehtml::position inner = p;
      // With width 2 and a box at 0,0 sized 100×50, the stroke runs along 1,1 sized 98×48, so its
      // outer edge meets the box.
      double w = b.top.width;
      inner.x += w / 2;
      inner.y += w / 2;
      inner.width -= w;
      inner.height -= w;
      roundedRect(cr_, inner, b.radius);
      setColor(cr_, b.top.color);
      cairo_set_line_width(cr_, w);
      cairo_stroke(cr_);
    } else {
      auto fill = [&](const litehtml::border& side, double x, double y, double w, double h) {
        if (!visible(side)) return;
        setColor(cr_, side.color);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_fill(cr_);
      };
      fill(b.top, p.x, p.y, p.width, b.top.width);
      fill(b.bottom, p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width);
      fill(b.left, p.x, p.y, b.left.width, p.height);
      fill(b.right, p.right() - b.right.width, p.y, b.right.width, p.height);
    }
    cairo_restore(cr_);
  }

  // Stores the page's caption, which title() returns.
  void set_caption(const char* caption) override { title_ = caption ? caption : ""; }
  // A page's <base> resolves against the current base. A non-http(s) result is ignored and the old
  // base kept.
  void set_base_url(const char* base) override {
    if (base && *base) {
      std::string resolved = WebPageDocument::resolveWebURL(baseURL_, base);
      if (!resolved.empty()) baseURL_ = resolved;
    }
  }
  // External style sheets are never fetched: both link and import_css do nothing.
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  // Stores the resolved address of the clicked anchor, which linkAt reads after replaying a click.
  void on_anchor_click(const char* url, const litehtml::element::ptr&) override {
    clickedURL_ = resolve(url ? url : "", nullptr);
  }
  void set_cursor(const char*) override {}
  // Uppercase and lowercase go through GLib's UTF-8 case mapping. Capitalize titlecases only the
  // first character of the string it is given. Other transforms leave the text unchanged.
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    gchar* out = nullptr;
    if (tt == litehtml::text_transform_uppercase)
      out = g_utf8_strup(text.c_str(), -1);
    else if (tt == litehtml::text_transform_lowercase)
      out = g_utf8_strdown(text.c_str(), -1);
    else if (tt == litehtml::text_transform_capitalize && !text.empty()) {
      gunichar first = g_utf8_get_char_validated(text.c_str(), -1);
      // GLib returns these two values for invalid and incomplete sequences; then the text is left
      // unchanged.
      if (first == static_cast<gunichar>(-1) || first == static_cast<gunichar>(-2)) return;
      // g_unichar_to_utf8 writes at most six bytes, so eight always hold one character.
      char buf[8] = {};
      int n = g_unichar_to_utf8(g_unichar_totitle(first), buf);
      text = std::string(buf, n) + std::string(g_utf8_next_char(text.c_str()));
      return;
    }
    if (out) {
      text = out;
      g_free(out);
    }
  }
  void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}

  // Clips form a stack that del_clip pops. Every draw callback intersects all current clips, radii
  // included, through applyClip.
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool, bool) override {
    clips_.push_back({pos, radius});
  }
  void del_clip() override {
    if (!clips_.empty()) clips_.pop_back();
  }
  // Must be called after cairo_save so the caller's cairo_restore drops these clips again.
  void applyClip() {
    for (auto& [pos, radius] : clips_) {
      roundedRect(cr_, pos, radius);
      cairo_clip(cr_);
    }
  }

  void get_client_rect(litehtml::position& client) const override {
    client.x = 0;
    client.y = 0;
    client.width = static_cast<int>(viewportWidth_);
    client.height = static_cast<int>(viewportHeight_);
  }
  // No custom elements are supplied.
  std::shared_ptr<litehtml::element> create_element(const char*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    return nullptr;
  }
  // Media queries see a screen the size of the current viewport.
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = static_cast<int>(viewportWidth_);
    media.height = media.device_height = static_cast<int>(viewportHeight_);
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 192;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture = "";
  }

 private:
  cairo_surface_t* measureSurface_ = nullptr;
  cairo_t* measureCr_ = nullptr;
  PangoFontMap* fontMap_ = nullptr;
  PangoContext* pango_ = nullptr;
  std::vector<std::pair<litehtml::position, litehtml::border_radiuses>> clips_;
};

namespace {
// One context is built on first use and shared by every page, so the master style sheet is parsed
// once; C++ guarantees that a static local is initialized only once, even across threads.
litehtml::context& sharedContext() {
  static litehtml::context* context = [] {
    auto* c = new litehtml::context;
    c->load_master_stylesheet(kDefaultStyles);
    return c;
  }();
  return *context;
}

// document_ is held as shared_ptr<void> so the header needs no litehtml include; this casts it
// back.
litehtml::document* doc(const std::shared_ptr<void>& p) { return static_cast<litehtml::document*>(p.get()); }

bool isTableBox(litehtml::style_display d) {
  return d == litehtml::display_table || d == litehtml::display_inline_table;
}
bool isTablePart(litehtml::style_display d) {
  return d == litehtml::display_table_caption || d == litehtml::display_table_cell ||
         d == litehtml::display_table_column || d == litehtml::display_table_column_group ||
         d == litehtml::display_table_footer_group || d == litehtml::display_table_header_group ||
         d == litehtml::display_table_row || d == litehtml::display_table_row_group;
}

// How deeply tables (HTML or CSS, a stray table part counting as the table around it) nest.
int tableNesting(const litehtml::element::ptr& root) {
  // An explicit stack walks the tree without recursion, so deep trees cannot exhaust the call
  // stack. Each entry carries the table depth of its path. For example, table > tr > td > table
  // gives 2, and a td placed directly in a div counts as a table of its own, giving 1.
  int deepest = 0;
  std::vector<std::pair<litehtml::element::ptr, int>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [element, depth] = std::move(pending.back());
    pending.pop_back();
    if (!element) continue;
    const litehtml::style_display display = element->get_display();
    auto parent = element->parent();
    const litehtml::style_display around = parent ? parent->get_display() : litehtml::display_block;
    if (isTableBox(display) || (isTablePart(display) && !isTableBox(around) && !isTablePart(around))) ++depth;
    deepest = std::max(deepest, depth);
    for (std::size_t i = 0; i < element->get_children_count(); ++i)
      pending.push_back({element->get_child(static_cast<int>(i)), depth});
  }
  return deepest;
}
}  // namespace

WebPageDocument::WebPageDocument(const std::string& utf8Html, const std::string& baseURL)
    : container_(std::make_unique<WebPageContainer>(baseURL)) {
  // The layout engine reads a C string: text after a NUL would be lost.
  std::string html = utf8Html;
  // Removing NUL bytes changes nothing else; "a\0b" becomes "ab".
  html.erase(std::remove(html.begin(), html.end(), '\0'), html.end());
  // The estimate keeps the parser's own work bounded; the parsed tree is what the layout
  // engine will walk.
  if (estimatedNesting(html, kMaxNesting) > kMaxNesting || parsedNesting(html) > kMaxNesting) {
    refusal_ = "the page nests its elements more than " + std::to_string(kMaxNesting) + " deep";
    return;
  }
  // Parsing calls back into the container for fonts, images, the base and the caption. If parsing
  // fails, parsed is null and document_ stays empty without a refusal message.
  litehtml::document::ptr parsed = litehtml::document::createFromUTF8(html.c_str(), container_.get(), &sharedContext());
  // Each table is laid out several times over for its columns: nested ones multiply.
  if (parsed && tableNesting(parsed->root()) > kMaxTableNesting) {
    refusal_ = "the page nests tables more than " + std::to_string(kMaxTableNesting) + " deep";
    // The parser has already asked for the pictures it met: a refused page fetches none.
    parsed.reset();
    container_->imageOrder_.clear();
    container_->images_.clear();
    return;
  }
  document_ = parsed;
}

WebPageDocument::~WebPageDocument() {
  document_.reset();  // fonts go back to the container before it goes
}

// The viewport is stored even for an empty page, and media_changed re-evaluates media queries for
// the new size before rendering. An empty page returns 0.
double WebPageDocument::layout(double width, double viewportHeight) {
  container_->viewportWidth_ = width;
  container_->viewportHeight_ = viewportHeight;
  if (!document_) return 0;
  doc(document_)->media_changed();
  doc(document_)->render(static_cast<int>(width));
  return height();
}

double WebPageDocument::width() const { return document_ ? doc(document_)->width() : 0; }
double WebPageDocument::height() const { return document_ ? doc(document_)->height() : 0; }

void WebPageDocument::draw(cairo_t* cr, double x, double y, double w, double h) {
  if (!document_) return;
  // The clip is widened to whole pixels: with x 10.5 and w 20.2 it starts at 10 with width 22,
  // covering 10 to 32, which includes 10.5 to 30.7.
  litehtml::position clip(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                          static_cast<int>(std::ceil(w)) + 1, static_cast<int>(std::ceil(h)) + 1);
  // cr_ is set only for this call, so paint callbacks at any other time return without drawing.
  container_->cr_ = cr;
  doc(document_)->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
  container_->cr_ = nullptr;
}

// Replays hover, press, release and leave at the truncated point. litehtml reports a link through
// on_anchor_click, and leaving clears the hover state again. Clearing first keeps an earlier tap's
// address from being returned. Redraw rectangles are discarded.
std::string WebPageDocument::linkAt(double x, double y) {
  if (!document_) return {};
  container_->clickedURL_.clear();
  litehtml::position::vector redraw;
  int ix = static_cast<int>(x), iy = static_cast<int>(y);
  doc(document_)->on_mouse_over(ix, iy, ix, iy, redraw);
  doc(document_)->on_lbutton_down(ix, iy, ix, iy, redraw);
  doc(document_)->on_lbutton_up(ix, iy, ix, iy, redraw);
  doc(document_)->on_mouse_leave(redraw);
  return container_->clickedURL_;
}

std::vector<std::string> WebPageDocument::imageURLs() const { return container_->imageOrder_; }

// Only addresses the page already asked for are accepted; others are ignored. Sizes are read
// during layout, so the owner must lay out again.
void WebPageDocument::setImage(const std::string& url, kit::ImagePtr image) {
  auto it = container_->images_.find(url);
  if (it != container_->images_.end()) it->second = std::move(image);
}

std::string WebPageDocument::title() const { return container_->title_; }
const std::string& WebPageDocument::baseURL() const { return container_->baseURL_; }

// Trims surrounding whitespace, resolves through litehtml and compares the scheme
// case-insensitively. The result is empty unless it is http or https with a host. For example,
// ../c.png from a page in /a/ resolves to /c.png on the same host, while a mailto reference gives
// an empty string.
std::string WebPageDocument::resolveWebURL(const std::string& base, const std::string& reference) {
  std::string ref = reference;
  while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.front()))) ref.erase(0, 1);
  while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.back()))) ref.pop_back();
  if (ref.empty()) return {};
  litehtml::url resolved = litehtml::resolve(litehtml::url(base), litehtml::url(ref));
  std::string scheme = resolved.scheme();
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if ((scheme != "http" && scheme != "https") || resolved.authority().empty()) return {};
  return resolved.string();
}

}  // namespace zr
