// Loading and saving the user settings (the table in settings_table.h plus
// the values with rules of their own). Every default is applied before any
// value is read, also when the product key cannot be opened, so that a
// missing key gives the defaults rather than an all-zero record.
#include <shlobj.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "app/application.h"
#include "player/graph/player_settings.h"
#include "player/view/player_shared.h"
#include "app/items/file_kinds.h"
#include "player/view/frame_capture.h"

namespace {

// Each QM_DESC_ macro turns a row of the settings lists into one SettingDescriptor initialiser,
// filled by position: kind, registry name, member offset, default number, default text, low, high,
// saved. The closing comma lets the rows join into an array.
#define QM_DESC_SW(m, name, def, saved) \
  {SettingDescriptor::kSwitch, name, offsetof(AppSettings, m), (def) ? 1 : 0, nullptr, 0, 0, saved},
#define QM_DESC_NUM(m, name, def, saved) \
  {SettingDescriptor::kNumber, name, offsetof(AppSettings, m), def, nullptr, 0, 0, saved},
#define QM_DESC_CLAMP(m, name, def, lo, hi, saved) \
  {SettingDescriptor::kClamp, name, offsetof(AppSettings, m), def, nullptr, lo, hi, saved},
#define QM_DESC_RANGE(m, name, def, lo, hi, saved) \
  {SettingDescriptor::kRange, name, offsetof(AppSettings, m), def, nullptr, lo, hi, saved},
#define QM_DESC_CLR(m, name, def, saved) \
  {SettingDescriptor::kColor, name, offsetof(AppSettings, m), int32_t(def), nullptr, 0, 0, saved},
#define QM_DESC_MILLI(m, name, saved) \
  {SettingDescriptor::kMilli, name, offsetof(AppSettings, m), 0, nullptr, 0, 0, saved},
#define QM_DESC_TXT(m, name, def, saved) \
  {SettingDescriptor::kText, name, offsetof(AppSettings, m), 0, def, 0, 0, saved},

// The split follows ReadSettingValues, which reads these rows first, then the window rectangles
// and folders, then kAfterRects. The seven macros are passed by position, so their order must
// match the lists' parameters.
const SettingDescriptor kBeforeRects[] = {QM_SETTINGS_BEFORE_RECTS(
    QM_DESC_SW, QM_DESC_NUM, QM_DESC_CLAMP, QM_DESC_RANGE, QM_DESC_CLR, QM_DESC_MILLI, QM_DESC_TXT)};
const SettingDescriptor kAfterRects[] = {QM_SETTINGS_AFTER_RECTS(
    QM_DESC_SW, QM_DESC_NUM, QM_DESC_CLAMP, QM_DESC_RANGE, QM_DESC_CLR, QM_DESC_MILLI, QM_DESC_TXT)};

// Both parts as one table, for the saver and tests.
struct Table {
  SettingDescriptor rows[std::size(kBeforeRects) + std::size(kAfterRects)];
  Table() {
    size_t n = 0;
    for (const auto& d : kBeforeRects) rows[n++] = d;
    for (const auto& d : kAfterRects) rows[n++] = d;
  }
};
// Built on the first call and kept until the program ends, so the row pointer SettingsTable hands
// out stays valid.
const Table& AllSettings() {
  static const Table table;
  return table;
}

// T must be the member's real type, since the offset carries none: bool for a switch, int32_t for
// the three number kinds, COLORREF, double, or wchar_t for the first character of a text array.
template <class T>
T& Member(AppSettings& s, size_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(&s) + offset);
}

void ApplyDefault(AppSettings& s, const SettingDescriptor& d) {
  switch (d.kind) {
    case SettingDescriptor::kSwitch: Member<bool>(s, d.offset) = d.defaultNumber != 0; break;
    case SettingDescriptor::kNumber:
    case SettingDescriptor::kClamp:
    case SettingDescriptor::kRange: Member<int32_t>(s, d.offset) = d.defaultNumber; break;
    case SettingDescriptor::kColor: Member<COLORREF>(s, d.offset) = COLORREF(d.defaultNumber); break;
    case SettingDescriptor::kMilli: Member<double>(s, d.offset) = d.defaultNumber / 1000.0; break;
    case SettingDescriptor::kText: lstrcpynW(&Member<wchar_t>(s, d.offset), d.defaultText, kSettingTextMax); break;
  }
}

