/*
 * Converts strings between wide text and the code page of the file functions, runs wide printf
 * formatting, packs and unpacks 16-bit dates and times, and asks the processor for its cache
 * sizes. Apart from FormatUnsigned's buffer, nothing is kept between calls. The code page is asked
 * for on each conversion, so a program that switches its file functions between ANSI and OEM sees
 * the change at once. FormatStringV cuts to the caller's buffer, while FormatV grows its own.
 */
#include "core/text.h"

#include <cpuid.h>

#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <cwchar>

#include "core/clock.h"

namespace wlcore {

namespace {
UINT FileCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }
}  // namespace

char* ToNarrow(const wchar_t* text, char* buffer, int bufferBytes) {
  if (bufferBytes <= 0) return buffer;
  const UINT codePage = FileCodePage();
  // The length of -1 makes the call convert the terminator too, so a positive result means a
  // complete, terminated string.
  if (WideCharToMultiByte(codePage, 0, text, -1, buffer, bufferBytes, nullptr, nullptr) > 0) return buffer;
  // Too long for the buffer: converted whole, then cut at a character
  // boundary, so that no half of a double-byte character is left at the end.
  const int needed = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string whole(size_t(needed > 0 ? needed : 1), '\0');
  if (needed <= 0 || WideCharToMultiByte(codePage, 0, text, -1, whole.data(), needed, nullptr, nullptr) <= 0) {
    buffer[0] = 0;
    return buffer;
  }
  int cut = 0;
  while (cut < bufferBytes - 1 && whole[size_t(cut)]) {
    // Steps by whole characters: with bufferBytes 4 and two double-byte characters, cut reaches 2
    // and stops, since 2 + 2 would pass the 3 usable bytes.
    const int step = IsDBCSLeadByteEx(codePage, BYTE(whole[size_t(cut)])) ? 2 : 1;
    if (cut + step > bufferBytes - 1) break;
    cut += step;
  }
  memcpy(buffer, whole.data(), size_t(cut));
  buffer[cut] = 0;
  return buffer;
}

wchar_t* ToWide(const char* text, wchar_t* buffer, int bufferChars) {
  if (bufferChars <= 0) return buffer;
  const UINT codePage = FileCodePage();
  if (MultiByteToWideChar(codePage, MB_PRECOMPOSED, text, -1, buffer, bufferChars) > 0) return buffer;
  const int needed = MultiByteToWideChar(codePage, MB_PRECOMPOSED, text, -1, nullptr, 0);
  std::wstring whole(size_t(needed > 0 ? needed : 1), L'\0');
  if (needed <= 0 || MultiByteToWideChar(codePage, MB_PRECOMPOSED, text, -1, whole.data(), needed) <= 0) {
    buffer[0] = 0;
    return buffer;
  }
  const size_t cut = size_t(bufferChars - 1);
  wmemcpy(buffer, whole.data(), cut);
  buffer[cut] = 0;
  return buffer;
}

bool ToNarrowExactly(const std::wstring& text, std::string* out) {
  const UINT codePage = FileCodePage();
  out->clear();
  if (text.empty()) return true;
  BOOL lossy = FALSE;
  // No best-fit mapping: a character the code page lacks is reported, not
  // quietly turned into a look-alike.
  const int needed = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, &lossy);
  if (needed <= 0 || lossy) return false;
  out->resize(size_t(needed));
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), out->data(), needed, nullptr,
                      &lossy);
  return !lossy;
}

size_t StringLength(const wchar_t* text) { return wcslen(text); }
int StringCompare(const wchar_t* a, const wchar_t* b) { return wcscmp(a, b); }
int StringCompareN(const wchar_t* a, const wchar_t* b, size_t n) { return wcsncmp(a, b, n); }

wchar_t* FormatStringV(wchar_t* buffer, size_t bufferBytes, const wchar_t* format, va_list args) {
  // Counts two bytes per wchar_t; a buffer below two bytes has no room even for the terminator and
  // is left untouched.
  size_t chars = bufferBytes / 2;
  if (chars == 0) return buffer;
  // _vsnwprintf keeps the system's wide conventions ("%s" wide, "%I64u").
  _vsnwprintf(buffer, chars - 1, format, args);
  buffer[chars - 1] = 0;
  return buffer;
}

