/*
 * Starts `import` through CreateProcessW, lets it write the rectangle as raw RGB bytes to a file
 * under /tmp, then reads that file back through the Z: drive and packs each three bytes into one
 * number. The process handle alone doesn't show that the picture is complete, so the file's size
 * decides. An empty rectangle returns an empty vector before anything is started, and a short read
 * also leaves the result empty.
 */
#include "support/x_screen.h"

#include <cstdio>
#include <cwchar>

namespace qmtest {

std::vector<uint32_t> XScreenPixels(const RECT& area) {
  const long width = area.right - area.left, height = area.bottom - area.top;
  std::vector<uint32_t> pixels;
  if (width <= 0 || height <= 0) return pixels;
  static int serial = 0;
  char unixPath[MAX_PATH];
  // The process id and the counter keep the names of parallel test processes and of repeated calls
  // apart.
  snprintf(unixPath, sizeof unixPath, "/tmp/qm-x-screen-%lu-%d.rgb", GetCurrentProcessId(), ++serial);
  wchar_t command[512];
  swprintf(command, 512, L"import -window root -crop %ldx%ld+%ld+%ld -depth 8 rgb:%hs", width, height, area.left,
           area.top, unixPath);
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\usr\\bin\\import", command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    fprintf(stderr, "XScreenPixels: ImageMagick's import could not be started (%lu)\n", GetLastError());
    return pixels;
  }
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  wchar_t path[MAX_PATH];
  swprintf(path, MAX_PATH, L"Z:%hs", unixPath);
  // Turns the Unix path into the Windows form of the same file: /tmp/a.rgb becomes Z:\tmp\a.rgb.
  for (wchar_t* c = path; *c; ++c)
    if (*c == L'/') *c = L'\\';
  // The handle of a Linux program may be signalled before the program has
  // finished: wait for the whole file (ImageMagick writes it at the end).
  const size_t bytes = size_t(width) * size_t(height) * 3;
  HANDLE file = INVALID_HANDLE_VALUE;
  // The file is opened only once it has exactly the expected size. With 50 ms between looks, 300
  // tries wait about 15 seconds. Delete-on-close makes CloseHandle remove the file, whether or not
  // the read worked.
  for (int tries = 0; tries < 300 && file == INVALID_HANDLE_VALUE; ++tries) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path, GetFileExInfoStandard, &data) && data.nFileSizeLow == bytes)
      file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    else
      Sleep(50);
  }
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "XScreenPixels: ImageMagick's import wrote no %ls\n", path);
    return pixels;
  }
  std::vector<uint8_t> rgb(bytes);
  DWORD read = 0;
  if (ReadFile(file, rgb.data(), DWORD(rgb.size()), &read, nullptr) && read == rgb.size()) {
    pixels.resize(size_t(width) * size_t(height));
    // The bytes FF 80 00 become 0x00FF8000.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
  }
  CloseHandle(file);
  return pixels;
}

}  // namespace qmtest
