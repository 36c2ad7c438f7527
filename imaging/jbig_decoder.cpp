#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "imaging/jbig_codec.h"

namespace {

constexpr size_t kChunk = 8192;
// Bitmap bytes a header may announce: jbigkit exits the process when an
// allocation fails, so the size is bounded before it allocates.
constexpr uint64_t kMaxBitmapBytes = uint64_t(128) << 20;

// jbigkit 2.x result codes (class in the high nibble) as the 1.6 codes the
// decoder's rules are written in: 0 OK, 1 OK at a resolution layer's end,
// 2 more data needed, above 2 an error.
int ResultCode(int code) {
  switch (code & 0xF0) {
    case JBG_EOK: return 0;
    case JBG_EOK_INTR: return 1;
    case JBG_EAGAIN: return 2;
    case JBG_ENOMEM: return 3;
    case JBG_EABORT: return 4;
    case JBG_EMARKER: return 5;
    case JBG_ENOCONT: return 6;
    case JBG_EINVAL: return 7;
    default: return 8;  // JBG_EIMPL and anything unknown
  }
}

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The bi-level image header: planes at 2, width at 4, height at 8.
bool HeaderWithinLimits(const uint8_t* bih, size_t size) {
  if (size < 20) return true;  // jbigkit will ask for more and fail at the end
  const uint64_t planes = bih[2], width = BigEndian32(bih + 4), height = BigEndian32(bih + 8);
  return (width + 7) / 8 * height * (planes ? planes : 1) <= kMaxBitmapBytes;
}

// The jbigkit state, freed on every way out.
struct JbigState {
  JbigState() { jbg_dec_init(&state); }
  ~JbigState() { jbg_dec_free(&state); }
  jbg_dec_state state;
};

}  // namespace

bool JbigDecoder::Decode(const wchar_t* path, CImage* image) {
  nDB::File file(path, nDB::kFileReadOnly);
  if (!file.IsOpen()) return false;
  StoreFileFacts(file, image);
  auto decoder = std::make_unique<JbigState>();
  jbg_dec_maxsize(&decoder->state, static_cast<unsigned long>(-1), static_cast<unsigned long>(-1));
  std::vector<uint8_t> chunk(kChunk);
  int result = 2, lastCode = JBG_EOK;
  bool first = true;
  for (int32_t got; result == 2 && (got = file.Read(chunk.data(), uint32_t(kChunk))) > 0; first = false) {
    if (first && !HeaderWithinLimits(chunk.data(), size_t(got))) return false;
    size_t at = 0;
    while (at < size_t(got)) {
      size_t used = 0;
      lastCode = jbg_dec_in(&decoder->state, chunk.data() + at, size_t(got) - at, &used);
      result = ResultCode(lastCode);
      at += used;
      if (result != 2 || used == 0) break;  // done, an error, or nothing consumed
    }
  }
  if (result != 0 && result != 1) {
    SetErrorText(jbg_strerror(lastCode));
    return false;
  }

  const unsigned long width = jbg_dec_getwidth(&decoder->state), height = jbg_dec_getheight(&decoder->state);
  if (jbg_dec_getplanes(&decoder->state) != 1 || width == 0 || height == 0 || width > 0x7FFFFFFF ||
      height > 0x7FFFFFFF)
    return false;
  image->format = kFormatJbig;
  image->fullWidth = int32_t(width);
  image->fullHeight = int32_t(height);
  image->SignalProgress();
  if (image->headerOnly) return true;
  if (image->cancelled || !image->Create(int32_t(width), int32_t(height), 1, 2)) return false;
  image->fullWidth = int32_t(width);
  image->fullHeight = int32_t(height);
  image->palette[0] = RgbaColor{255, 255, 255, 255};
  image->palette[1] = RgbaColor{0, 0, 0, 255};
  if (!image->UpdateColorTable()) return false;
  image->SignalReady();
  Report(image, DecodeCreated);

  const uint8_t* bits = jbg_dec_getimage(&decoder->state, 0);
  const size_t rowBytes = (width + 7) / 8;
  const uint8_t lastMask = uint8_t(0xFF << ((8 - width % 8) % 8));
  for (int32_t y = 0; y < int32_t(height); ++y) {
    if (image->cancelled) return false;
    uint8_t* row = image->GetScanLine(y, true);
    std::memcpy(row, bits + size_t(y) * rowBytes, rowBytes);
    row[rowBytes - 1] &= lastMask;
    ReportRows(image, y, 1);
  }
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}
