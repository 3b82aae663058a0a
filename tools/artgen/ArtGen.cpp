/*
 * Turns a JSON art table into image resources. loadTable checks every entry and keeps the table's
 * folder and colour states. expandSvg fills a frame drawing's {{name}} slots, renderSvg draws it
 * at pixel size, and renderEntries writes each entry as PNG or JPEG under the resource folder.
 * Photo entries instead crop a sample portrait, may apply a look and may lay a frame over it.
 * writeSheet then reads the written files back into one labelled contact sheet.
 */
#include "ArtGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include "CairoPicture.h"
#include "LookSheet.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace artgen {

// Reads the whole file as bytes; a file that cannot be opened throws with its path.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// An empty tail always matches; a tail longer than the text never does.
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

using looksheet::fromSurface;
using looksheet::toSurface;

// The drawing inside an icon file's outer <svg> element.
std::string innerOfSvg(const std::string& text, const fs::path& path) {
  // Takes the '>' ending the first "<svg" tag and the last "</svg>", so nested svg elements stay
  // inside the returned drawing.
  const auto open = text.find("<svg");
  const auto openEnd = open == std::string::npos ? open : text.find('>', open);
  const auto close = text.rfind("</svg>");
  if (openEnd == std::string::npos || close == std::string::npos || close < openEnd)
    throw std::runtime_error(path.string() + " is not an SVG document");
  return text.substr(openEnd + 1, close - openEnd - 1);
}

// Numbers go through a default ostream, so six significant digits: 44 gives "44", 0.5 gives "0.5".
std::string textOf(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) {
    std::ostringstream s;
    s << v.get<double>();
    return s.str();
  }
  throw std::runtime_error("template variable is neither text nor number");
}

// A crop of `picture` around `focus` (fractions of its size) covering 1/zoom of it, scaled to
// cover width x height.
kit::ImagePtr focusCrop(const kit::ImagePtr& picture, double fx, double fy, double zoom, int width, int height) {
  // Example: a 1000x800 picture, 200x100 output, zoom 2: aspect 2, cw 500, ch 250, which fits
  // under 400, so the crop is 500x250 px and the scale is 0.4 both ways. Had ch exceeded
  // height/zoom, the height would bind and the width shrink to keep the aspect.
  const double aspect = double(width) / height;
  double cw = picture->width() / zoom, ch = cw / aspect;
  if (ch > picture->height() / zoom) {
    ch = picture->height() / zoom;
    cw = ch * aspect;
  }
  // Clamping slides the crop back inside the picture when the focus is near an edge: fx 0.95 of
  // 1000 with cw 500 gives 700, clamped to 500.
  const double x0 = std::clamp(fx * picture->width() - cw / 2, 0.0, picture->width() - cw);
  const double y0 = std::clamp(fy * picture->height() - ch / 2, 0.0, picture->height() - ch);
  cairo_surface_t* src = toSurface(*picture);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(dst);
  cairo_scale(cr, width / cw, height / ch);
  cairo_set_source_surface(cr, src, -x0, -y0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
  cairo_paint(cr);
  cairo_destroy(cr);
  // The crop comes out at scale 1; renderEntries sets the entry's scale afterwards, through
  // withScale or renderSvg.
  kit::ImagePtr out = fromSurface(dst, 1.0);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  return out;
}

// A failed directory creation is not reported by itself; the following write then fails and
// returns false.
bool writeOut(const kit::ImagePtr& image, const ArtEntry& e, const fs::path& resourceDir) {
  const fs::path path = resourceDir / fs::u8path(e.file);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return e.jpeg ? image->writeJPEG(path, 0.92) : image->writePNG(path);
}

}  // namespace

std::string fileForKey(const std::string& key, double scale) {
  std::string suffix = scale == 1 ? "" : scale == 3 ? "@3x" : "@2x";
  for (const char* ext : {".jpg", ".jpeg", ".png"})
    if (endsWith(key, ext)) {
      const std::size_t dot = key.size() - std::string(ext).size();
      return key.substr(0, dot) + suffix + key.substr(dot);
    }
  return key + suffix + ".png";
}