// Overwrites a member only with a usable value; a missing one, or one of the wrong registry type,
// leaves what ApplyDefault put there.
void ReadValue(HKEY key, AppSettings& s, const SettingDescriptor& d) {
  if (d.kind == SettingDescriptor::kText) {
    wchar_t text[kSettingTextMax];
    if (ReadRegText(key, d.name, text, kSettingTextMax)) lstrcpynW(&Member<wchar_t>(s, d.offset), text, kSettingTextMax);
    return;
  }
  uint32_t raw;
  if (!ReadRegDword(key, d.name, &raw)) return;
  int32_t v = int32_t(raw);
  switch (d.kind) {
    case SettingDescriptor::kSwitch: Member<bool>(s, d.offset) = raw == 1; break;
    case SettingDescriptor::kNumber: Member<int32_t>(s, d.offset) = v; break;
    // With limits 0 and 100 a stored 150 becomes 100 here, while kRange below ignores it and keeps
    // the default.
    case SettingDescriptor::kClamp: Member<int32_t>(s, d.offset) = v < d.low ? d.low : v > d.high ? d.high : v; break;
    case SettingDescriptor::kRange:
      if (v >= d.low && v <= d.high) Member<int32_t>(s, d.offset) = v;
      break;
    case SettingDescriptor::kColor: Member<COLORREF>(s, d.offset) = raw; break;
    // Stored in thousandths: 1500 reads as 1.5, and WriteValue multiplies by 1000 again.
    case SettingDescriptor::kMilli: Member<double>(s, d.offset) = v / 1000.0; break;
    case SettingDescriptor::kText: break;
  }
}

void WriteDword(HKEY key, const wchar_t* name, uint32_t value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

void WriteText(HKEY key, const wchar_t* name, const wchar_t* text) {
  // The size is in bytes and counts the terminator, which ReadRegText insists on: "abc" takes 8
  // bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD((wcslen(text) + 1) * sizeof(wchar_t)));
}

void WriteValue(HKEY key, AppSettings& s, const SettingDescriptor& d) {
  switch (d.kind) {
    case SettingDescriptor::kSwitch: WriteDword(key, d.name, Member<bool>(s, d.offset) ? 1 : 0); break;
    case SettingDescriptor::kNumber:
    case SettingDescriptor::kClamp:
    case SettingDescriptor::kRange: WriteDword(key, d.name, uint32_t(Member<int32_t>(s, d.offset))); break;
    case SettingDescriptor::kColor: WriteDword(key, d.name, Member<COLORREF>(s, d.offset)); break;
    case SettingDescriptor::kMilli: WriteDword(key, d.name, uint32_t(int32_t(Member<double>(s, d.offset) * 1000))); break;
    case SettingDescriptor::kText: WriteText(key, d.name, &Member<wchar_t>(s, d.offset)); break;
  }
}

const wchar_t* const kRectNames[2][4] = {
    {L"ExplorerLeft", L"ExplorerTop", L"ExplorerRight", L"ExplorerBottom"},
    {L"ExplorerCompactLeft", L"ExplorerCompactTop", L"ExplorerCompactRight", L"ExplorerCompactBottom"},
};

// All four edges or none: *out is set only after the last read succeeds, so a half-stored
// rectangle never mixes with the default.
bool ReadRect(HKEY key, const wchar_t* const names[4], RECT* out) {
  uint32_t v[4];
  for (int i = 0; i < 4; i++) {
    if (!ReadRegDword(key, names[i], &v[i])) return false;
  }
  *out = RECT{LONG(int32_t(v[0])), LONG(int32_t(v[1])), LONG(int32_t(v[2])), LONG(int32_t(v[3]))};
  return true;
}

void WriteRect(HKEY key, const wchar_t* const names[4], const RECT& r) {
  const LONG v[4] = {r.left, r.top, r.right, r.bottom};
  // Edges left of or above the primary monitor are negative and survive the casts: -1920 is stored
  // as 0xFFFFF880 and ReadRect turns it back.
  for (int i = 0; i < 4; i++) WriteDword(key, names[i], uint32_t(v[i]));
}

// The user's documents folder, created when missing.
std::wstring DocumentsFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path))) return std::wstring();
  return path;
}

bool PathExists(const wchar_t* path) { return *path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

const SettingDescriptor* SettingsTable(size_t* count) {
  *count = std::size(AllSettings().rows);
  return AllSettings().rows;
}

bool ReadRegDword(HKEY key, const wchar_t* name, uint32_t* out) {
  DWORD type = 0, value = 0, size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) return false;
  if (type != REG_DWORD || size != sizeof(value)) return false;
  *out = value;
  return true;
}

