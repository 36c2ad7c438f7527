// The call log the client doubles keep for their tests: one line a call,
// appended to a fixed buffer in the double's shared state and kept
// NUL-terminated; a line that does not fit is dropped.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

template <size_t N>
void AppendCall(char (&calls)[N], uint32_t& used, const char* format, va_list args) {
  char line[512];
  vsnprintf(line, sizeof line, format, args);
  const size_t n = strlen(line);
  if (used + n + 2 > N) return;
  memcpy(calls + used, line, n);
  used += uint32_t(n);
  calls[used++] = '\n';
  calls[used] = 0;
}
