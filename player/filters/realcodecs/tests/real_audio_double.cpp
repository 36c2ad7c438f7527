// A RealAudio codec library for tests, built under the libraries' names
// ("cook3260.dll", "cook.dll", "sipr3260.dll", ...). Each call is appended
// as one line to the file named by QM_REAL_RECORD. RADecode writes one
// 16-bit sample per input byte, with that byte's value, so the PCM shows
// the order in which the decoder handed the bytes over. QM_REAL_DOUBLE
// picks misbehaviour: "fail-odd" fails every other RADecode, "huge" claims
// more output than the buffer holds, "fail-init" fails RAInitDecoder.
// Built without RAOpenCodec (QM_NO_OPEN_CODEC) or RAGetFlavorProperty
// (QM_NO_FLAVOR_PROPERTY) for the entry-point checks.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "real_double_record.h"

#define EXPORT extern "C" __declspec(dllexport)


namespace {

#pragma pack(push, 1)
struct RaCodecInit {
  uint32_t samplesPerSec;
  uint16_t bitsPerSample, channels, quality;
  uint32_t subPacketSize, codedFrameSize, codecDataLength;
  const BYTE* codecData;
};
#pragma pack(pop)



int instances = 0;
int decodes = 0;

}  // namespace

EXPORT HRESULT RAOpenCodec2(void** instance, const char* folder) {
  *instance = reinterpret_cast<void*>(intptr_t(++instances));
  Record(std::string("RAOpenCodec2 ") + (folder ? folder : "(null)"));
  return S_OK;
}

#ifndef QM_NO_OPEN_CODEC
EXPORT HRESULT RAOpenCodec(void** instance) {
  if (!*instance) *instance = reinterpret_cast<void*>(intptr_t(++instances));
  Record("RAOpenCodec");
  return S_OK;
}
#endif

EXPORT HRESULT RAInitDecoder(void* instance, RaCodecInit* init) {
  char line[256];
  snprintf(line, sizeof line, "RAInitDecoder %d rate=%u bits=%u channels=%u quality=%u s=%u w=%u data=",
           int(intptr_t(instance)), init->samplesPerSec, init->bitsPerSample, init->channels, init->quality,
           init->subPacketSize, init->codedFrameSize);
  std::string text = line;
  for (uint32_t i = 0; i < init->codecDataLength; ++i) {
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", init->codecData[i]);
    text += hex;
  }
  Record(text);
  return Mode("fail-init") ? E_FAIL : S_OK;
}

EXPORT HRESULT RASetFlavor(void* instance, WORD flavor) {
  Record("RASetFlavor " + std::to_string(flavor));
  return S_OK;
}

EXPORT void RASetDLLAccessPath(const char* path) { Record(std::string("RASetDLLAccessPath ") + path); }

EXPORT HRESULT RADecode(void* instance, BYTE* in, ULONG inLength, BYTE* out, ULONG* outLength, ULONG user) {
  ++decodes;
  Record("RADecode " + std::to_string(inLength) + " room=" + std::to_string(*outLength));
  if (Mode("fail-odd") && decodes % 2) return E_FAIL;
  const ULONG n = std::min<ULONG>(inLength, *outLength / 2);
  for (ULONG i = 0; i < n; ++i) {
    out[2 * i] = in[i];
    out[2 * i + 1] = 0;
  }
  *outLength = Mode("huge") ? 0xFFFFFFF0u : 2 * n;
  return S_OK;
}

EXPORT HRESULT RAFlush(void*, BYTE*, ULONG* outLength) {
  *outLength = 0;
  return S_OK;
}

EXPORT void RAFreeDecoder(void* instance) { Record("RAFreeDecoder " + std::to_string(int(intptr_t(instance)))); }
EXPORT void RACloseCodec(void* instance) { Record("RACloseCodec " + std::to_string(int(intptr_t(instance)))); }

#ifndef QM_NO_FLAVOR_PROPERTY
EXPORT void* RAGetFlavorProperty(void*, WORD, WORD, WORD* length) {
  *length = 0;
  return nullptr;
}
#endif
