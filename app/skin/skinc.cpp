// skinc FOLDER [OUTPUT]: the skin compiler as a build tool. Compiles
// FOLDER\skin.xml into OUTPUT (FOLDER\skin.dat without it) with the same code
// as the program's "/skin.dat" switch, but reports failure in its exit code
// so that the build stops.
#include <cstdio>

#include "app/skin/skin_compiler.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: skinc FOLDER [OUTPUT]\n");
    return 2;
  }
  if (!BuildSkinDatabase(argv[1], argc == 3 ? argv[2] : nullptr)) {
    std::fprintf(stderr, "skinc: cannot compile %ls\\skin.xml\n", argv[1]);
    return 1;
  }
  return 0;
}
