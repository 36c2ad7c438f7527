#include "app/pictures/jpeg_head.h"

namespace {

// Markers the library would take as sized although they stand alone (or
// should not appear between segments at all): left to the whole file.
bool IsUnsure(uint8_t marker) {
  return marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

JpegHead FindJpegHead(const uint8_t* data, size_t size) {
  if (size < 2) return {JpegHeadStatus::kMore, 2};
  if (data[0] != 0xFF || data[1] != 0xD8) return {JpegHeadStatus::kWhole, 0};
  size_t at = 2;
  for (;;) {
    while (at < size && data[at] != 0xFF) ++at;
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) return {JpegHeadStatus::kMore, at + 1};
    uint8_t marker = data[at++];
    if (marker == 0xDA || marker == 0xD9) {
      // The slack may reach past the file's end: the caller then has it all.
      size_t end = at + kJpegHeadSlack;
      return {end <= size ? JpegHeadStatus::kEnd : JpegHeadStatus::kMore, end};
    }
    if (IsUnsure(marker)) return {JpegHeadStatus::kWhole, 0};
    if (size - at < 2) return {JpegHeadStatus::kMore, at + 2};
    size_t length = size_t(data[at]) << 8 | data[at + 1];
    if (length < 2) return {JpegHeadStatus::kWhole, 0};
    at += length;
  }
}