wchar_t* FormatString(wchar_t* buffer, size_t bufferBytes, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatStringV(buffer, bufferBytes, format, args);
  va_end(args);
  return buffer;
}

std::wstring FormatV(const wchar_t* format, va_list args) {
  std::wstring text(1024, L'\0');
  for (;;) {
    va_list copy;
    // Formatting uses up an argument list, so each attempt works on a fresh copy of args.
    va_copy(copy, args);
    int n = _vsnwprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    if (n >= 0 && size_t(n) < text.size()) {
      text.resize(size_t(n));
      return text;
    }
    // Sizes grow fourfold from 1024; 1048576 is still tried and 4194304 is the last attempt.
    if (text.size() > (1u << 20)) return text;  // a runaway format: keep what fits
    text.resize(text.size() * 4);
  }
}

const wchar_t* FormatUnsigned(uint64_t value) {
  // One buffer per thread: burns and images run on several threads at once.
  thread_local wchar_t buffer[64];
  swprintf(buffer, 64, L"%llu", static_cast<unsigned long long>(value));
  return buffer;
}

void SystemTimeToTm(const SYSTEMTIME& time, tm* out) {
  *out = tm{};
  out->tm_sec = time.wSecond;
  out->tm_min = time.wMinute;
  out->tm_hour = time.wHour;
  out->tm_mday = time.wDay;
  out->tm_mon = time.wMonth - 1;
  out->tm_year = time.wYear - 1900;
  out->tm_wday = time.wDayOfWeek;
  out->tm_isdst = GetDaylightFlag();
}

// For 15 March 2024, 13:45:30, the date is 15 + 96 + 22528 = 22639 and the time is 15 + 1440 +
// 26624 = 28079.
void TmToDosDateTime(const tm& time, uint16_t* date, uint16_t* dosTime) {
  *date = uint16_t(time.tm_mday + ((time.tm_mon + 1) << 5) + ((time.tm_year + 1900 - 1980) << 9));
  *dosTime = uint16_t(time.tm_sec / 2 + (time.tm_min << 5) + (time.tm_hour << 11));
}

void DosDateTimeToTm(uint16_t date, uint16_t dosTime, tm* out) {
  *out = tm{};
  out->tm_mday = date & 31;
  out->tm_mon = ((date >> 5) & 15) - 1;
  out->tm_year = (date >> 9) + 1980 - 1900;
  out->tm_sec = (dosTime & 31) * 2;
  out->tm_min = (dosTime >> 5) & 63;
  out->tm_hour = dosTime >> 11;
  // A value of -1 leaves it to mktime to work out daylight saving time.
  out->tm_isdst = -1;
}

uint32_t GetCacheSize(int level) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return 0;
  char vendor[13] = {};
  // CPUID spells the vendor name in the order EBX, EDX, ECX, hence d before c.
  memcpy(vendor, &b, 4);
  memcpy(vendor + 4, &d, 4);
  memcpy(vendor + 8, &c, 4);
  if (strcmp(vendor, "GenuineIntel") == 0) {
    if (a < 4) return 0;
    for (unsigned sub = 0;; ++sub) {
      __cpuid_count(4, sub, a, b, c, d);
      unsigned type = a & 31;
      if (type == 0) return 0;
      // Types 1 and 3 are data and unified caches, so instruction caches are passed over. The size
      // is ways * partitions * line size * sets, each stored minus one: 8 * 1 * 64 * 64 gives
      // 32768.
      if ((type == 1 || type == 3) && int((a >> 5) & 7) == level)
        return ((b >> 22) + 1) * (((b >> 12) & 0x3FF) + 1) * ((b & 0xFFF) + 1) * (c + 1);
    }
  }
  if (strcmp(vendor, "AuthenticAMD") == 0) {
    // These leaves give the size in KiB in the top bits, 8 bits for level 1 and 16 for level 2;
    // other levels fall through to 0.
    if (level == 1 && __get_cpuid(0x80000005, &a, &b, &c, &d)) return (c >> 24) * 1024;
    if (level == 2 && __get_cpuid(0x80000006, &a, &b, &c, &d)) return (c >> 16) * 1024;
  }
  return 0;
}

}  // namespace wlcore
