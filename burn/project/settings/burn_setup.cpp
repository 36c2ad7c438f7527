/*
 * Fills the burning engine's global records: the paths once per process, the project defaults and
 * disc label on request.
 */
#include "settings/burn_setup.h"

#include <atomic>

#include "drive/project_settings.h"
#include "text/path_strings.h"
#include "tool/burn_settings.h"

namespace burnproject {

void InitGlobalSettings() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH, buffer);
  g_globalSettings.TempPath = n && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
  n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  // GetModuleFileNameW returns the full buffer size when it had to cut the path, so that counts as
  // failure and leaves just "cdrtools\" as the tools path.
  std::wstring folder(buffer, n < MAX_PATH ? n : 0);
  if (!ExtractFilePath(&folder)) folder.clear();
  SetCdrtoolsPath(folder + L"cdrtools\\");
}

void ResetProjectSettings() { g_projectSettings = CProjectSettings(); }

std::wstring MakeProjectLabel(const SYSTEMTIME& now) {
  wchar_t date[16] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, 0, &now, L"yyMMdd_", date, 16);
  wchar_t label[32];
  // Two digits each keep the width fixed: 9:05 ends in "0905".
  swprintf(label, 32, L"%ls%.2d%.2d", date, int(now.wHour), int(now.wMinute));
  return label;
}

void SetDiscLabel(const std::wstring& label) { g_projectSettings.Label = label.substr(0, kMaxLabelLength); }

}  // namespace burnproject
