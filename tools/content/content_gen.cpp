// Build-time generator of the application's content: the filter catalogue "FilterGroup.json"
// with its icons and pack images, the "collage" folder (packs, templates, their pictures and
// the emoji stickers), the sample portrait copies and the catalogue's string-table entries.
//
//   content_gen <source folder> <sample portrait png> <output resource folder> [strings.json...]
//
// The source folder holds filters.json, collages.json and strings.json; further string
// sources (other parts' texts) follow on the command line.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Channels are in 0..1, the range Cairo's source and gradient calls take.
struct Rgb {
  double r = 0, g = 0, b = 0;
};

// Skips the first character and reads the rest as hex. A string of one character or less gives
// black, and non-hex text makes stoul throw, which main reports. Example: "#f66481" gives red 0xf6
// = 246, about 0.965.
Rgb hexColor(const std::string& s) {
  unsigned v = 0;
  if (s.size() > 1) v = static_cast<unsigned>(std::stoul(s.substr(1), nullptr, 16));
  return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}

// Linear blend: t = 0 gives a, t = 1 gives b, and 0.25 moves a quarter of the way to b.
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

const Rgb kAppColor = hexColor("#f66481");
const Rgb kGrey = hexColor("#bdbdbd");
const Rgb kWhite{1, 1, 1};

// Parse errors throw from json::parse and reach main's handler, like the read failure.
json readJson(const fs::path& p) {
  std::ifstream in(p);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return json::parse(in);
}

// Parent folders are created first so callers can write into new subfolders; the stream state is
// checked after writing, which catches both open and write failures.
void writeText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// dump(1) indents by one space; the trailing newline ends the file.
void writeJson(const fs::path& p, const json& j) { writeText(p, j.dump(1) + "\n"); }

// A Cairo surface that frees itself.
struct Surface {
  // Owns both handles: the destructor destroys the context and then the surface, and copying is
  // deleted so neither is destroyed twice.
  cairo_surface_t* s = nullptr;
  cairo_t* cr = nullptr;
  Surface(int w, int h) {
    s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(s);
  }
  // Takes ownership of an existing surface, which the destructor will destroy.
  explicit Surface(cairo_surface_t* existing) : s(existing), cr(cairo_create(existing)) {}
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  int width() const { return cairo_image_surface_get_width(s); }
  int height() const { return cairo_image_surface_get_height(s); }
};

