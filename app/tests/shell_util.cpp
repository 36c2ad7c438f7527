/*
 * Makes test pictures, measures them, and answers questions about the registry; each registry
 * query opens its key for reading and closes it again, so the answer is current.
 */
#include "app/tests/shell_util.h"

#include "app/application.h"
#include "app/desktop/registry_text.h"
#include "app/pictures/picture_output.h"
#include "imaging/image.h"

// Only red follows `shade`, so pictures of one size can still differ in content.
bool WriteTestPicture(const std::wstring& path, int w, int h, unsigned char shade) {
  CImage image;
  if (!image.Create(w, h, 24, 0)) return false;
  RgbaColor color;
  color.red = shade;
  color.green = 0x40;
  color.blue = 0xC0;
  image.Fill(color);
  return WritePictureFile(&image, path.c_str());
}

// Gives 0 by 0 when the picture cannot be read.
SIZE PictureSize(const std::wstring& path) {
  SIZE size = {0, 0};
  if (CImage* info = theApp.ReadImageInfo(path.c_str())) {
    size = {info->fullWidth, info->fullHeight};
    info->Release();
  }
  return size;
}

// A missing key and an unreadable value both give "<missing>", which keeps them apart from an
// empty text.
std::wstring RegText(HKEY root, const std::wstring& key, const wchar_t* name) {
  HKEY k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return L"<missing>";
  std::wstring text;
  bool ok = ReadRegString(k, name, &text);
  RegCloseKey(k);
  return ok ? text : L"<missing>";
}

bool RegKeyExists(HKEY root, const std::wstring& key) {
  HKEY k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// -1 means the key did not open; 0 is a key without values.
int RegValueCount(HKEY root, const std::wstring& key) {
  HKEY k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
  DWORD values = 0;
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(k);
  return int(values);
}
