// Another program putting a picture on the clipboard, for the paste tests:
// reads the bitmap file named by its argument and leaves its packed bitmap
// (the file without its 14-byte file header) on the clipboard as CF_DIB.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  FILE* in = _wfopen(argv[1], L"rb");
  if (!in) return 3;
  std::vector<unsigned char> file;
  unsigned char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, in)) > 0;) file.insert(file.end(), chunk, chunk + n);
  fclose(in);
  if (file.size() <= sizeof(BITMAPFILEHEADER)) return 4;
  size_t size = file.size() - sizeof(BITMAPFILEHEADER);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return 5;
  memcpy(GlobalLock(block), file.data() + sizeof(BITMAPFILEHEADER), size);
  GlobalUnlock(block);
  if (!OpenClipboard(nullptr)) return 6;
  EmptyClipboard();
  bool put = SetClipboardData(CF_DIB, block) != nullptr;
  CloseClipboard();
  return put ? 0 : 7;
}
