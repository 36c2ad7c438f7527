// Text, time, byte-order and processor helpers of the burning engine.
//
// Broken-down times are the C library's `tm`; the packed date and time are the
// 16-bit forms: date = day + (month << 5) + ((year - 1980) << 9), time =
// seconds / 2 + (minutes << 5) + (hours << 11). Years outside 1980..2107 wrap
// round within the 7 year bits.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace wlcore {

// Whole text including its terminator into the ANSI code page (the OEM code
// page when the file functions are set to OEM). A text that does not fit is
// cut to bufferBytes - 1 bytes (never inside a double-byte character); the
// result is always terminated. Characters the code page lacks become the
// code page's own default character.
char* ToNarrow(const wchar_t* text, char* buffer, int bufferBytes);
// The reverse, with precomposed characters; cut to bufferChars - 1
// characters and terminated in the same way.
wchar_t* ToWide(const char* text, wchar_t* buffer, int bufferChars);
// The same text narrowed whole; false when a character has no form in the
// code page (a path made of the result would name another file).
bool ToNarrowExactly(const std::wstring& text, std::string* out);

size_t StringLength(const wchar_t* text);
int StringCompare(const wchar_t* a, const wchar_t* b);
int StringCompareN(const wchar_t* a, const wchar_t* b, size_t n);

// Wide printf into at most (bufferBytes / 2 - 1) characters, always terminated.
wchar_t* FormatString(wchar_t* buffer, size_t bufferBytes, const wchar_t* format, ...);
wchar_t* FormatStringV(wchar_t* buffer, size_t bufferBytes, const wchar_t* format, va_list args);
std::wstring FormatV(const wchar_t* format, va_list args);
// A buffer of the calling thread's own: copy the result before that thread's
// next call.
const wchar_t* FormatUnsigned(uint64_t value);

inline uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void SystemTimeToTm(const SYSTEMTIME& time, tm* out);
void TmToDosDateTime(const tm& time, uint16_t* date, uint16_t* dosTime);
// Unpacks the 16-bit forms again (seconds become even, years wrap).
void DosDateTimeToTm(uint16_t date, uint16_t dosTime, tm* out);

// Size in bytes of the processor's data cache of a level, 0 when unknown.
uint32_t GetCacheSize(int level);

}  // namespace wlcore
