#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "imaging/psp_decoder.h"
#include "seh/seh_guard.h"

namespace {

constexpr char kSignature[32] = "Paint Shop Pro Image File\n\x1a\0\0\0\0";
enum BlockId : uint16_t {
  kImageAttributes = 0, kPalette = 2, kChannel = 5, kBlock9 = 9,
  kCompositeBank = 16, kCompositeAttributes = 17, kJpeg = 18,
};
constexpr uint16_t kCompositeImage = 8;
constexpr uint16_t kRaw = 0, kRunLength = 1, kDeflate = 2;
// The most bytes one packed byte unpacks to: deflate's longest match costs
// at least two bits for 258 bytes; a run is two bytes for at most 127.
constexpr uint64_t kMostInflated = 1032, kMostUnrun = 64;

// Run-length channel data: a count byte above 128 repeats the next byte
// (count - 128) times; any other count is followed by that many literal bytes.
// Stops when the output is full or the input ends.
size_t UnpackRuns(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  size_t i = 0, o = 0;
  while (i < inSize && o < outSize) {
    const uint8_t count = in[i++];
    if (count > 128) {
      if (i >= inSize) break;
      const size_t n = std::min<size_t>(count - 128u, outSize - o);
      std::memset(out + o, in[i++], n);
      o += n;
    } else {
      const size_t n = std::min<size_t>({size_t(count), inSize - i, outSize - o});
      std::memcpy(out + o, in + i, n);
      i += count;
      o += n;
    }
  }
  return o;
}

// Deflate channel data: as many bytes as the stream gives, up to outSize
// (what a damaged or longer stream held before it failed is kept).
size_t Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = const_cast<uint8_t*>(in);
  z.avail_in = uInt(std::min<size_t>(inSize, 0xFFFFFFFFu));
  z.next_out = out;
  z.avail_out = uInt(outSize);
  inflate(&z, Z_FINISH);
  const size_t produced = outSize - z.avail_out;
  inflateEnd(&z);
  return produced;
}

// What the blocks read so far say about the picture.
struct PspState {
  int32_t width = 0, height = 0;
  uint16_t compression = 0, bitDepth = 0;
  RgbaColor palette[256] = {};
  uint32_t paletteCount = 0;
  int channelsFilled = 0;  // 24-bit: channels written into the image
};

// 24-bit pictures keep red, green and blue in channel blocks of their own.
int PixelByteOfChannel(uint16_t channelType) {
  switch (channelType) {
    case 1: return 2;  // red
    case 2: return 1;  // green
    case 3: return 0;  // blue
    default: return -1;
  }
}

}  // namespace

bool PspDecoder::Decode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return DecodeBody(path, image); }, false);
}

