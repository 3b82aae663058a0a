#include <cstdio>
#include <cstring>

#include "kit/Version.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zorvi %s\n", kit::versionString());
      return 0;
    }
  }
  return 0;
}
