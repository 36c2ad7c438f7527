// A RealVideo codec library for tests, built under the libraries' names
// ("drv43260.dll", "drvc.dll", ...). Each call is appended as one line to
// the file named by QM_REAL_RECORD. Transform returns a picture of the
// size Init was given (or QM_REAL_PICTURE, "WxH") whose luma carries the
// low byte of the frame bytes' sum and whose chroma is 128, stamped with
// the frame's time; QM_REAL_DOUBLE "huge" claims a picture of a size no
// buffer holds instead. Built with the entry points' other names
// (RV40toYUV420...) under QM_RV40_NAMES.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "real_double_record.h"

#define EXPORT extern "C" __declspec(dllexport)


#ifdef QM_RV40_NAMES
#define ENTRY(name) RV40toYUV420##name
#else
#define ENTRY(name) RV20toYUV420##name
#endif

namespace {

struct RvCodecInit {
  uint16_t eleven, width, height, zero16;
  uint32_t zero32, subFormat, one, format;
};
struct RvFrameIn {
  uint32_t dataLength, zero, segmentCountField;
  const BYTE* segmentTable;
  uint32_t flags, timestamp;
};
struct RvFrameOut {
  uint32_t flags, unused, timestamp, width, height;
};


uint32_t width = 0, height = 0;

}  // namespace

EXPORT HRESULT ENTRY(Init)(RvCodecInit* init, void** instance) {
  char line[160];
  snprintf(line, sizeof line, "Init %u %u %u %u %u %u %u", init->eleven, init->width, init->height, init->zero32,
           init->subFormat, init->one, init->format);
  Record(line);
  width = init->width;
  height = init->height;
  *instance = reinterpret_cast<void*>(intptr_t(7));
  return S_OK;
}

EXPORT HRESULT ENTRY(CustomMessage)(uint32_t* message, void*) {
  std::string line = "CustomMessage " + std::to_string(message[0]) + " " + std::to_string(message[1]);
  const uint32_t* values = *reinterpret_cast<uint32_t**>(message + 2);
  for (uint32_t i = 0; i < 2 * message[1]; ++i) line += " " + std::to_string(values[i]);
  Record(line);
  return S_OK;
}

EXPORT HRESULT ENTRY(HiveMessage)(uint32_t* message, void*) {
  Record("HiveMessage " + std::to_string(message[0]) + " " + std::to_string(message[1]));
  return S_OK;
}

EXPORT HRESULT ENTRY(Transform)(const BYTE* in, BYTE* out, RvFrameIn* frameIn, RvFrameOut* frameOut, void*) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < frameIn->dataLength; ++i) sum += in[i];
  std::string line = "Transform " + std::to_string(frameIn->dataLength) + " " +
                     std::to_string(frameIn->segmentCountField) + " " + std::to_string(frameIn->timestamp) + " offsets";
  for (uint32_t i = 0; i <= frameIn->segmentCountField; ++i) {
    uint32_t offset;
    memcpy(&offset, frameIn->segmentTable + 8 * i + 4, 4);
    line += " " + std::to_string(offset);
  }
  Record(line);
  if (Mode("huge")) {
    // A picture size no buffer holds, and nothing written.
    frameOut->flags = 1;
    frameOut->width = frameOut->height = 0x7FFFFFF0;
    return S_OK;
  }
  uint32_t w = width, h = height;
  char size[32] = {};
  if (GetEnvironmentVariableA("QM_REAL_PICTURE", size, sizeof size)) sscanf(size, "%ux%u", &w, &h);
  memset(out, int(sum & 0xFF), size_t(w) * h);
  memset(out + size_t(w) * h, 128, size_t(w) * h / 2);
  frameOut->flags = 1;
  frameOut->timestamp = frameIn->timestamp;
  frameOut->width = w;
  frameOut->height = h;
  return S_OK;
}

EXPORT HRESULT ENTRY(Free)(void*) {
  Record("Free");
  return S_OK;
}
