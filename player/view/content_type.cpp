/*
 * Finds a type by the lower-cased extension first, then reads the start of the file, where a
 * RealAudio or Flash signature overrides what the extension said.
 */
#include "content_type.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <cwctype>

namespace {

struct TypeOfExtension {
  const wchar_t* extension;
  const wchar_t* type;
};

const TypeOfExtension kByExtension[] = {
    {L".asx", L"video/x-ms-asf"},
    {L".pls", L"audio/x-scpls"},
    {L".m3u", L"audio/x-mpegurl"},
    {L".qtl", L"application/x-quicktimeplayer"},
    {L".wqkpl", L"application/x-wqk-playlist"},
};

// The bytes looked at: enough for any signature the player knows.
constexpr size_t kHeadBytes = 10240;

}  // namespace

std::wstring ContentTypeOfFile(std::wstring path) {
  std::wstring type;
  if (path.empty()) return type;
  std::wstring extension = PathFindExtensionW(path.c_str());
  // The table is in lower case and compared exactly, so ".M3U" has to become ".m3u" to match.
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  for (const TypeOfExtension& t : kByExtension) {
    if (extension == t.extension) type = t.type;
  }

  unsigned char head[kHeadBytes];
  size_t count = 0;
  // If the file does not open, count stays 0 and the uninitialised buffer is not looked at.
  if (FILE* file = _wfopen(path.c_str(), L"rb")) {
    count = fread(head, 1, sizeof(head), file);
    fclose(file);
  }
  if (count >= 4) {
    if (head[0] == '.' && head[1] == 'r' && head[2] == 'a') return L"audio/x-pn-realaudio";
    if (head[0] == 'F' && head[1] == 'W' && head[2] == 'S') return L"application/x-shockwave-flash";
  }
  return type;
}
