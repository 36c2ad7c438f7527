// The few Windows result codes the Matroska reader core uses, so the core
// builds as plain C++ on other systems too (for sanitizer runs).
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
#ifndef FAILED
#define FAILED(hr) (HRESULT(hr) < 0)
#define SUCCEEDED(hr) (HRESULT(hr) >= 0)
#endif
#endif