// A text that does not fit is refused, not cut, because a shortened path would name another place.
// At most kSettingTextMax characters with their terminator are read whatever outChars says, and
// the output stays as it was on failure. REG_EXPAND_SZ is accepted but its variables are not
// expanded.
bool ReadRegText(HKEY key, const wchar_t* name, wchar_t* out, size_t outChars) {
  wchar_t buffer[kSettingTextMax + 1] = {};
  DWORD type = 0, size = DWORD(sizeof(wchar_t) * kSettingTextMax);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) return false;
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size % sizeof(wchar_t) != 0 || size == 0) return false;
  size_t chars = size / sizeof(wchar_t);
  // Registry strings need not end in a terminator, so the search stops at the size the query
  // returned.
  size_t length = wcsnlen(buffer, chars);
  if (length == chars) return false;  // no terminator inside the value
  if (length >= outChars) return false;
  wmemcpy(out, buffer, length + 1);
  return true;
}

// The comparisons are strict, so a rectangle with left 1024 beside a work area ending at 1024 does
// not count. ReadSettingValues uses this to drop a stored window position of which no part would
// show.
bool RectOverlapsWorkArea(const RECT& r, const RECT& work) {
  return r.left < work.right && work.left < r.right && r.top < work.bottom && work.top < r.bottom;
}

// A 420-pixel strip at the right side, 20 pixels clear of the edges: a 1024 x 768 work area gives
// left 584, top 20, right 1004, bottom 748.
RECT DefaultCompactRect(const RECT& work) {
  RECT r = work;
  r.top += 20;
  r.bottom -= 20;
  r.right -= 20;
  r.left = r.right - 420;
  return r;
}

void CApplication::ResetJpegOptions() {
  m_settings.jpegQuality = 85;
  m_settings.jpegOptimizeCoding = true;
  m_settings.jpegBaseline = true;
  m_settings.jpegPreserveMetadata = true;
}

// The table's defaults go in first and the special ones after, so where both set a member the
// later assignment wins. The output path copies homeFolder and must come after it.
void CApplication::ApplySettingDefaults(const RECT& work) {
  AppSettings& s = m_settings;
  s.style = 0;
  ModifyStyle(47, 47);
  for (const SettingDescriptor& d : AllSettings().rows) ApplyDefault(s, d);
  s.explorerThumbnailShadow = g_osVersion.dwPlatformId == VER_PLATFORM_WIN32_NT;
  s.showFileExtensions = true;
  s.explorerRect = work;
  s.explorerCompactRect = DefaultCompactRect(work);
  std::wstring documents = DocumentsFolder();
  lstrcpynW(s.homeFolder, documents.c_str(), MAX_PATH);
  lstrcpynW(s.collectionsFolder, documents.c_str(), MAX_PATH);
  s.tagCatalogPath[0] = L'\0';
  // GetResourceIntW gives -1 when the resource table is not open, so the database must be opened
  // earlier or the tag path stays empty.
  if (GetResourceIntW(L"TAG") == 1) {
    wchar_t data[MAX_PATH];
    if (GetDataFolder(data, CSIDL_PERSONAL)) _snwprintf(s.tagCatalogPath, MAX_PATH, L"%s\\Tag.qpo", data);
    s.tagCatalogPath[MAX_PATH - 1] = L'\0';
  }
  ResetJpegOptions();
  lstrcpynW(s.outputFilenamePath, s.homeFolder, MAX_PATH);
  m_bTrayIcon = s.trayIcon;
}

// Runs over a record that already holds the defaults, since a missing or refused value here simply
// keeps the present one.
void CApplication::ReadSettingValues(HKEY key, const RECT& work) {
  AppSettings& s = m_settings;
  uint32_t style;
  if (ReadRegDword(key, L"Style", &style)) s.style = style;
  for (const SettingDescriptor& d : kBeforeRects) ReadValue(key, s, d);
  RECT r;
  if (ReadRect(key, kRectNames[0], &r) && RectOverlapsWorkArea(r, work)) s.explorerRect = r;
  if (ReadRect(key, kRectNames[1], &r) && RectOverlapsWorkArea(r, work)) s.explorerCompactRect = r;
  wchar_t text[kSettingTextMax];
  if (ReadRegText(key, L"ExplorerHomeFolder", text, kSettingTextMax) && PathExists(text)) {
    lstrcpynW(s.homeFolder, text, MAX_PATH);
  }
  if (GetResourceIntW(L"TAG") == 1 && ReadRegText(key, L"ExplorerDefaultTag", text, kSettingTextMax)) {
    lstrcpynW(s.tagCatalogPath, text, MAX_PATH);
  }
  if (ReadRegText(key, L"ExplorerMyCollectionsFolder", text, kSettingTextMax) && PathExists(text)) {
    lstrcpynW(s.collectionsFolder, text, MAX_PATH);
  }
  // Seeded again because homeFolder may just have changed; a stored path then replaces it without
  // an existence check.
  lstrcpynW(s.outputFilenamePath, s.homeFolder, MAX_PATH);
  if (ReadRegText(key, L"OutuptSettingFilenamePath", text, kSettingTextMax)) {
    lstrcpynW(s.outputFilenamePath, text, MAX_PATH);
  }
  for (const SettingDescriptor& d : kAfterRects) ReadValue(key, s, d);
  // OpenResourceDatabaseFile sets the same flag from TRAYICON, so whichever of the two runs last
  // decides.
  m_bTrayIcon = s.trayIcon;
}

