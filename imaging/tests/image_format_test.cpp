// The format table, checked whole, and the path rules around it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "imaging/codec_factory.h"
#include "imaging/image_format.h"
#include "imaging/imaging.h"
#include "imaging/raw/raw_decoder.h"
#include "support/qmtest.h"

namespace {

// The wanted table is written out in full and compared row by row, so a changed, moved or missing
// entry fails at the id it belongs to. A new format needs a row here, the new count below, a new
// raw total when it is a raw one, and its place in the codec test at the end.
TEST(ImageFormatTable, EveryIdOnceWithNamesExtensionsAndMarks) {
  struct Row {
    ImageFormat id;
    const wchar_t* name;
    std::wstring extensions;  // space-separated, default first
    bool raw, encodable;
  };
  const Row expected[] = {
      {1, L"", L".3fr", true, false},        {2, L"ARW", L".arw", true, false},
      {3, L"BMP", L".bmp", false, true},     {4, L"CR2", L".cr2", true, false},
      {5, L"CRW", L".crw", true, false},     {6, L"DCR", L".dcr", true, false},
      {7, L"DNG", L".dng", true, false},     {8, L"EMF", L".emf", false, false},
      {9, L"ERF", L".erf", true, false},     {10, L"GIF", L".gif", false, true},
      {11, L"PNG", L".png", false, true},    {12, L"ICO", L".ico", false, false},
      {13, L"JBIG", L".jbig .jbg", false, false},
      {14, L"JP2", L".jp2 .jpx .j2k", false, false},
      {15, L"JPEG", L".jpg .jpeg .jpe", false, true},
      {16, L"MEF", L".mef", true, false},    {17, L"MNG", L".mng", false, false},
      {18, L"MOS", L".mos", true, false},    {19, L"MRW", L".mrw", true, false},
      {20, L"NEF", L".nef", true, false},    {21, L"KDC", L".kdc", true, false},
      {22, L"ORF", L".orf", true, false},    {23, L"PCD", L".pcd", false, false},
      {24, L"PCX", L".pcx", false, false},   {25, L"PEF", L".pef", true, false},
      {26, L"PSD", L".psd", false, true},    {27, L"PSP", L".psp", false, false},
      {28, L"PBM", L".pbm", false, false},   {29, L"PGM", L".pgm", false, false},
      {30, L"PPM", L".ppm", false, false},   {31, L"PNM", L".pnm", false, false},
      {32, L"PAM", L".pam", false, false},   {33, L"PM", L".pm", false, false},
      {34, L"RAF", L".raf", true, false},    {35, L"RAS", L".ras", false, true},
      {36, L"RAW", L".raw", true, false},    {37, L"", L".rw2", true, false},
      {38, L"SRF", L".srf", true, false},    {39, L"SR2", L".sr2", true, false},
      {40, L"TGA", L".tga .vda .icb .vst", false, false},
      {41, L"TIFF", L".tif .tiff .fax", false, true},
      {42, L"WBMP", L".wbmp .wbm", false, true},
      {43, L"WMF", L".wmf", false, false},   {44, L"", L".x3f", true, false},
  };
  int count = 0;
  const ImageFormatInfo* table = GetImageFormatTable(&count);
  // This has to stop the test, because the loop indexes the table by id and would read past the
  // end of a shorter one.
  ASSERT_EQ(count, 44);
  std::set<std::wstring> seen;
  int raws = 0;
  for (const Row& row : expected) {
    SCOPED_TRACE(row.id);
    // Ids start at 1 and the array at 0, so JPEG, id 15, is read from table[14]. The next check
    // proves that the entry there carries the same id.
    const ImageFormatInfo& f = table[row.id - 1];
    EXPECT_EQ(f.id, row.id);
    EXPECT_STREQ(GetImageFormatName(row.id), row.name);
    EXPECT_EQ(IsRawImageFormat(row.id), row.raw);
    EXPECT_EQ(IsEncodableFormat(row.id), row.encodable);
    raws += row.raw;
    std::wstring listed;
    // A null pointer marks an unused extension slot and is skipped. JBIG's two extensions are
    // joined into ".jbig .jbg" for one comparison that covers both spelling and order.
    for (const wchar_t* e : f.extensions)
      if (e) listed += (listed.empty() ? L"" : L" ") + std::wstring(e);
    EXPECT_EQ(listed, row.extensions);
    // The default extension is the part before the first space. With a single extension find
    // returns npos, and substr then takes the whole string.
    EXPECT_EQ(std::wstring(GetImageFormatExtension(row.id)), row.extensions.substr(0, row.extensions.find(L' ')));
    for (const wchar_t* e : f.extensions) {
      if (!e) continue;
      // The set outlives the row loop, so an extension claimed by two formats is caught as well as
      // one repeated inside a format.
      EXPECT_TRUE(seen.insert(e).second) << "extension listed twice";
      EXPECT_EQ(GetImageFormatFromPath((L"C:\\pics\\x" + std::wstring(e)).c_str()), row.id);
    }
  }
  EXPECT_EQ(raws, 20);
}

// Only what follows the last dot of the file name counts: "archive.tar.gz" and "a.jpg.bak" are
// unknown, and a dot in a folder name is ignored with either kind of slash. Id 0 stands for no
// known format.
TEST(ImageFormatTable, PathRulesAndOutsideIds) {
  struct Case {
    const wchar_t* path;
    ImageFormat id;
  };
  // The odd characters sit one bit away from letters: U+00CA is 'J' plus 0x80, and the grave
  // accent and '@' differ by 0x20, as the two cases of a letter do. Folding by masking bits alone
  // could take them for letters.
  const Case cases[] = {
      {L"C:\\Photos\\IMG.JPEG", 15}, {L"a.JpE", 15}, {L"a.tiff", 41}, {L"scan.FAX", 41}, {L"b.wbm", 42},
      {L"archive.tar.gz", 0},        {L"noext", 0},  {L"a.jpg.bak", 0}, {L"C:\\x.jpg\\file", 0},
      {L"C:/x.gif/file", 0},         {L"", 0},
      // Letters fold, digits and other characters do not.
      {L"a.J2K", 14},                {L"a.\u00CApg", 0}, {L"a.JP\u00C9G", 0}, {L"a.j`g", 0}, {L"a.T@F", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetImageFormatFromPath(c.path), c.id) << qmtest::Narrow(c.path);
  EXPECT_EQ(GetImageFormatFromPath(nullptr), 0);
  EXPECT_STREQ(GetImageFormatName(0), L"");
  EXPECT_STREQ(GetImageFormatName(45), L"");
  // Id 37 is a real format without a name, so an empty name does not prove that an id is unknown.
  EXPECT_STREQ(GetImageFormatName(37), L"");
  EXPECT_STREQ(GetImageFormatExtension(37), L".rw2");
  // Outside the table the name is an empty string but the extension is a null pointer, so a caller
  // must test the extension before using it as text.
  EXPECT_EQ(GetImageFormatExtension(0), nullptr);
  EXPECT_EQ(GetImageFormatExtension(45), nullptr);
  EXPECT_FALSE(IsRawImageFormat(0));
  EXPECT_FALSE(IsRawImageFormat(45));
  EXPECT_FALSE(IsRawImageFormat(41));
}

TEST(ImageFormatTable, OutputIndexes) {
  // The order is not that of the ids: MNG (17) stands between GIF (10) and PNG (11). Both ends, 0
  // and 12, give no format.
  const ImageFormat expected[] = {0, 3, 10, 17, 11, 26, 35, 13, 14, 15, 41, 42, 0};
  for (int i = 0; i <= 12; ++i) EXPECT_EQ(ImageFormatFromOutputIndex(i), expected[i]) << i;
  // Index 3 is MNG, which is listed but cannot be encoded, so a format taken from an index still
  // needs the encodable check.
  EXPECT_FALSE(IsEncodableFormat(ImageFormatFromOutputIndex(3)));
  EXPECT_EQ(ImageFormatFromOutputIndex(-1), 0);
}

}  // namespace

// The codec columns: which decoder class reads each id and which ids can be
// written, as the factory makes them.
TEST(ImageFormatTable, CodecColumnsMakeTheirCodecs) {
  // Takes ownership of the decoder and deletes it on return, so each call needs a newly made one.
  // The typeid comparison wants the exact class: a subclass of the sample's class does not match,
  // and neither does null.
  auto is = [](Decoder* d, auto* sample) {
    std::unique_ptr<Decoder> owned(d);
    return owned && typeid(*owned) == typeid(*sample);
  };
  const std::set<ImageFormat> raw = {1, 2, 4, 5, 6, 7, 9, 16, 18, 19, 20, 21, 22, 25, 34, 36, 37, 38, 39, 44};
  RawDecoder rawSample;
  Jp2Decoder jp2Sample;
  for (ImageFormat id = 1; id <= kFormatLast; id++) {
    SCOPED_TRACE(id);
    std::unique_ptr<Decoder> decoder(NewImageDecoder(id));
    EXPECT_NE(decoder, nullptr);  // every id has a decoder
    // Equality checks both directions: the raw ids must give a RawDecoder and the others must not.
    EXPECT_EQ(raw.count(id) == 1, is(NewImageDecoder(id), &rawSample));
    // The anymap formats share the JPEG-2000 decoder. The range test relies on their ids being
    // consecutive.
    EXPECT_EQ(id == kFormatJp2 || (id >= kFormatPbm && id <= kFormatPm), is(NewImageDecoder(id), &jp2Sample));
    std::unique_ptr<Encoder> encoder(NewImageEncoder(id));
    // Whatever can be saved in place has an encoder; JPEG-2000 is written by save-as only.
    EXPECT_EQ(IsEncodableFormat(id) || id == kFormatJp2, encoder != nullptr);
  }
  EmfDecoder emfSample;
  // WMF has no decoder class of its own here and is read by the EMF one.
  EXPECT_TRUE(is(NewImageDecoder(kFormatWmf), &emfSample));
  EXPECT_EQ(NewImageDecoder(kFormatNone), nullptr);
  EXPECT_EQ(NewImageDecoder(kFormatLast + 1), nullptr);
  EXPECT_EQ(NewImageEncoder(kFormatLast + 1), nullptr);
}