// Any bad entry throws naming its key: a missing or repeated key, a size that is not two positive
// numbers, a non-positive scale (default 2), a file outside the resource folder or written twice,
// or an entry with neither frame nor photo.
ArtTable loadTable(const fs::path& tablePath) {
  ArtTable table;
  table.sourceDir = tablePath.parent_path();
  const json j = json::parse(readText(tablePath));
  table.states = j.value("states", json::object());
  std::set<std::string> keys, files;
  for (const json& spec : j.at("images")) {
    ArtEntry e;
    e.key = spec.at("key").get<std::string>();
    const std::string where = "art table entry \"" + e.key + "\"";
    if (e.key.empty() || !keys.insert(e.key).second) throw std::runtime_error(where + ": empty or twice");
    const json& size = spec.at("size");
    if (!size.is_array() || size.size() != 2) throw std::runtime_error(where + ": size is not [w, h]");
    e.width = size[0].get<double>();
    e.height = size[1].get<double>();
    e.scale = spec.value("scale", 2.0);
    if (e.width <= 0 || e.height <= 0 || e.scale <= 0) throw std::runtime_error(where + ": bad size");
    e.file = spec.value("file", fileForKey(e.key, e.scale));
    // Normalising first catches escapes such as "a/../../x.png", which becomes "../x.png" and is
    // refused.
    const fs::path rel = fs::u8path(e.file).lexically_normal();
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..")
      throw std::runtime_error(where + ": file leaves the resource folder");
    // Paths are compared after normalising, so "a/./b.png" and "a/b.png" count as the same file.
    if (!files.insert(rel.string()).second) throw std::runtime_error(where + ": file written twice");
    e.jpeg = endsWith(e.file, ".jpg") || endsWith(e.file, ".jpeg");
    e.photo = spec.contains("photo");
    if (!e.photo && !spec.contains("frame")) throw std::runtime_error(where + ": neither frame nor photo");
    e.spec = spec;
    table.entries.push_back(std::move(e));
  }
  return table;
}

std::string expandSvg(const ArtTable& table, const ArtEntry& e) {
  const std::string frame = e.spec.at("frame").get<std::string>();
  std::string svg = readText(table.sourceDir / "frames" / (frame + ".svg"));
  std::map<std::string, std::string> vars;
  auto take = [&](const json& obj) {
    for (const auto& [k, v] : obj.items()) vars[k] = textOf(v);
  };
  // Later sources overwrite earlier ones: the default state, then the entry's state (default
  // "normal", which must exist), then the entry's vars, then w, h, text and the icon.
  if (table.states.contains("default")) take(table.states["default"]);
  const std::string state = e.spec.value("state", "normal");
  if (!table.states.contains(state)) throw std::runtime_error("unknown state " + state);
  take(table.states[state]);
  if (e.spec.contains("vars")) take(e.spec["vars"]);
  vars["w"] = textOf(e.width);
  vars["h"] = textOf(e.height);
  if (e.spec.contains("text")) vars["text"] = textOf(e.spec["text"]);
  if (e.spec.contains("icon")) {
    const fs::path icon = table.sourceDir / "icons" / (e.spec["icon"].get<std::string>() + ".svg");
    vars["icon"] = innerOfSvg(readText(icon), icon);
  }
  // Fill until nothing is left: an icon may use the state's colours too.
  for (int pass = 0; pass < 4; ++pass) {
    std::string out;
    bool any = false;
    std::size_t at = 0;
    while (true) {
      const std::size_t open = svg.find("{{", at);
      if (open == std::string::npos) break;
      const std::size_t close = svg.find("}}", open);
      if (close == std::string::npos) throw std::runtime_error(frame + ": unclosed {{");
      const std::string name = svg.substr(open + 2, close - open - 2);
      auto it = vars.find(name);
      // A slot with no value is an error rather than an empty string, so a misspelt name in a
      // frame stops that entry.
      if (it == vars.end()) throw std::runtime_error(frame + ".svg: nothing fills {{" + name + "}}");
      out += svg.substr(at, open - at);
      out += it->second;
      at = close + 2;
      any = true;
    }
    out += svg.substr(at);
    svg.swap(out);
    if (!any) break;
  }
  return svg;
}