void CApplication::LoadSettings() {
  RECT work = {0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The defaults hold whether or not the key opens.
  ApplySettingDefaults(work);
  if (CRegKey key = OpenProductKey(HKEY_CURRENT_USER, KEY_READ | KEY_WRITE | KEY_CREATE_SUB_KEY, true); key) {
    ReadSettingValues(key, work);
  }
  AppSettings& s = m_settings;
  // Version 5.1 and anything from 6.0 up pass; 5.0 does not.
  s.atLeastWindowsXP = g_osVersion.dwMajorVersion > 5 || (g_osVersion.dwMajorVersion > 4 && g_osVersion.dwMinorVersion);
  s.directXVersion = 0;
  CRegKey dx;
  if (dx.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\DirectX", KEY_READ) == ERROR_SUCCESS) {
    wchar_t version[64];
    int a = 0, b = 0, c = 0, d = 0;
    // The second number is the one kept: "4.09.00.0904" gives 9. Two parsed numbers are enough.
    if (ReadRegText(dx, L"Version", version, 64) && swscanf(version, L"%d.%d.%d.%d", &a, &b, &c, &d) >= 2) {
      s.directXVersion = b;
    }
  }
  const int player[10] = {4, 3, 2, 1, 0, 1, 1, 0, -1, -2};
  for (int i = 0; i < 10; i++) s.playerValues[i] = player[i];
  // The player: its format table, the graph builders' fixed values and the
  // mute flag and volume every view shares.
  m_mediaFormats.ResetToDefaults();
  SetPlayerMediaFormats(&m_mediaFormats);
  SetFrameSaver(&SaveGrabbedFrame);
  PlayerSettings& graphs = ThePlayerSettings();
  graphs.sourceOptions = UINT(-1);
  graphs.transformOptions = UINT(-2);
  graphs.videoRendererType = 3;
  // Comes after the registry has been read, so that the views start with the user's values; a
  // volume of 250 in the record becomes 100.
  TheSharedPlayerAudio().mute = s.videoMute;
  TheSharedPlayerAudio().volume = std::clamp(static_cast<int>(s.videoVolume), 0, 100);
  // Set last: SaveSettings does nothing until then, so a record never filled cannot overwrite the
  // user's stored values.
  m_bSettingsLoaded = true;
}

void CApplication::WriteSettingValues(HKEY key) {
  AppSettings& s = m_settings;
  WriteDword(key, L"Style", s.style);
  WriteRect(key, kRectNames[0], s.explorerRect);
  WriteRect(key, kRectNames[1], s.explorerCompactRect);
  WriteText(key, L"ExplorerHomeFolder", s.homeFolder);
  WriteText(key, L"ExplorerMyCollectionsFolder", s.collectionsFolder);
  // The value name must stay spelled as ReadSettingValues spells it, or paths already stored would
  // no longer be found.
  WriteText(key, L"OutuptSettingFilenamePath", s.outputFilenamePath);
  for (const SettingDescriptor& d : AllSettings().rows) {
    // Rows not marked saved are read at start but not written back here.
    if (d.saved) WriteValue(key, s, d);
  }
}

void CApplication::SaveSettings() {
  if (!m_bSettingsLoaded) return;
  // The shared player state holds the live mute flag and volume, so both are copied back before
  // writing.
  m_settings.videoMute = TheSharedPlayerAudio().mute;
  m_settings.videoVolume = TheSharedPlayerAudio().volume;
  if (CRegKey key = OpenProductKey(HKEY_CURRENT_USER, KEY_READ | KEY_WRITE | KEY_CREATE_SUB_KEY, true); key) {
    WriteSettingValues(key);
  }
}
