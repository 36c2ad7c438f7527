/*
 * Puts ready-made strings into printf-like language texts and turns UTC file times into the user's
 * short local date and time.
 */
#include "ui/browser/itemsview/text_filler.h"

std::wstring FillLanguageText(const std::wstring& format, std::initializer_list<std::wstring> values) {
  std::wstring out;
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); i++) {
    wchar_t c = format[i];
    // A % as the last character is copied as it is.
    if (c != L'%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    wchar_t kind = format[i + 1];
    if (kind == L'%') {
      out += L'%';
      i++;
    } else if (kind == L's' || kind == L'd' || kind == L'i' || kind == L'u') {
      // Values go in by position whatever the letter: "%d of %s" with "3" and "9" gives "3 of 9".
      // Markers beyond the last value vanish.
      if (next != values.end()) out += *next++;
      i++;
    } else {
      out += c;
    }
  }
  return out;
}

std::wstring FileTimeText(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return L"";
  wchar_t date[80] = L"", time[80] = L"";
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 80);
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, 80);
  return std::wstring(date) + L" " + time;
}
