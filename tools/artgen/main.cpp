// zorvi-artgen draw TABLE RESOURCEDIR    the drawn pictures of the art table
// zorvi-artgen photos TABLE RESOURCEDIR  the photographs (sample portrait through the looks)
// zorvi-artgen sheet TABLE RESOURCEDIR OUT.png   a contact sheet of every key as built
// Exits non-zero when an entry fails, so a broken drawing stops the build.
#include <cstdio>
#include <cstring>
#include <exception>

#include "ArtGen.h"
#include "kit/Bundle.h"

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[1], "sheet") == 0) != (argc == 5)) {
    std::fprintf(stderr,
                 "usage: zorvi-artgen draw|photos TABLE RESOURCEDIR\n"
                 "       zorvi-artgen sheet TABLE RESOURCEDIR OUT.png\n");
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