void savePNG(Surface& surf, const fs::path& p) {
  fs::create_directories(p.parent_path());
  // Flushing hands pending drawing to the pixel data before Cairo encodes it.
  cairo_surface_flush(surf.s);
  if (cairo_surface_write_to_png(surf.s, p.c_str()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + p.string());
}

// JPEG at quality 100 without chroma subsampling; the picture is composed over white.
void saveJPEG(Surface& surf, const fs::path& p) {
  fs::create_directories(p.parent_path());
  cairo_surface_flush(surf.s);
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + p.string());
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(surf.width());
  c.image_height = static_cast<JDIMENSION>(surf.height());
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  // A sampling factor of 1 on every component keeps chroma at full resolution.
  for (int i = 0; i < c.num_components; ++i) {
    c.comp_info[i].h_samp_factor = 1;
    c.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&c, TRUE);
  const unsigned char* data = cairo_image_surface_get_data(surf.s);
  const int stride = cairo_image_surface_get_stride(surf.s);
  std::vector<unsigned char> row(static_cast<size_t>(surf.width()) * 3);
  for (int y = 0; y < surf.height(); ++y) {
    // Rows are addressed through the stride, which may exceed width * 4; each ARGB32 pixel is one
    // native uint32 with alpha in the top byte.
    const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < surf.width(); ++x) {
      uint32_t v = px[x];
      unsigned a = v >> 24;
      // premultiplied over white
      row[x * 3 + 0] = static_cast<unsigned char>(((v >> 16) & 255) + (255 - a));
      row[x * 3 + 1] = static_cast<unsigned char>(((v >> 8) & 255) + (255 - a));
      row[x * 3 + 2] = static_cast<unsigned char>((v & 255) + (255 - a));
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Compression is finished before the file is closed, so the last buffered bytes reach it.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

void setColor(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is capped at half the smaller side so the corner arcs never overlap; e.g. w = 10, r
  // = 8 gives 5.
  r = std::min({r, w / 2, h / 2});
  // A new sub-path keeps the shape from being joined by a line to any earlier current point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void drawText(cairo_t* cr, const std::string& text, double cx, double cy, double size, Rgb c) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  // Uses the ink extents and bearings so the visible glyphs, not the pen origin, are centred on
  // (cx, cy).
  cairo_move_to(cr, cx - ext.width / 2 - ext.x_bearing, cy - ext.height / 2 - ext.y_bearing);
  setColor(cr, c);
  cairo_show_text(cr, text.c_str());
}

// A head-and-shoulders outline, so that an icon reads as a portrait look.
void drawBust(cairo_t* cr, double w, double h, Rgb c, double alpha) {
  setColor(cr, c, alpha);
  // Head: a circle at 40 % of the height, with a radius of 20 % of the width.
  cairo_arc(cr, w / 2, h * 0.40, w * 0.20, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_save(cr);
  // Shoulders are the upper half of an ellipse at the bottom, drawn as a unit arc under a scale;
  // restoring before the fill keeps the path but drops the scale.
  cairo_translate(cr, w / 2, h * 0.92);
  cairo_scale(cr, w * 0.38, h * 0.26);
  cairo_arc(cr, 0, 0, 1, kPi, 2 * kPi);
  cairo_restore(cr);
  cairo_fill(cr);
}

std::string englishTitle(const json& v) {
  // Accepts a plain string or a localised object's "en" entry; anything else gives an empty title.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() && v.contains("en") && v["en"].is_string()) return v["en"].get<std::string>();
  return "";
}

// ---------------------------------------------------------------------------------------
// Filter catalogue

// Icon of a filter cell (55 x 80 points at scale 2), drawn from the look's colour.
void drawFilterIcon(const Rgb& bg, const fs::path& out) {
  Surface s(110, 160);
  cairo_t* cr = s.cr;
  // Vertical gradient from a quarter lighter at the top to the look's colour at the bottom.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 160);
  Rgb top = mix(bg, kWhite, 0.25);
  cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, bg.r, bg.g, bg.b);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  drawBust(cr, 110, 160, kWhite, 0.35);
  savePNG(s, out);
}

// Shop image of a filter pack: bands of its looks' colours and the pack's English title.
void drawFilterPackImage(const json& filters, const std::string& title, const fs::path& out) {
  Surface s(640, 320);
  cairo_t* cr = s.cr;
  // n is at least 1 so an empty filter list cannot divide by zero; such a list then draws no
  // bands.
  const size_t n = std::max<size_t>(1, filters.size());
  const double band = 640.0 / n;
  for (size_t i = 0; i < filters.size(); ++i) {
    setColor(cr, hexColor(filters[i].value("bg", "#808080")));
    // Bands start on whole pixels and are drawn one pixel wider than needed, so neighbours overlap
    // and no seam shows; e.g. three looks give 213.3-pixel bands drawn from x = 0, 213 and 426.
    cairo_rectangle(cr, std::floor(i * band), 0, std::ceil(band) + 1, 320);
    cairo_fill(cr);
  }
  // A translucent dark strip across the bottom 100 pixels keeps the white title readable.
  setColor(cr, {0, 0, 0}, 0.35);
  cairo_rectangle(cr, 0, 220, 640, 100);
  cairo_fill(cr);
  drawText(cr, title, 320, 270, 40, kWhite);
  saveJPEG(s, out);
}

// Writes FilterGroup.json and the pictures it names. Checks the identifiers are unique.
void generateFilters(const json& src, const fs::path& outDir, const std::string& sample) {
  json packs = json::array();
  // One set spans all packs, so an identifier must be unique in the whole catalogue, not just
  // within its pack.
  std::set<std::string> ids;
  for (const auto& p : src) {
    const std::string packId = p.at("id").get<std::string>();
    json pack;
    pack["title"] = p.at("title");
    pack["subTitle"] = p.at("subTitle");
    pack["type"] = p.at("type");
    pack["image"] = "filters/packs/" + packId + ".jpg";
    pack["sample"] = sample;
    json filters = json::array();
    for (const auto& f : p.at("filters")) {
      const std::string id = f.at("identifier").get<std::string>();
      if (!ids.insert(id).second) throw std::runtime_error("duplicate filter identifier " + id);
      // The entry keeps every source field and gains the icon path; "bg" is required here, so a
      // look without it aborts the run.
      json e = f;
      e["icon"] = "filters/icons/" + id + ".png";
      drawFilterIcon(hexColor(f.at("bg").get<std::string>()), outDir / e["icon"].get<std::string>());
      filters.push_back(e);
    }
    std::string title = englishTitle(p.at("title"));
    // shopTitle wins when given; otherwise a title starting with "pack_" is taken as an
    // untranslated key, and the pack id is shown instead.
    drawFilterPackImage(p.at("filters"), p.value("shopTitle", title.rfind("pack_", 0) == 0 ? packId : title),
                        outDir / pack["image"].get<std::string>());
    pack["filters"] = filters;
    packs.push_back(pack);
  }
  writeJson(outDir / "FilterGroup.json", packs);
}

// ---------------------------------------------------------------------------------------
// Collage folder

struct Cell {
  double x0, y0, x1, y1;
};

std::vector<Cell> cellsOf(const json& t) {
  std::vector<Cell> cells;
  for (const auto& c : t.at("cells"))
    cells.push_back({c.at(0).get<double>(), c.at(1).get<double>(), c.at(2).get<double>(), c.at(3).get<double>()});
  return cells;
}

// The collage's frame inside a square picture of side `side`, with a margin.
void frameIn(double side, double ratio, double margin, double& x, double& y, double& w, double& h) {
  // ratio is width over height; the longer side fills the square minus both margins. Example: side
  // 120, margin 12 and ratio 2 give a 96 x 48 frame at (12, 36).
  double avail = side - 2 * margin;
  if (ratio >= 1) {
    w = avail;
    h = avail / ratio;
  } else {
    h = avail;
    w = avail * ratio;
  }
  x = (side - w) / 2;
  y = (side - h) / 2;
}

// Strip icon (60 x 60 points at scale 2): the layout's cells as rounded boxes;
// `highlight` < 0 draws all cells in `cellColor`, otherwise only that cell is filled.
void drawLayoutIcon(const std::vector<Cell>& cells, double ratio, Rgb line, Rgb fill, int highlight,
                    const fs::path& out) {
  Surface s(120, 120);
  cairo_t* cr = s.cr;
  double fx, fy, fw, fh;
  frameIn(120, ratio, 12, fx, fy, fw, fh);
  cairo_set_line_width(cr, 3);
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    // Each cell is inset 2 pixels on every side so neighbouring boxes stay apart.
    double x = fx + c.x0 * fw + 2, y = fy + c.y0 * fh + 2;
    double w = (c.x1 - c.x0) * fw - 4, h = (c.y1 - c.y0) * fh - 4;
    roundedRect(cr, x, y, w, h, 4);
    if (highlight < 0 || static_cast<size_t>(highlight) == i) {
      // With no highlight every cell gets a faint fill; otherwise only the highlighted cell gets a
      // near-opaque one. fill_preserve keeps the path for the outline.
      setColor(cr, fill, highlight < 0 ? 0.35 : 0.9);
      cairo_fill_preserve(cr);
    }
    setColor(cr, line);
    cairo_stroke(cr);
  }
  savePNG(s, out);
}

// The cover shapes: a path centred in a w x h box.
void shapePath(cairo_t* cr, const std::string& shape, double w, double h) {
  const double cx = w / 2, cy = h / 2, r = std::min(w, h) * 0.42;
  if (shape == "circle") {
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  } else if (shape == "star") {
    // Ten vertices 36 degrees apart, starting at the top, alternate between the outer radius and
    // half of it.
    for (int i = 0; i < 10; ++i) {
      double a = -kPi / 2 + i * kPi / 5;
      double rr = (i % 2 == 0) ? r : r * 0.5;
      double x = cx + rr * std::cos(a), y = cy + rr * std::sin(a);
      if (i == 0)
        cairo_move_to(cr, x, y);
      else
        cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
  } else {  // heart
    // Any name other than circle or star, including an unknown one, draws the heart.
    cairo_move_to(cr, cx, cy + r * 0.95);
    cairo_curve_to(cr, cx - r * 1.6, cy - r * 0.1, cx - r * 0.75, cy - r * 1.25, cx, cy - r * 0.45);
    cairo_curve_to(cr, cx + r * 0.75, cy - r * 1.25, cx + r * 1.6, cy - r * 0.1, cx, cy + r * 0.95);
    cairo_close_path(cr);
  }
}

// Cover mask of one cell: opaque white around a transparent shape, at the cell's proportions.
void drawCover(const std::string& shape, double cellAspect, const fs::path& out) {
  const int w = 600;
  // Height follows the cell's width-to-height ratio and is never below one pixel; e.g. aspect 1.5
  // gives 600 x 400.
  const int h = std::max(1, static_cast<int>(std::lround(w / cellAspect)));
  Surface s(w, h);
  cairo_t* cr = s.cr;
  setColor(cr, kWhite);
  cairo_paint(cr);
  // CLEAR punches the shape out of the white fill; OVER is restored before the outline, and the
  // path is rebuilt because the fill consumed it.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  shapePath(cr, shape, w, h);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_line_width(cr, 6);
  shapePath(cr, shape, w, h);
  setColor(cr, kAppColor);
  cairo_stroke(cr);
  savePNG(s, out);
}

// Shop picture of a template: the collage at its ratio, each cell a pastel tone with a bust.
void drawShopThumb(const std::vector<Cell>& cells, double ratio, const std::string& shape, bool emoji,
                   const fs::path& out) {
  const int w = 400;
  // The caller has already checked that ratio > 0; e.g. ratio 2 gives 400 x 200.
  const int h = static_cast<int>(std::lround(w / ratio));
  Surface s(w, h);
  cairo_t* cr = s.cr;
  setColor(cr, kWhite);
  cairo_paint(cr);
  const Rgb tones[] = {hexColor("#f8bbd0"), hexColor("#b3e5fc"), hexColor("#c8e6c9"), hexColor("#ffe0b2")};
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    double x = c.x0 * w + 4, y = c.y0 * h + 4, cw = (c.x1 - c.x0) * w - 8, ch = (c.y1 - c.y0) * h - 8;
    // save/restore undoes each cell's translation and clip before the next cell is drawn.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rectangle(cr, 0, 0, cw, ch);
    cairo_clip(cr);
    setColor(cr, tones[i % 4]);
    cairo_paint(cr);
    drawBust(cr, cw, ch, kWhite, 0.6);
    if (!shape.empty()) {
      // The group is a white layer with the shape cleared, painted over the cell so that the tone
      // and bust show only through the shape, as with the cover masks.
      cairo_push_group(cr);
      setColor(cr, kWhite);
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      shapePath(cr, shape, cw, ch);
      cairo_fill(cr);
      cairo_pop_group_to_source(cr);
      cairo_paint(cr);
    }
    cairo_restore(cr);
  }
  // A yellow dot near the top-right corner marks a template with emoji enabled.
  if (emoji) {
    setColor(cr, hexColor("#ffd54f"));
    cairo_arc(cr, w * 0.82, h * 0.12, w * 0.08, 0, 2 * kPi);
    cairo_fill(cr);
  }
  saveJPEG(s, out);
}

// An emoji sticker (80 x 80 points at scale 2) with a transparent background.
void drawEmoji(const std::string& kind, const fs::path& out) {
  Surface s(160, 160);
  cairo_t* cr = s.cr;
  const Rgb face = hexColor("#ffd54f"), ink = hexColor("#5d4037");
  setColor(cr, face);
  cairo_arc(cr, 80, 80, 72, 0, 2 * kPi);
  cairo_fill_preserve(cr);
  setColor(cr, hexColor("#f9a825"));
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  setColor(cr, ink);
  cairo_set_line_width(cr, 7);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  auto eye = [&](double x) {
    cairo_arc(cr, x, 62, 9, 0, 2 * kPi);
    cairo_fill(cr);
  };
  // Each kind picks its own eyes; any kind not named here gets two round eyes.
  if (kind == "wink") {
    eye(56);
    cairo_move_to(cr, 94, 62);
    cairo_line_to(cr, 114, 62);
    cairo_stroke(cr);
  } else if (kind == "love") {
    setColor(cr, hexColor("#e53935"));
    for (double x : {56.0, 104.0}) {
      cairo_save(cr);
      cairo_translate(cr, x - 16, 46);
      shapePath(cr, "heart", 32, 32);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    // The ink is set back after the red hearts so the mouth is drawn in it.
    setColor(cr, ink);
  } else if (kind == "cool") {
    roundedRect(cr, 30, 50, 44, 24, 8);
    roundedRect(cr, 86, 50, 44, 24, 8);
    cairo_fill(cr);
    cairo_move_to(cr, 70, 58);
    cairo_line_to(cr, 90, 58);
    cairo_stroke(cr);
  } else if (kind == "laugh") {
    cairo_move_to(cr, 44, 66);
    cairo_line_to(cr, 58, 56);
    cairo_line_to(cr, 72, 66);
    cairo_move_to(cr, 88, 66);
    cairo_line_to(cr, 102, 56);
    cairo_line_to(cr, 116, 66);
    cairo_stroke(cr);
  } else {
    eye(56);
    eye(104);
  }
  // Mouth: an open ring for surprise, a filled open mouth for laugh, and a smile arc along the
  // lower part of a circle for every other kind.
  if (kind == "surprise") {
    cairo_arc(cr, 80, 112, 14, 0, 2 * kPi);
    cairo_stroke(cr);
  } else if (kind == "laugh") {
    cairo_move_to(cr, 44, 96);
    cairo_curve_to(cr, 56, 140, 104, 140, 116, 96);
    cairo_close_path(cr);
    cairo_fill(cr);
  } else {
    cairo_arc(cr, 80, 88, 34, 0.2 * kPi, 0.8 * kPi);
    cairo_stroke(cr);
  }
  savePNG(s, out);
}

// Pack pictures are interface images, named at the top of the resource folder.
void drawCollagePackImages(const std::string& group, const std::string& title, Rgb tone, const fs::path& outDir,
                           std::string& imageName, std::string& previewName) {
  // The names depend only on the group, and the files go to the top of outDir, outside the collage
  // folder that generateCollages wipes.
  imageName = "collage_pack_" + group + ".png";
  previewName = "collage_preview_" + group + ".png";
  {
    // Each picture is in its own block so its surface is freed right after saving.
    Surface s(640, 320);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 640, 320);
    Rgb light = mix(tone, kWhite, 0.6);
    cairo_pattern_add_color_stop_rgb(g, 0, light.r, light.g, light.b);
    cairo_pattern_add_color_stop_rgb(g, 1, tone.r, tone.g, tone.b);
    cairo_set_source(s.cr, g);
    cairo_paint(s.cr);
    cairo_pattern_destroy(g);
    drawText(s.cr, title, 320, 160, 44, kWhite);
    savePNG(s, outDir / imageName);
  }
  {
    Surface s(750, 750);
    setColor(s.cr, mix(tone, kWhite, 0.8));
    cairo_paint(s.cr);
    drawBust(s.cr, 750, 750, tone, 0.8);
    drawText(s.cr, title, 375, 90, 56, tone);
    savePNG(s, outDir / previewName);
  }
}

void generateCollages(const json& src, const fs::path& outDir) {
  const fs::path root = outDir / "collage";
  // The collage folder is emptied first so templates dropped from the source leave no stale
  // folders behind.
  fs::remove_all(root);
  fs::create_directories(root);
  const json& templates = src.at("templates");
  // Pack tones cycle in pack order, so the fifth pack reuses the first tone.
  const Rgb packTones[] = {hexColor("#f66481"), hexColor("#4fc3f7"), hexColor("#ec407a"), hexColor("#7e57c2")};
  json list = json::array();
  std::set<std::string> used;
  size_t packIndex = 0;
  for (const auto& p : src.at("packs")) {
    json pack;
    const std::string group = p.at("group").get<std::string>();
    pack["group"] = group;
    pack["title"] = p.at("title");
    pack["subTitle"] = p.at("subTitle");
    pack["type"] = p.at("type");
    std::string title = englishTitle(p.at("title"));
    // A title still shaped like a string key is replaced by the group name on the pictures.
    if (title.rfind("collage_pack_", 0) == 0) title = group;
    std::string imageName, previewName;
    drawCollagePackImages(group, title, packTones[packIndex++ % 4], outDir, imageName, previewName);
    pack["image"] = imageName;
    pack["preview"] = previewName;
    pack["collages"] = p.at("collages");
    for (const auto& name : p.at("collages")) {
      const std::string id = name.get<std::string>();
      // A template may appear in only one pack; templates.at throws for a name with no definition.
      if (!used.insert(id).second) throw std::runtime_error("template listed twice: " + id);
      const json& t = templates.at(id);
      const double ratio = t.at("aspect_ratio").get<double>();
      // Written as a negation so that NaN is rejected too.
      if (!(ratio > 0)) throw std::runtime_error("template without a positive aspect_ratio: " + id);
      const auto cells = cellsOf(t);
      const fs::path dir = root / id;
      fs::create_directories(dir);
      json cfg;
      cfg["emoji"] = t.value("emoji", false);
      cfg["aspect_ratio"] = ratio;
      cfg["cells"] = t.at("cells");
      std::string shape;
      if (t.contains("covers")) {
        // Only the first listed cover shape is used, and it is used for every cell.
        shape = t.at("covers").at(0).get<std::string>();
        json covers = json::array();
        for (size_t i = 0; i < cells.size(); ++i) {
          const std::string file = "cover" + std::to_string(i) + ".png";
          const Cell& c = cells[i];
          // Cell aspect in pixels is the cell's width fraction times the frame ratio, over its
          // height fraction. Example: ratio 1.5 and a cell 0.5 wide and 1 high give 0.75, so the
          // cover is 600 x 800.
          drawCover(shape, (c.x1 - c.x0) * ratio / (c.y1 - c.y0), dir / file);
          covers.push_back(file);
        }
        cfg["covers"] = covers;
      }
      writeJson(dir / "config.json", cfg);
      // Strip icons: grey for the normal state, the app colour for the pressed state, and one icon
      // per cell with that cell filled.
      drawLayoutIcon(cells, ratio, kGrey, kGrey, -1, dir / "thumb.png");
      drawLayoutIcon(cells, ratio, kAppColor, kAppColor, -1, dir / "thumb_pressed.png");
      for (size_t i = 0; i < cells.size(); ++i)
        drawLayoutIcon(cells, ratio, kWhite, kAppColor, static_cast<int>(i),
                       dir / ("cell" + std::to_string(i) + ".png"));
      // An empty shape means the template has no covers, so the shop picture is drawn without
      // masks.
      drawShopThumb(cells, ratio, shape, cfg["emoji"].get<bool>(), dir / "shop_thumb.jpg");
    }
    list.push_back(pack);
  }
  // The list keeps the source order of the packs.
  writeJson(root / "config.json", json{{"list", list}});

  json emojis = json::array();
  for (const auto& e : src.at("emojis")) {
    // Each emoji name is both the drawing kind and the file name.
    const std::string file = e.get<std::string>() + ".png";
    drawEmoji(e.get<std::string>(), root / "emojis" / file);
    emojis.push_back(file);
  }
  writeJson(root / "emojis" / "config.json", json{{"list", emojis}});
}

// ---------------------------------------------------------------------------------------
// Sample portrait and strings

void copySample(const fs::path& png, const fs::path& outDir) {
  // The file is copied unchanged under the name that main passes to generateFilters as the sample.
  fs::copy_file(png, outDir / "astronaut.png", fs::copy_options::overwrite_existing);
  cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    // A failed decode still returns a surface object, which is destroyed before throwing.
    cairo_surface_destroy(img);
    throw std::runtime_error("cannot decode " + png.string());
  }
  // The Surface takes ownership of img and destroys it after the JPEG is written.
  Surface s(img);
  saveJPEG(s, outDir / "shop_model.jpg");
}

