// The icons built into the program show the pictures of their own icon files.
// Each icon file's images become numbered icon resources; pictures of two
// files that share a number would make an icon show another one's picture.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/qmtest.h"

namespace {

struct IconSize {
  int width;
  int height;
};

// The sizes of the pictures an .ico file holds (a 0 in its directory is 256).
std::vector<IconSize> SizesInIconFile(const std::wstring& path) {
  const std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  std::vector<IconSize> sizes;
  if (bytes.size() < 6) return sizes;
  const int count = bytes[4] | (bytes[5] << 8);
  for (int i = 0; i < count && 6 + 16 * (i + 1) <= static_cast<int>(bytes.size()); ++i) {
    const unsigned char* entry = &bytes[6 + 16 * i];
    sizes.push_back({entry[0] ? entry[0] : 256, entry[1] ? entry[1] : 256});
  }
  return sizes;
}

// The pixels of `icon` drawn at its size over a background no icon uses.
std::vector<DWORD> Drawn(HICON icon, IconSize size) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size.width;
  info.bmiHeader.biHeight = -size.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<DWORD> pixels;
  if (bitmap) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    std::fill_n(static_cast<DWORD*>(bits), size.width * size.height, 0x00FF00FFu);
    DrawIconEx(dc, 0, 0, icon, size.width, size.height, 0, nullptr, DI_NORMAL);
    GdiFlush();
    pixels.assign(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + size.width * size.height);
    SelectObject(dc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  return pixels;
}

TEST(ProgramIcons, EachIconShowsItsOwnFilesPictures) {
  const std::wstring built = QM_APP_DIR;
  const std::wstring dialogs = std::wstring(QM_APP_SOURCE) + L"/../ui/dialogs/res/";
  const struct {
    int id;
    std::wstring file;
  } icons[] = {
      {9, built + L"/quillmarten.ico"},        // the program
      {378, built + L"/quillmarten.ico"},      // the program's tray
      {31, built + L"/picture.ico"},           // file types by kind
      {48, built + L"/raw.ico"},
      {23, built + L"/vector.ico"},
      {46, built + L"/video.ico"},
      {41, built + L"/audio.ico"},
      {28, built + L"/file.ico"},
      {264, built + L"/tag.ico"},              // tag folders in the tree
      {301, built + L"/search.ico"},           // search results in the tree
      {373, dialogs + L"camera.ico"},          // screen capture's camera
      {371, dialogs + L"camera_empty.ico"},    // the camera while dragged
  };
  HMODULE program = LoadLibraryExW((built + L"/Quillmarten.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, program) << GetLastError();
  for (const auto& icon : icons) {
    const std::vector<IconSize> sizes = SizesInIconFile(icon.file);
    ASSERT_FALSE(sizes.empty()) << qmtest::Narrow(icon.file);
    for (IconSize size : sizes) {
      const std::string what = std::to_string(icon.id) + " at " + std::to_string(size.width);
      HICON fromProgram = static_cast<HICON>(
          LoadImageW(program, MAKEINTRESOURCEW(icon.id), IMAGE_ICON, size.width, size.height, 0));
      HICON fromFile = static_cast<HICON>(
          LoadImageW(nullptr, icon.file.c_str(), IMAGE_ICON, size.width, size.height, LR_LOADFROMFILE));
      ASSERT_NE(nullptr, fromProgram) << what;
      ASSERT_NE(nullptr, fromFile) << what;
      EXPECT_TRUE(Drawn(fromProgram, size) == Drawn(fromFile, size)) << what;
      DestroyIcon(fromProgram);
      DestroyIcon(fromFile);
    }
  }
  FreeLibrary(program);
}

// The registry names a file type's icon as the program file and the icon's
// number in it, counted in the order of the program's icons: the program's
// own icon is number 0 and the type of id N number N - 9. Each number the
// shell resolves shows that type's icon, and the program file itself shows
// the program's icon.
TEST(ProgramIcons, EachFileTypesNumberResolvesToItsIcon) {
  const std::wstring exe = std::wstring(QM_APP_DIR) + L"/Quillmarten.exe";
  HMODULE program = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, program) << GetLastError();
  const IconSize kSizes[] = {{16, 16}, {32, 32}};  // the shell's small and large icons
  // An icon's pictures, small then large, as drawn.
  using Pictures = std::vector<std::vector<DWORD>>;
  auto drawnResource = [&](int id) {
    Pictures pictures;
    for (IconSize size : kSizes) {
      HICON icon =
          static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(id), IMAGE_ICON, size.width, size.height, 0));
      EXPECT_NE(nullptr, icon) << "icon resource " << id;
      pictures.push_back(icon ? Drawn(icon, size) : std::vector<DWORD>());
      if (icon) DestroyIcon(icon);
    }
    return pictures;
  };
  auto drawnNumber = [&](int number) {
    HICON small = nullptr, large = nullptr;
    // Asked apart: asked together, Wine gives a small icon that is not the
    // 16-pixel picture.
    ExtractIconExW(exe.c_str(), number, nullptr, &small, 1);
    ExtractIconExW(exe.c_str(), number, &large, nullptr, 1);
    EXPECT_TRUE(small && large) << "icon number " << number;
    Pictures pictures;
    pictures.push_back(small ? Drawn(small, kSizes[0]) : std::vector<DWORD>());
    pictures.push_back(large ? Drawn(large, kSizes[1]) : std::vector<DWORD>());
    if (small) DestroyIcon(small);
    if (large) DestroyIcon(large);
    return pictures;
  };
  const std::vector<DWORD> blank(16 * 16, 0x00FF00FFu);
  EXPECT_TRUE(drawnNumber(0) == drawnResource(9)) << "the program's own icon comes first";
  for (int id = 10; id <= 86; id++) {
    const Pictures icon = drawnResource(id);
    EXPECT_FALSE(icon[0] == blank) << id;
    EXPECT_TRUE(drawnNumber(id - 9) == icon) << id;
  }
  FreeLibrary(program);
}

}  // namespace
