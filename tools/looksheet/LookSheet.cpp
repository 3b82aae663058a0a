/*
 * Renders pictures through the registered looks for the tool's two modes, reading the catalogue
 * JSON leniently and skipping malformed entries. Sheet mode runs catalogueIntensities, then
 * renderLook and a PNG write for each class, and ends with writeContactSheet. Icon mode walks the
 * catalogue itself, cover-crops the sample once per icon size, runs each look on that crop and
 * writes the result over the icon file. Cairo work goes through toSurface and fromSurface, and
 * each function destroys the surfaces and contexts it creates before returning.
 */
#include "LookSheet.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "CairoPicture.h"
#include "base/ZRAdjustableFilter.h"
#include "base/ZRLookRegistry.h"
#include "kit/GPU.h"

namespace looksheet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Registered classes that are not looks a user picks.
const std::set<std::string> kNotLooks = {"ZelmoBrightnessFilter", "ZelmoBlurFilter", "ZelmoVignetteFilter",
                                         "ZelmoOriginFilter", "ZROriginalFilter"};

// Empty when the file cannot be opened or does not parse; with exceptions off, a parse error
// yields a discarded value instead of throwing.
std::optional<json> readJson(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  json j = json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// A string counts when strtod consumes at least one character, so "0.7x" gives 0.7 while "x" and
// "" give nothing.
std::optional<double> numberOf(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str()) return d;
  }
  return std::nullopt;
}

// Draws one centred line, cut with an ellipsis at `width`, in the context's current source colour,
// so the caller sets the colour first.
void drawLabel(cairo_t* cr, const std::string& text, double x, double y, double width) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 11");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, int(width * PANGO_SCALE));
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_text(layout, text.c_str(), -1);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

}  // namespace

// Only the first entry of a class is kept. The value is rounded through float, the same rounding
// renderIcons uses, so both modes give a look the same strength (0.7 becomes 0.699999988...).
std::map<std::string, double> catalogueIntensities(const fs::path& catalogue) {
  std::map<std::string, double> out;
  auto j = readJson(catalogue);
  if (!j || !j->is_array()) return out;
  for (const json& pack : *j) {
    if (!pack.is_object() || !pack.contains("filters") || !pack["filters"].is_array()) continue;
    for (const json& f : pack["filters"]) {
      if (!f.is_object() || !f.contains("class") || !f["class"].is_string()) continue;
      const std::string cls = f["class"].get<std::string>();
      if (out.count(cls) || !f.contains("intensity")) continue;
      if (auto v = numberOf(f["intensity"])) out[cls] = double(float(*v));
    }
  }
  return out;
}

// Keeps the registry's order and drops only the classes in kNotLooks.
std::vector<std::string> lookClassNames() {
  std::vector<std::string> names;
  for (const std::string& n : ZRLookRegistry::classNames())
    if (!kNotLooks.count(n)) names.push_back(n);
  return names;
}

// `strength` reaches the filter only when it is a ZRAdjustableFilter; other looks run at their own
// setting.
kit::ImagePtr renderLook(const std::string& className, const kit::ImagePtr& picture, double strength,
                         std::string* error) {
  auto fail = [&](const std::string& why) -> kit::ImagePtr {
    if (error) *error = why;
    return nullptr;
  };
  if (!picture) return fail("no picture");
  if (!ZRLookRegistry::isRegistered(className)) return fail("not a registered look");
  kit::GPUFilterPtr filter = ZRLookRegistry::create(className);
  if (!filter) return fail("creation failed");
  if (auto* adjustable = dynamic_cast<ZRAdjustableFilter*>(filter.get())) adjustable->setIntensity_insta(strength);
  auto source = kit::GPUPicture::create(picture);
  if (!source) return fail("upload failed");
  // The pipeline joins source and filter and stays in scope through the processing call below.
  kit::GPUFilterPipeline chain({filter}, source, nullptr);
  kit::ImagePtr out = source->processImageUpToFilter(filter);
  if (!out) return fail("no frame came back");
  return out;
}