bool PspDecoder::DecodeBody(const wchar_t* path, CImage* image) {
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return false;
  StoreFileFacts(file, image);
  const uint32_t size = image->fileSize;
  if (size < 32 || std::memcmp(file.GetData(), kSignature, 32) != 0) return false;
  nDB::Stream in(file.GetData(), size, size);
  in.Read(nullptr, 32);
  in.ReadInt16();  // major version
  in.ReadInt16();  // minor version

  PspState st;
  auto left = [&] { return size - in.GetPosition(); };
  uint64_t pending = 0;
  auto finish24 = [&] {
    image->MarkComplete();
    Report(image, DecodeFinished);
    return true;
  };
  for (;;) {
    if (pending > left()) return st.channelsFilled ? finish24() : false;
    in.Read(nullptr, uint32_t(pending));
    pending = 0;
    if (left() < 4 || std::memcmp(in.GetData() + in.GetPosition(), "~BK\0", 4) != 0)
      return st.channelsFilled ? finish24() : false;
    in.Read(nullptr, 4);
    const uint16_t id = in.ReadInt16();
    const uint32_t length = in.ReadInt32();
    switch (id) {
      case kImageAttributes: {
        in.ReadInt32();
        st.width = int32_t(in.ReadInt32());
        st.height = int32_t(in.ReadInt32());
        in.Read(nullptr, 9);
        st.compression = in.ReadInt16();
        st.bitDepth = in.ReadInt16();
        in.Read(nullptr, 5);
        pending = int64_t(length) - 30 > 0 ? length - 30 : 0;
        break;
      }
      case kPalette: {
        in.ReadInt32();
        st.paletteCount = in.ReadInt32();
        for (uint32_t i = 0; i < st.paletteCount && left() > 0; ++i) {
          uint8_t e[4] = {};
          in.Read(e, 4);
          if (i < 256) st.palette[i] = RgbaColor{e[0], e[1], e[2], 255};  // a longer table: the rest is dropped
        }
        if (st.paletteCount > 256) st.paletteCount = 256;
        break;
      }
      case kBlock9:
        in.ReadInt32();
        in.ReadInt16();
        in.ReadInt16();
        break;
      case kCompositeBank: {
        uint32_t chunk = in.ReadInt32();
        in.ReadInt32();
        pending = chunk > 8 ? chunk - 8 : 0;
        break;
      }
      case kCompositeAttributes: {
        in.ReadInt32();
        st.width = int32_t(in.ReadInt32());
        st.height = int32_t(in.ReadInt32());
        st.bitDepth = in.ReadInt16();
        st.compression = in.ReadInt16();
        in.Read(nullptr, 8);
        pending = length > 24 ? length - 24 : 0;
        image->format = kFormatPsp;
        image->fullWidth = st.width;
        image->fullHeight = st.height;
        image->SignalProgress();
        if (image->headerOnly) return true;
        break;
      }
      case kJpeg: {
        uint32_t chunk = in.ReadInt32();
        in.ReadInt32();
        in.ReadInt32();
        uint16_t imageType = in.ReadInt16();
        if (chunk > 14) in.Read(nullptr, chunk - 14);
        if (imageType == kCompositeImage) {
          // The JPEG decoder sets the size, progress and its own format id.
          JpegDecoder jpeg;
          jpeg.callback = callback;
          return jpeg.DecodeStream(&in, image);
        }
        pending = length > chunk ? length - chunk : 0;
        break;
      }
      case kChannel: {
        in.ReadInt32();
        const uint32_t packedLength = in.ReadInt32();
        in.ReadInt32();  // unpacked length: see below
        in.ReadInt16();  // bitmap type
        const uint16_t channelType = in.ReadInt16();
        if (st.bitDepth != 8 && st.bitDepth != 24) {
          // Not a picture this decoder reads: packed data is passed over.
          if (st.compression == kDeflate || st.compression == kRunLength) pending = packedLength;
          break;
        }
        // The channel bytes: in place when raw, unpacked otherwise.
        const uint8_t* data = nullptr;
        size_t dataSize = 0;
        std::vector<uint8_t> inflated;
        const uint8_t* at = in.GetData() + in.GetPosition();
        if (st.compression == kRaw) {
          data = at;
          dataSize = left();
        } else if (st.compression == kDeflate || st.compression == kRunLength) {
          // One channel is one byte per pixel: never more is unpacked, nor
          // more than the packed bytes can give (a damaged size in a small
          // file must not cost the whole picture's channel up front). The
          // stored unpacked length is no guide (files of later versions
          // give the size of all three channels there).
          const uint32_t packed = std::min(packedLength, left());
          const uint64_t most = std::min(uint64_t(uint32_t(st.width)) * uint32_t(st.height),
                                         uint64_t(packed) * (st.compression == kDeflate ? kMostInflated : kMostUnrun));
          if (most > 0 && most <= kMaxPixelBytes) {
            inflated.resize(size_t(most));
            data = inflated.data();
            dataSize = st.compression == kRunLength ? UnpackRuns(at, packed, inflated.data(), inflated.size())
                                                    : Inflate(at, packed, inflated.data(), inflated.size());
          }
        }
        pending = packedLength;
        auto rowsFrom = [&](int pixelByte) {
          const size_t w = size_t(image->width);
          const int step = image->bitsPerPixel / 8;
          // A short read keeps the rest: the rows the data does not reach
          // are reported at once, not passed one by one (a damaged height
          // gives millions).
          const int32_t reached = int32_t(std::min<size_t>(size_t(image->height), w ? (dataSize + w - 1) / w : 0));
          for (int32_t y = 0; y < reached; ++y) {
            const size_t from = size_t(y) * w;
            const size_t n = std::min(w, dataSize - from);
            uint8_t* row = image->GetScanLine(y, true) + pixelByte;
            for (size_t x = 0; x < n; ++x) row[x * step] = data[from + x];
            ReportRows(image, y, 1);
          }
          if (reached < image->height) ReportRows(image, reached, image->height - reached);
        };
        if (st.bitDepth == 8) {
          if (!image->Create(st.width, st.height, 8, int32_t(st.paletteCount))) return false;
          for (uint32_t i = 0; i < st.paletteCount; ++i) image->palette[i] = st.palette[i];
          image->format = kFormatPsp;
          if (!image->UpdateColorTable()) return false;
          image->SignalReady();
          Report(image, DecodeCreated);
          rowsFrom(0);
          image->MarkComplete();
          Report(image, DecodeFinished);
          return true;
        }
        // 24 bits: the first channel block makes the picture; every red,
        // green or blue block fills its byte of the pixels.
        if (!image->bits) {
          if (!image->Create(st.width, st.height, 24, 0)) return false;
          image->format = kFormatPsp;
          if (!image->UpdateColorTable()) return false;
          image->SignalReady();
          Report(image, DecodeCreated);
        }
        const int pixelByte = PixelByteOfChannel(channelType);
        if (pixelByte >= 0 && image->bitsPerPixel == 24) {
          image->rowsDecoded = 0;
          rowsFrom(pixelByte);
          if (++st.channelsFilled == 3) return finish24();
        }
        break;
      }
      default:
        pending = length;
        break;
    }
  }
}