// Writes strings/<lang>.json from the string sources, in the order given: {"<lang>": {key:
// text}}, or a flat {key: text} for a source named <lang>.json. A key given twice with
// different texts keeps the first and is reported.
void writeStrings(const std::vector<fs::path>& sources, const fs::path& outDir) {
  std::map<std::string, json> tables;
  for (const auto& src : sources) {
    json j = readJson(src);
    if (!j.is_object()) throw std::runtime_error(src.string() + " is not an object of languages");
    // A non-empty object whose values are all strings is a single language, named after the file
    // stem: fr.json holding {"ok": "..."} becomes {"fr": {"ok": "..."}}. An empty object is read
    // as an object of languages and adds nothing.
    const bool flat = !j.empty() && std::all_of(j.begin(), j.end(), [](const json& v) { return v.is_string(); });
    if (flat) j = json{{src.stem().string(), j}};
    for (const auto& [lang, entries] : j.items()) {
      if (!entries.is_object()) throw std::runtime_error(src.string() + ": " + lang + " is not an object");
      json& table = tables[lang];
      // A language seen for the first time gets an empty object, so a language with no entries
      // still writes {}.
      if (table.is_null()) table = json::object();
      for (const auto& [k, v] : entries.items()) {
        if (!v.is_string()) throw std::runtime_error(src.string() + ": " + k + " is not a text");
        auto it = table.find(k);
        // The first source to give a key wins; a repeat with the same text passes without a
        // message.
        if (it == table.end())
          table[k] = v;
        else if (*it != v)
          std::cerr << "content_gen: " << src.filename().string() << ": \"" << k << "\" (" << lang
                    << ") given twice with different texts; the first is kept\n";
      }
    }
  }
  // std::map visits the languages in alphabetical order; each file is written whole, replacing any
  // older one.
  for (const auto& [lang, table] : tables) writeJson(outDir / "strings" / (lang + ".json"), table);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: content_gen <source folder> <sample portrait png> <output folder> "
                 "[strings.json...]\n";
    return 2;
  }
  try {
    const fs::path src = argv[1], sample = argv[2], out = argv[3];
    fs::create_directories(out);
    // The sample is copied before the filters are generated, so the astronaut.png they reference
    // exists.
    copySample(sample, out);
    generateFilters(readJson(src / "filters.json"), out, "astronaut.png");
    generateCollages(readJson(src / "collages.json"), out);
    // The source folder's strings.json comes first, so its texts win over those given later on the
    // command line.
    std::vector<fs::path> strings{src / "strings.json"};
    for (int i = 4; i < argc; ++i) strings.emplace_back(argv[i]);
    writeStrings(strings, out);
  } catch (const std::exception& e) {
    std::cerr << "content_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
