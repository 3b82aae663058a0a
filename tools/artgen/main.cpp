// zorvi-artgen draw TABLE RESOURCEDIR    the drawn pictures of the art table
// zorvi-artgen photos TABLE RESOURCEDIR  the photographs (sample portrait through the looks)
// zorvi-artgen sheet TABLE RESOURCEDIR OUT.png   a contact sheet of every key as built
// zorvi-artgen fonts FONTSDIR OUTDIR      each glyph folder FONTSDIR/NAME as OUTDIR/NAME.ttf
// Exits non-zero when an entry fails, so a broken drawing stops the build.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "ArtGen.h"
#include "FontGen.h"
#include "kit/Bundle.h"

namespace {

int writeFonts(const std::filesystem::path& fontsDir, const std::filesystem::path& outDir) {
  for (const auto& e : std::filesystem::directory_iterator(fontsDir))
    if (e.is_directory()) artgen::writeIconFont(e.path(), outDir / (e.path().filename().string() + ".ttf"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "fonts") == 0) {
    try {
      return writeFonts(argv[2], argv[3]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "artgen: %s\n", e.what());
      return 1;
    }
  }
  if (argc < 4 || (std::strcmp(argv[1], "sheet") == 0) != (argc == 5)) {
    std::fprintf(stderr,
                 "usage: zorvi-artgen draw|photos TABLE RESOURCEDIR\n"
                 "       zorvi-artgen sheet TABLE RESOURCEDIR OUT.png\n"
                 "       zorvi-artgen fonts FONTSDIR OUTDIR\n");
    return 2;
  }
  try {
    const artgen::ArtTable table = artgen::loadTable(argv[2]);
    const std::string mode = argv[1];
    if (mode == "sheet") return artgen::writeSheet(table, argv[3], argv[4]) ? 0 : 1;
    if (mode == "photos") kit::Bundle::setResourceDirForTesting(argv[3]);
    if (mode != "draw" && mode != "photos") return 2;
    const int failed = artgen::renderEntries(table, argv[3], mode == "photos");
    if (failed) std::fprintf(stderr, "artgen: %d picture(s) failed\n", failed);
    return failed ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "artgen: %s\n", e.what());
    return 1;
  }
}
