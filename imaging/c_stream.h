// C streams opened by UTF-16 path, for the codec libraries that read and
// write through stdio (libjpeg's standard destination, our libpng I/O hooks).
#pragma once

#include <cstdio>

inline FILE* OpenCFile(const wchar_t* path, const wchar_t* mode) { return _wfopen(path, mode); }