// The larger of the two ratios makes the picture cover both sides. For example, 400x300 into
// 110x160 gives scale max(0.275, 0.533) = 0.533 and a 213.3x160 picture, shifted by (110 - 213.3)
// / 2 = -51.7, so about 52 pixels are cut from each side.
kit::ImagePtr coverCrop(const kit::ImagePtr& picture, int width, int height) {
  if (!picture || width <= 0 || height <= 0) return nullptr;
  cairo_surface_t* src = toSurface(*picture);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(dst);
  const double scale = std::max(double(width) / picture->width(), double(height) / picture->height());
  cairo_translate(cr, (width - picture->width() * scale) / 2, (height - picture->height() * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, src, 0, 0);
  // Smooth filtering for the scaling, which is usually a downscale.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  kit::ImagePtr out = fromSurface(dst);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  return out;
}

// Every cell takes the aspect of the first entry that has a picture, or 1.0 when none has. For
// example, 10 entries at cellWidth 220 with a 4:3 landscape picture give cellHeight 165, 8 columns
// and 2 rows, on a sheet of 8 + 8 * 228 = 1832 by 8 + 2 * (165 + 24 + 8) = 402.
bool writeContactSheet(const std::vector<SheetEntry>& entries, int cellWidth, const fs::path& path) {
  if (entries.empty() || cellWidth <= 0) return false;
  double aspect = 1.0;
  for (const SheetEntry& e : entries)
    if (e.picture) {
      aspect = double(e.picture->height()) / e.picture->width();
      break;
    }
  const int cellHeight = int(std::lround(cellWidth * aspect));
  const int labelHeight = 24, gap = 8;
  const int columns = std::min<int>(8, int(entries.size()));
  const int rows = int((entries.size() + std::size_t(columns) - 1) / std::size_t(columns));
  const int width = gap + columns * (cellWidth + gap);
  const int height = gap + rows * (cellHeight + labelHeight + gap);
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.13, 0.13, 0.14);
  cairo_paint(cr);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Fills row by row: entry 9 lands in column 1 of row 1.
    const int x = gap + int(i % std::size_t(columns)) * (cellWidth + gap);
    const int y = gap + int(i / std::size_t(columns)) * (cellHeight + labelHeight + gap);
    const SheetEntry& e = entries[i];
    if (e.picture) {
      kit::ImagePtr cell = coverCrop(e.picture, cellWidth, cellHeight);
      cairo_surface_t* s = toSurface(*cell);
      cairo_set_source_surface(cr, s, x, y);
      cairo_paint(cr);
      cairo_surface_destroy(s);
    } else {
      // An entry with no picture becomes a dark red block, so a failed look still holds its place
      // and label.
      cairo_set_source_rgb(cr, 0.5, 0.1, 0.1);
      cairo_rectangle(cr, x, y, cellWidth, cellHeight);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
    drawLabel(cr, e.label, x, y + cellHeight + 3, cellWidth);
  }
  cairo_destroy(cr);
  kit::ImagePtr img = fromSurface(sheet);
  cairo_surface_destroy(sheet);
  return img && img->writePNG(path);
}

// Directory creation errors are ignored here and surface later as failed writes. The input picture
// is the first cell of the sheet.
int renderSheet(const kit::ImagePtr& input, const fs::path& outDir, double strength, const fs::path& catalogue,
                const std::vector<std::string>& only) {
  std::error_code ec;
  fs::create_directories(outDir, ec);
  const auto intensities = catalogueIntensities(catalogue);
  std::vector<SheetEntry> entries{{"Input", input}};
  int failed = 0;
  for (const std::string& cls : only.empty() ? lookClassNames() : only) {
    double s = strength;
    // A negative strength selects the catalogue intensity for this class, or 1.0 when the class
    // has none.
    if (s < 0) {
      auto it = intensities.find(cls);
      s = it != intensities.end() ? it->second : 1.0;
    }
    std::string error;
    kit::ImagePtr out = renderLook(cls, input, s, &error);
    char label[160];
    // snprintf cuts the label to 159 characters.
    std::snprintf(label, sizeof label, "%s %.2f", cls.c_str(), s);
    if (!out || !out->writePNG(outDir / (cls + ".png"))) {
      std::fprintf(stderr, "looksheet: %s: %s\n", cls.c_str(), out ? "could not write" : error.c_str());
      ++failed;
    }
    // Failed looks are added too, with a null picture, so they show on the sheet.
    entries.push_back({label, out});
  }
  // A contact sheet that cannot be written counts as one more failure.
  if (!writeContactSheet(entries, 220, outDir / "sheet.png")) {
    std::fprintf(stderr, "looksheet: could not write the contact sheet\n");
    ++failed;
  }
  return failed;
}

