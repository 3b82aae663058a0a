// zorvi-looksheet [--strength S] [--only Class1,Class2...] INPUT OUTDIR
//   INPUT through every registered look: OUTDIR/<ClassName>.png and a contact sheet
//   OUTDIR/sheet.png. Strength S, or else each look's catalogue intensity (1.0 when absent).
// zorvi-looksheet --icons [RESOURCEDIR]
//   Redraws the catalogue's filter icons from the sample portrait through their looks.
// The sheet exits non-zero when a look fails to build or render; icons that fail keep their
// placeholder (reported, exit 0).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LookSheet.h"
#include "kit/Bundle.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zorvi-looksheet [--strength S] [--only Class1,Class2...] INPUT OUTDIR\n"
               "       zorvi-looksheet --icons [RESOURCEDIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double strength = -1;
  bool icons = false;
  std::vector<std::string> args, only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--strength")) {
      if (i + 1 >= argc) return usage();
      char* end = nullptr;
      strength = std::strtod(argv[++i], &end);
      if (!end || *end) return usage();
    } else if (!std::strcmp(argv[i], "--only")) {
      if (i + 1 >= argc) return usage();
      std::string list = argv[++i];
      for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) only.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (!std::strcmp(argv[i], "--icons")) {
      icons = true;
    } else if (argv[i][0] == '-' && argv[i][1]) {
      return usage();
    } else {
      args.push_back(argv[i]);
    }
  }
  if (icons) {
    if (args.size() > 1) return usage();
    if (args.size() == 1) kit::Bundle::setResourceDirForTesting(args[0]);
    // A look that fails keeps its placeholder icon and is reported; the build goes on, since
    // the look tests and the sheet are where a failing look is caught.
    const int failed = looksheet::renderIcons(kit::Bundle::resourceDir(), "astronaut.png");
    if (failed) std::fprintf(stderr, "looksheet: %d icon(s) kept their placeholder\n", failed);
    return 0;
  }
  if (args.size() != 2) return usage();
  kit::ImagePtr input = kit::Image::decodeFile(args[0]);
  if (!input) {
    std::fprintf(stderr, "looksheet: cannot read %s\n", args[0].c_str());
    return 1;
  }
  const int failed =
      looksheet::renderSheet(input, args[1], strength, kit::Bundle::resourceDir() / "FilterGroup.json", only);
  if (failed) std::fprintf(stderr, "looksheet: %d look(s) failed\n", failed);
  return failed ? 1 : 0;
}