// With `under`, the drawing goes onto a surface made from that image, so a frame lies over a
// photo. Otherwise it goes onto a transparent width x height surface. The viewport spans the full
// pixel size, so the document is fitted to it. Any failure returns null and, if `error` is given,
// its message.
kit::ImagePtr renderSvg(const std::string& svg, int width, int height, double scale, const kit::ImagePtr& under,
                        std::string* error) {
  GError* gerr = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerr);
  if (!handle) {
    if (error) *error = gerr ? gerr->message : "unreadable SVG";
    if (gerr) g_error_free(gerr);
    return nullptr;
  }
  cairo_surface_t* s = under ? toSurface(*under) : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  RsvgRectangle viewport{0, 0, double(width), double(height)};
  const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &gerr);
  cairo_destroy(cr);
  g_object_unref(handle);
  kit::ImagePtr out;
  if (ok)
    out = fromSurface(s, scale);
  else if (error)
    *error = gerr ? gerr->message : "render failed";
  if (gerr) g_error_free(gerr);
  cairo_surface_destroy(s);
  return out;
}

// Called with photos false or true to handle only that kind of entry. Returns how many entries
// failed, each reported on stderr. One entry's exception is caught, so the rest still render. A
// missing sample portrait returns 1 before any photo is drawn.
int renderEntries(const ArtTable& table, const fs::path& resourceDir, bool photos) {
  int failed = 0;
  kit::ImagePtr sample;
  if (photos) {
    sample = kit::Image::decodeFile(resourceDir / "astronaut.png");
    if (!sample) {
      std::fprintf(stderr, "artgen: the sample portrait astronaut.png is missing\n");
      return 1;
    }
  }
  for (const ArtEntry& e : table.entries) {
    if (e.photo != photos) continue;
    // Pixel size is points times scale, rounded: 44 pt at scale 2 is 88 px; 10.3 pt at scale 3 is
    // 31 px.
    const int w = int(std::lround(e.width * e.scale)), h = int(std::lround(e.height * e.scale));
    std::string error;
    try {
      kit::ImagePtr picture;
      if (photos) {
        const json& p = e.spec["photo"];
        // Defaults: focus at the centre, zoom 1, no look (the crop is used unchanged), strength 1.
        const json focus = p.value("focus", json::array({0.5, 0.5}));
        kit::ImagePtr crop =
            focusCrop(sample, focus[0].get<double>(), focus[1].get<double>(), p.value("zoom", 1.0), w, h);
        const std::string look = p.value("look", "");
        picture = look.empty() ? crop : looksheet::renderLook(look, crop, p.value("strength", 1.0), &error);
        // Without a frame the picture only gets the entry's scale, so its point size matches the
        // table.
        if (picture && e.spec.contains("frame"))
          picture = renderSvg(expandSvg(table, e), w, h, e.scale, picture, &error);
        else if (picture)
          picture = picture->withScale(e.scale, kit::ImageOrientation::Up);
      } else {
        const std::string svg = expandSvg(table, e);
        if (e.spec.contains("svgfile")) {
          // The filled-in drawing itself, for users that take vector pictures (the desktop icon).
          const fs::path out = resourceDir / fs::u8path(e.spec["svgfile"].get<std::string>());
          fs::create_directories(out.parent_path());
          std::ofstream(out, std::ios::binary) << svg;
        }
        // JPEG has no alpha: a JPEG drawing is laid on white.
        const kit::ImagePtr paper = e.jpeg ? kit::Image::filled(w, h, 255, 255, 255, 255, e.scale) : nullptr;
        picture = renderSvg(svg, w, h, e.scale, paper, &error);
      }
      if (!picture) {
        std::fprintf(stderr, "artgen: %s: %s\n", e.key.c_str(), error.c_str());
        ++failed;
      } else if (!writeOut(picture, e, resourceDir)) {
        std::fprintf(stderr, "artgen: %s: cannot write %s\n", e.key.c_str(), e.file.c_str());
        ++failed;
      }
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "artgen: %s: %s\n", e.key.c_str(), ex.what());
      ++failed;
    }
  }
  return failed;
}

