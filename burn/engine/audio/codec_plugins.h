// The audio codec plug-ins: a process-wide list, in load order, of the codec
// libraries that decode compressed audio tracks and write WAVE files. Each
// entry keeps its library (null for one whose functions live in this
// process) and its exports. The burn project reads the list to measure and
// decode tracks; it never changes it. The program loads no codec library of
// its own, so in the program the list is empty: a track that is not a WAVE
// file cannot be added or decoded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vqc {
// Capability bits.
constexpr int kCanDecode = 0x1;
constexpr int kCanEncode = 0x2;
// String ids.
constexpr int kCodecName = 0;
constexpr int kEncoderExtension = 3;

using Capabilities = int(__cdecl*)();
using String = const wchar_t*(__cdecl*)(int id);
using SetCallback = void(__cdecl*)(void* callback);
// path, three stream parameters out (handed to the encoder as they are),
// total length in milliseconds out; non-zero on success.
using DecodeInit = int(__cdecl*)(const wchar_t* path, int* first, int* second, int* third, int64_t* total);
// Fills the buffer; the count of bytes, 0 or less at the end; position in
// milliseconds out.
using DecodeProcess = int64_t(__cdecl*)(void* buffer, int size, int reserved, int64_t* position);
using Exit = void(__cdecl*)();
using EncodeInit = int(__cdecl*)(const wchar_t* path, int first, int second, int third);
// The count written; negative on failure.
using EncodeProcess = int64_t(__cdecl*)(const void* buffer, int64_t count);
}  // namespace vqc

struct CodecPlugin {
  HMODULE library = nullptr;  // owned by whoever loaded it; null in process
  vqc::Capabilities capabilities = nullptr;
  vqc::String string = nullptr;
  vqc::SetCallback setCallback = nullptr;
  vqc::DecodeInit decodeInit = nullptr;
  vqc::DecodeProcess decodeProcess = nullptr;
  vqc::Exit decodeExit = nullptr;
  vqc::EncodeInit encodeInit = nullptr;
  vqc::EncodeProcess encodeProcess = nullptr;
  vqc::Exit encodeFlush = nullptr;
  vqc::Exit encodeExit = nullptr;

  bool CanDecode() const { return capabilities && decodeInit && decodeProcess && decodeExit && (capabilities() & vqc::kCanDecode); }
  bool CanEncode() const {
    return capabilities && encodeInit && encodeProcess && encodeFlush && encodeExit && (capabilities() & vqc::kCanEncode);
  }
  // The text of a string id; empty when the plug-in gives none.
  std::wstring Text(int id) const;
};

// The list in load order.
std::vector<CodecPlugin>& CodecPlugins();