// The codec library doubles' call record: each call one line, the
// library's path first, appended to the file named by QM_REAL_RECORD.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

void Record(const std::string& line) {
  // The process environment, not the C library's copy: tests set it after
  // this library's C runtime started.
  char path[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("QM_REAL_RECORD", path, MAX_PATH)) return;
  if (FILE* f = fopen(path, "ab")) {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(reinterpret_cast<HMODULE>(&__ImageBase), module, MAX_PATH);
    fprintf(f, "%s %s\n", module, line.c_str());
    fclose(f);
  }
}

// The misbehaviour QM_REAL_DOUBLE asks for.
bool Mode(const char* mode) {
  char m[32] = {};
  return GetEnvironmentVariableA("QM_REAL_DOUBLE", m, sizeof m) && strcmp(m, mode) == 0;
}

}  // namespace