// Eight columns of 200 px cells, each a 130 px box over a 36 px label, 10 px apart. Example: 17
// entries give 3 rows, so a 1690x538 sheet; no entries leave a 1690x10 white strip.
bool writeSheet(const ArtTable& table, const fs::path& resourceDir, const fs::path& out) {
  const int cellW = 200, boxH = 130, labelH = 36, gap = 10, columns = 8;
  const int rows = int((table.entries.size() + columns - 1) / columns);
  const int W = gap + columns * (cellW + gap), H = gap + rows * (boxH + labelH + gap);
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 9");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, cellW * PANGO_SCALE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const ArtEntry& e = table.entries[i];
    const double x = gap + double(i % columns) * (cellW + gap);
    const std::size_t row = i / columns;
    const double y = gap + double(row) * (boxH + labelH + gap);
    // The backdrop the picture is shown on in the application (the theme grey by default).
    std::string bg = "#eeeeee";
    // The entry's own "sheet" colour comes first, then its state's, else the grey. The colour is
    // read as hex after its first character, so it takes the "#rrggbb" form; a value with no hex
    // digits there makes stoul throw.
    if (e.spec.contains("sheet"))
      bg = e.spec["sheet"].get<std::string>();
    else if (table.states.contains(e.spec.value("state", "normal")) &&
             table.states[e.spec.value("state", "normal")].contains("sheet"))
      bg = table.states[e.spec.value("state", "normal")]["sheet"].get<std::string>();
    unsigned rgb = std::stoul(bg.substr(1), nullptr, 16);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
    cairo_rectangle(cr, x, y, cellW, boxH);
    cairo_fill(cr);
    // Reads the written file back at the entry's scale, so the label shows the point size the
    // application will see.
    kit::ImagePtr img = kit::Image::decodeFile(resourceDir / fs::u8path(e.file), e.scale);
    std::string label = e.key;
    if (img) {
      cairo_surface_t* s = toSurface(*img);
      // Only shrinks, keeping 4 px clear on each side, then centres in the box. Example: 400x100
      // px gives min(1, 0.48, 1.22) = 0.48, drawn at 192x48.
      const double fit = std::min({1.0, (cellW - 8.0) / img->width(), (boxH - 8.0) / img->height()});
      cairo_save(cr);
      cairo_translate(cr, x + (cellW - img->width() * fit) / 2, y + (boxH - img->height() * fit) / 2);
      cairo_scale(cr, fit, fit);
      cairo_set_source_surface(cr, s, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(s);
      char size[64];
      std::snprintf(size, sizeof size, "\n%g x %g pt", img->pointWidth(), img->pointHeight());
      label += size;
    } else {
      cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
      cairo_rectangle(cr, x + 4, y + 4, cellW - 8, boxH - 8);
      cairo_stroke(cr);
      label += "\nMISSING";
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    pango_layout_set_text(layout, label.c_str(), -1);
    cairo_move_to(cr, x, y + boxH + 2);
    pango_cairo_show_layout(cr, layout);
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  // Returns whether Cairo wrote the PNG; the surfaces and layout are freed whatever the result.
  const bool ok = cairo_surface_write_to_png(sheet, out.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(sheet);
  return ok;
}

}  // namespace artgen
