// The interface artwork: a table of picture keys (the names the screens load) and the sources
// each key is drawn from, rendered into the resource folder at the screen scale.
//
// The table (Resources/ui/art.json) holds "states" (named sets of template variables) and
// "images", one entry per key:
//   {"key": K, "size": [w, h], "frame": F, "icon": I, "state": S, "text": T, "vars": {...}}
// draws frames/F.svg with its {{name}} variables filled from the state, "vars", "text",
// {{w}}/{{h}} (the size in points) and {{icon}} (the inner drawing of icons/I.svg);
//   {"key": K, "size": [w, h], "photo": {"look": C, "strength": s, "focus": [x, y],
//    "zoom": z}, "frame": F, ...}
// is the sample portrait through the look C, with the frame drawn over it when one is given.
// Output: K@2x.png, or for a key ending in ".jpg" the stem plus "@2x.jpg" (JPEG); "file" and
// "scale" in an entry give another file name and scale; "svgfile" also writes the filled-in
// SVG. Everything runs on the calling thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/Image.h"

namespace artgen {

// The implicit moves are noexcept; clang-tidy 14 reads a throw into nlohmann::json's.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ArtEntry {
  std::string key;
  double width = 0, height = 0;  // points
  double scale = 2;
  std::string file;  // output file name inside the resource folder
  bool jpeg = false;
  bool photo = false;
  nlohmann::json spec;  // the entry as written in the table
};

// NOLINTNEXTLINE(bugprone-exception-escape): as ArtEntry
struct ArtTable {
  std::filesystem::path sourceDir;  // the folder of the table: frames/ and icons/ live there
  nlohmann::json states;
  std::vector<ArtEntry> entries;
};

// The whole of a file; throws std::runtime_error naming it when it cannot be read.
std::string readText(const std::filesystem::path& path);

// Reads the table; throws std::runtime_error naming the entry on a malformed one, a duplicate
// key or an output file name that would leave the resource folder.
ArtTable loadTable(const std::filesystem::path& tablePath);

// The output file name that the view layer's imageNamed finds first for `key`.
std::string fileForKey(const std::string& key, double scale);

// The SVG text of a drawn (not photo) entry with every variable filled; throws on a missing
// frame or icon or on a variable that nothing fills.
std::string expandSvg(const ArtTable& table, const ArtEntry& entry);

// Draws SVG text at `width` x `height` pixels; nullptr with a reason when librsvg refuses it.
kit::ImagePtr renderSvg(const std::string& svg, int width, int height, double scale, const kit::ImagePtr& under,
                        std::string* error);

// Renders the drawn entries (photos == false) or the photo entries (photos == true) into
// `resourceDir`. Returns the number of entries that failed (each reported on stderr).
int renderEntries(const ArtTable& table, const std::filesystem::path& resourceDir, bool photos);

// A contact sheet of every entry as built in `resourceDir`, each with its key and size.
bool writeSheet(const ArtTable& table, const std::filesystem::path& resourceDir, const std::filesystem::path& out);

}  // namespace artgen
