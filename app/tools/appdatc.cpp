// appdatc FOLDER OUTPUT: the settings compiler as a build tool. Compiles
// FOLDER\setting.xml into OUTPUT with the same code as the program's
// "/app.dat" switch, but reports failure in its exit code so the build stops.
#include <cstdio>

#include "app/application.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: appdatc FOLDER OUTPUT\n");
    return 2;
  }
  if (!CApplication::BuildSettingsDatabase(argv[1], argv[2])) {
    std::fprintf(stderr, "appdatc: cannot compile %ls\\setting.xml\n", argv[1]);
    return 1;
  }
  return 0;
}
