// Seeded mutation fuzzing of the first readers of outside data written here
// by hand: the 1/8-scale JPEG entropy decoder, the RAW loaders, the text
// subtitle readers, the ssf parser, the properties pane's metadata walk and
// the clipboard/TWAIN packed-bitmap reader (the tool: fuzz_harness.h).
#include <windows.h>

#include <exiv2/exiv2.hpp>

#include "fuzz_harness.h"
#include "imaging/bmp_codec.h"
#include "imaging/image.h"
#include "imaging/jpeg_codec.h"
#include "imaging/raw/raw_decoder.h"
#include "player/subtitles/ssf/ssf_stream.h"
#include "player/subtitles/ssf/ssf_subtitle_file.h"
#include "player/subtitles/subtitle_document.h"
#include "ui/dialogs/twain_client.h"
#include "ui/items/items.h"
#include "ui/properties/metadata_rows.h"

namespace fuzz {
namespace {

// Feeds one input at a time to six hand-written readers, each wrapped in a function that returns
// whether the input was read. Five read straight from memory; the RAW loader takes a path, so its
// input is written to a file first. The ssf and metadata wrappers also turn exceptions into a
// plain false, because a refusal is an expected result here. Decoders, documents and images are
// made anew for each input. The table at the end joins the functions to their seeds.
bool RunJpegEighth(const uint8_t* data, size_t size, const std::wstring&) {
  CImage* image = new CImage();
  JpegDecoder decoder;
  decoder.scale = 0.1;  // 1/8: the fast entropy decoder's case
  // The stream takes a non-const pointer, hence the cast. Both lengths are the exact input size: a
  // larger one would let a read reach the guard page and look like a decoder fault.
  nDB::Stream stream(const_cast<uint8_t*>(data), uint32_t(size), uint32_t(size));
  bool ok = decoder.DecodeStream(&stream, image);
  // Released whether or not the decode worked; an image kept for each refused input would add up
  // over thousands of inputs and distort the memory figures.
  image->Release();
  return ok;
}

// An input that can't be written counts as not read, and returns before an image is made. The path
// is used as the harness gives it, whatever the extension of the seed.
bool RunRaw(const uint8_t* data, size_t size, const std::wstring& file) {
  if (!WriteTemp(file, data, size)) return false;
  CImage* image = new CImage();
  RawDecoder decoder;
  bool ok = decoder.Decode(file.c_str(), image);
  image->Release();
  return ok;
}

bool RunSubtitles(const uint8_t* data, size_t size, const std::wstring&) {
  CSimpleTextSubtitle doc;
  return doc.Open(data, size, DEFAULT_CHARSET, L"fuzz");
}

// Parse has no result that is looked at; coming back without an exception is what counts as
// success.
bool RunSsf(const uint8_t* data, size_t size, const std::wstring&) {
  try {
    ssf::MemoryInputStream stream(data, int64_t(size), false, false);
    ssf::SubtitleFile file;
    file.Parse(stream);
    return true;
  } catch (...) {
    return false;  // the parser's way of refusing
  }
}

// The list stands outside the try block so that groups added before an exception can still be
// released. ok stays false unless AppendMetadataGroups returns true.
bool RunMetadata(const uint8_t* data, size_t size, const std::wstring&) {
  CSimpleArray<CListItems*> groups;
  bool ok = false;
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, long(size));
    image->readMetadata();
    // The lookup hands each key back as its own text, so the walk needs no string table.
    ok = AppendMetadataGroups(*image, [](const wchar_t* key) { return std::wstring(key); }, groups);
  } catch (...) {
  }
  // The array holds raw pointers and frees only its own storage, so each group is released by
  // hand.
  for (int i = 0; i < groups.GetSize(); i++) groups[i]->Release();
  return ok;
}

// The clipboard's and the scanner's way: measured, then decoded as a packed bitmap.
bool RunPackedBitmap(const uint8_t* data, size_t size, const std::wstring&) {
  // Must come before the decode: bytes that fail the measuring are refused here, before an image
  // or stream exists.
  if (!CTwain::IsPackedBitmapWithin(data, size)) return false;
  CImage* image = new CImage();
  nDB::Stream stream(const_cast<uint8_t*>(data), uint32_t(size), uint32_t(size));
  BmpDecoder decoder;
  bool ok = decoder.DecodeStream(&stream, image, false);
  image->Release();
  return ok;
}