// Returns 1 when the catalogue or sample cannot be read; otherwise returns the number of rejected
// icon paths, failed looks and failed writes.
int renderIcons(const fs::path& resourceDir, const std::string& sampleName) {
  auto catalogue = readJson(resourceDir / "FilterGroup.json");
  if (!catalogue || !catalogue->is_array()) {
    std::fprintf(stderr, "looksheet: no readable FilterGroup.json in %s\n", resourceDir.c_str());
    return 1;
  }
  kit::ImagePtr sample = kit::Image::decodeFile(resourceDir / sampleName);
  if (!sample) {
    std::fprintf(stderr, "looksheet: sample portrait %s is missing\n", sampleName.c_str());
    return 1;
  }
  int failed = 0;
  std::map<std::pair<int, int>, kit::ImagePtr> crops;  // the sample cropped once per icon size
  for (const json& pack : *catalogue) {
    if (!pack.is_object() || !pack.contains("filters") || !pack["filters"].is_array()) continue;
    for (const json& f : pack["filters"]) {
      if (!f.is_object() || !f.value("icon", json()).is_string() || !f.value("class", json()).is_string()) continue;
      const std::string cls = f["class"].get<std::string>();
      const std::string icon = f["icon"].get<std::string>();
      // Only plain relative names inside the resource folder are written.
      const fs::path rel = fs::path(icon).lexically_normal();
      // After normalising, a path that is empty, absolute or starts with ".." is rejected.
      if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") {
        std::fprintf(stderr, "looksheet: icon path %s is outside the resource folder\n", icon.c_str());
        ++failed;
        continue;
      }
      const fs::path path = resourceDir / rel;
      // A new icon is 110x160; an existing icon that decodes keeps its size.
      int w = 110, h = 160;
      if (kit::ImagePtr old = kit::Image::decodeFile(path)) {
        w = old->width();
        h = old->height();
      }
      // The reference into the map means the crop is computed on the first request for a size, and
      // later icons of that size reuse it.
      kit::ImagePtr& crop = crops[{w, h}];
      if (!crop) crop = coverCrop(sample, w, h);
      kit::ImagePtr out;
      // The two pass-through classes get the plain crop.
      if (cls == "ZROriginalFilter" || cls == "ZelmoOriginFilter") {
        out = crop;
      } else if (!ZRLookRegistry::isRegistered(cls)) {
        // An unregistered class is reported but not counted as failed.
        std::fprintf(stderr, "looksheet: %s is not built yet; icon %s kept\n", cls.c_str(), icon.c_str());
        continue;
      } else {
        double s = 1.0;
        // Missing or non-numeric intensity means 1.0; otherwise the value is rounded through float
        // as in catalogueIntensities.
        if (f.contains("intensity"))
          if (auto v = numberOf(f["intensity"])) s = double(float(*v));
        std::string error;
        out = renderLook(cls, crop, s, &error);
        if (!out) {
          std::fprintf(stderr, "looksheet: %s: %s; icon %s kept\n", cls.c_str(), error.c_str(), icon.c_str());
          ++failed;
          continue;
        }
      }
      // This overload has no error code, so a failure throws std::filesystem::filesystem_error.
      fs::create_directories(path.parent_path());
      if (!out->writePNG(path)) {
        std::fprintf(stderr, "looksheet: could not write %s\n", path.c_str());
        ++failed;
      }
    }
  }
  return failed;
}

}  // namespace looksheet
