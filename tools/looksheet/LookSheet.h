// Renders pictures through the registered looks: one picture per look, a labelled contact
// sheet, and the catalogue's filter icons.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/Image.h"

namespace looksheet {

// Class name -> "intensity" of its first entry in a FilterGroup.json (number or numeric text).
// Empty when the file is missing or unreadable.
std::map<std::string, double> catalogueIntensities(const std::filesystem::path& catalogue);

// Every registered look class, sorted; the chain stages and the two pass-throughs are left out.
std::vector<std::string> lookClassNames();

// `picture` through a new filter of class `className` at `strength`; nullptr (and a reason in
// `error`) when the class is unknown, its creation fails or nothing comes back.
kit::ImagePtr renderLook(const std::string& className, const kit::ImagePtr& picture, double strength,
                         std::string* error);

// `picture` scaled to cover width x height and cropped around its centre.
kit::ImagePtr coverCrop(const kit::ImagePtr& picture, int width, int height);

struct SheetEntry {
  std::string label;
  kit::ImagePtr picture;  // nullptr: drawn as a failed cell
};
// A grid of the pictures, each scaled to `cellWidth`, with its label beneath. False on failure.
bool writeContactSheet(const std::vector<SheetEntry>& entries, int cellWidth, const std::filesystem::path& path);

// Sheet mode: every look at `strength` (< 0: the catalogue's intensity, else 1.0). Writes
// <ClassName>.png and sheet.png into `outDir`. Returns the number of looks that failed.
// `only`, when not empty, limits the sheet to those classes.
int renderSheet(const kit::ImagePtr& input, const std::filesystem::path& outDir, double strength,
                const std::filesystem::path& catalogue, const std::vector<std::string>& only = {});

// Icon mode: for each filter of the catalogue in `resourceDir`, the sample portrait through its
// look at its intensity, written over its "icon" file at that file's size. Classes that are not
// registered, and looks that fail, keep their icon. Returns the number of looks that failed.
int renderIcons(const std::filesystem::path& resourceDir, const std::string& sampleName);

}  // namespace looksheet