// Rows that stop after the function take the defaults of Reader: skip 0 and 2500 inputs. For raw,
// 2500 / 12 is integer division and gives 208 inputs. packed_bitmap sets only the skip, so its
// count stays 2500.
std::vector<Reader> HandWrittenReaders() {
  return {
      {"jpeg_eighth",
       {{"imaging", "j_base.jpg"}, {"imaging", "j_444.jpg"}, {"imaging", "j_gray.jpg"}, {"imaging", "j_100rows.jpg"},
        {"imaging", "j_cmyk.jpg"}, {"imaging", "j_prog.jpg"}, {"imaging", "t_64x48.jpg"}, {"imaging/raw", "heap.jpg"}},
       RunJpegEighth},
      {"raw",
       {{"imaging/raw", "a460.raw"}, {"imaging/raw", "canon_note.cr2"}, {"imaging/raw", "crw.bin"},
        {"imaging/raw", "dng12_mm.dng"}, {"imaging/raw", "fuji.raf"}, {"imaging/raw", "foveon_card.x3f"},
        {"imaging/raw", "kodak_rgb.dcr"}, {"imaging/raw", "minolta.mrw"}, {"imaging/raw", "leaf.tif"},
        {"imaging/raw", "heap.crw"}, {"imaging/raw", "e5000.raw"}, {"imaging/raw", "greycard.dng"}},
       RunRaw, 0, 2500 / 12},
      {"subtitles",
       {{"player/subtitles", "made.srt"}, {"player/subtitles", "made.ass"}, {"player/subtitles", "hand.smi"},
        {"player/subtitles", "hand.sub"}, {"player/subtitles", "hand.svw"}, {"player/subtitles", "hand.rt"},
        {"player/subtitles", "hand.mpl2"}, {"player/subtitles", "hand.vpl"}, {"player/subtitles", "ja_utf16le.txt"}},
       RunSubtitles},
      {"ssf",
       {{"player/subtitles", "ssf/grammar.utf8.ssf"}, {"player/subtitles", "ssf/model.utf8.ssf"},
        {"player/subtitles", "ssf/styles.utf16le.ssf"}, {"player/subtitles", "ssf/nobom.ssf"}},
       RunSsf},
      // Exif with the maker notes of each make the pane reads, IPTC, XMP.
      {"metadata",
       {{"ui/properties", "base.jpg"}, {"ui/properties", "base.tif"}, {"ui/properties", "maker-canon.jpg"},
        {"ui/properties", "maker-fujifilm.jpg"}, {"ui/properties", "maker-minolta.jpg"},
        {"ui/properties", "maker-nikon.jpg"}, {"ui/properties", "maker-olympus.jpg"},
        {"ui/properties", "maker-panasonic.jpg"}, {"ui/properties", "maker-pentax.jpg"},
        {"ui/properties", "maker-sigma.jpg"}, {"ui/properties", "maker-sony.jpg"},
        {"ui/properties", "damaged-iptc.jpg"}, {"ui/properties", "damaged-xmp.jpg"}, {"imaging/raw", "heap.jpg"},
        {"imaging/raw", "canon_note.cr2"}, {"imaging/raw", "dng12_mm.dng"}},
       RunMetadata},
      // BMP files less their 14-byte file header are what the clipboard holds.
      {"packed_bitmap",
       {{"imaging", "bmp1.bmp"}, {"imaging", "bmp4.bmp"}, {"imaging", "bmp8.bmp"}, {"imaging", "bmp24.bmp"},
        {"imaging", "bf32v5.bmp"}, {"imaging", "bf565v3.bmp"}, {"imaging", "rle8.bmp"}, {"imaging", "rle4.bmp"},
        {"imaging", "topdown24.bmp"}, {"imaging", "os2_8.bmp"}},
       RunPackedBitmap, 14},
  };
}

}  // namespace

// The table function runs again wherever the table is needed, so it must return the same rows each
// time.
QM_FUZZ_READERS(Readers, HandWrittenReaders);

}  // namespace fuzz
