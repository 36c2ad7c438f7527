// The codec table: the media types a track offers by its CodecID and
// private data, and the names of the pins.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "matroska_splitter.h"
#include "player_media_types.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>

namespace {

using MatroskaReader::TrackEntry;
using Bytes = std::vector<uint8_t>;
using Types = CAtlArray<CMediaType>;

// Packs the first character into the lowest byte, so "AVC1" gives 0x31435641. The casts through
// uint8_t keep a character of 0x80 or above from sign-extending into the bytes above it. Exactly
// four characters are read, so a shorter literal must not be passed.
GUID Fourcc(const char* c) {
  return FourccSubtype(uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
                       uint32_t(uint8_t(c[3])) << 24);
}

// A bitmap header as a VfW track carries it.
Bytes BitmapHeader(const char* compression, WORD bits) {
  // The 320x240 here equals the PixelWidth and PixelHeight that CodecTable gives its tracks.
  BITMAPINFOHEADER bih = {};
  bih.biSize = 40, bih.biWidth = 320, bih.biHeight = 240, bih.biPlanes = 1, bih.biBitCount = bits;
  // Four raw bytes are copied without looking for a terminator, which is how the RGB row can pass
  // four zero bytes as its compression. The argument must therefore hold at least four bytes.
  memcpy(&bih.biCompression, compression, 4);
  const auto* p = reinterpret_cast<const uint8_t*>(&bih);
  return Bytes(p, p + sizeof(bih));
}

// Three Vorbis headers of 30, 10 and 7 bytes in Xiph lacing; `count` the
// number of explicit sizes written in byte 0.
Bytes VorbisPrivate(uint8_t count) {
  // The last header's size is never written; it is what remains: 50 bytes in all, less 3 of
  // lacing, 30 and 10, leaves 7. With a count of 1 only the 30 is a size, so the same bytes
  // describe two headers: the 10 becomes header data and the second header has 18 bytes.
  Bytes b = {count, 30, 10};
  for (int i = 0; i < 47; ++i) b.push_back(uint8_t(i));
  return b;
}

// An AVC configuration record: one sequence set of 4 bytes, one picture set
// of 2; `secondSet` adds a sequence set whose length runs past the end.
Bytes AvcRecord(bool secondSet) {
  // Bytes 1 and 3 are the profile (100) and the level (31). The low two bits of 0xFF are the NAL
  // length size minus one, so 4. The low five bits of the next byte count the sequence sets, and
  // each set follows a two-byte big-endian length.
  Bytes b = {1, 100, 0, 31, 0xFF, uint8_t(0xE0 | (secondSet ? 2 : 1)), 0, 4, 0x67, 0x64, 0x00, 0x1F};
  if (secondSet) {
    // The second set claims 40 bytes while a single one follows. Returning here leaves out the
    // picture sets, so the record ends inside that set.
    b.insert(b.end(), {0, 40, 0x67});
    return b;
  }
  // One picture set: its count, its two-byte length, then its 2 bytes.
  b.insert(b.end(), {1, 0, 2, 0x68, 0xEE});
  return b;
}

const BYTE* Format(const CMediaType& mt) { return mt.Format(); }
const WAVEFORMATEX* Wave(const CMediaType& mt) { return reinterpret_cast<const WAVEFORMATEX*>(mt.Format()); }
// Bytes from the offset to the end of the format block. A block shorter than the offset gives an
// empty vector, so comparing it with expected bytes fails instead of reading outside the block.
Bytes After(const CMediaType& mt, size_t offset) {
  return mt.FormatLength() < offset ? Bytes() : Bytes(mt.Format() + offset, mt.Format() + mt.FormatLength());
}

// One track and the types it must offer. The subtypes and formats are parallel lists and need the
// same length, since the loop indexes both with one counter. A callback left out, or given as
// nullptr, is an empty function and is skipped.
struct Row {
  const char* what;
  uint64_t trackType;
  std::string codec;  // as stored: zero bytes of padding included
  Bytes priv;
  std::vector<GUID> subtypes;  // in order; none: the track gets no pin
  std::vector<GUID> formats;
  std::function<void(TrackEntry&)> setup;
  std::function<void(const Types&, const TrackEntry&)> check;
};

// Each row describes a track, which is filled with common defaults, adjusted by the row's setup
// and handed to MatroskaTrackMediaTypes. The number and order of the types are compared first,
// then the row's check looks into the format blocks.
TEST(MatroskaMediaTypesTest, CodecTable) {
  using MatroskaReader::kTrackAudio;
  using MatroskaReader::kTrackSubtitle;
  using MatroskaReader::kTrackVideo;
  const GUID aac = FourccSubtype(0x00FF);
  const Row rows[] = {
      {"VfW MPEG-4 with a display size: VideoInfo2 with the aspect first", kTrackVideo, "V_MS/VFW/FOURCC",
       BitmapHeader("XVID", 12), {Fourcc("XVID"), Fourcc("XVID")}, {FORMAT_VideoInfo2, FORMAT_VideoInfo},
       [](TrackEntry& t) {
         t.Video.DisplayWidth.Set(16), t.Video.DisplayHeight.Set(9);
         // In nanoseconds, while AvgTimePerFrame counts units of 100 ns: 40000000 / 100 = 400000,
         // or 25 frames a second.
         t.DefaultDuration.Set(40000000);
       },
       [](const Types& types, const TrackEntry& t) {
         auto* v2 = reinterpret_cast<const VIDEOINFOHEADER2*>(Format(types[0]));
         auto* v1 = reinterpret_cast<const VIDEOINFOHEADER*>(Format(types[1]));
         EXPECT_EQ(v2->dwPictAspectRatioX, 16u);
         EXPECT_EQ(v2->dwPictAspectRatioY, 9u);
         EXPECT_EQ(v1->AvgTimePerFrame, 400000);
         EXPECT_EQ(v2->AvgTimePerFrame, 400000);
         // The bitmap header follows the VideoInfo header in both.
         EXPECT_EQ(After(types[1], FIELD_OFFSET(VIDEOINFOHEADER, bmiHeader)), t.CodecPrivate);
         // The comparison runs to the end of the block, so anything appended after the 40 header
         // bytes fails as well.
         EXPECT_EQ(After(types[0], FIELD_OFFSET(VIDEOINFOHEADER2, bmiHeader)), t.CodecPrivate);
       }},
      {"VfW RGB by bit count", kTrackVideo, "V_MS/VFW/FOURCC", BitmapHeader("\0\0\0\0", 24), {MEDIASUBTYPE_RGB24},
       {FORMAT_VideoInfo}},
      {"VfW header shorter than a bitmap header", kTrackVideo, "V_MS/VFW/FOURCC", Bytes(20, 0), {}, {}},
      {"uncompressed video", kTrackVideo, "V_UNCOMPRESSED", {}, {}, {}},
      {"unknown video codec", kTrackVideo, "V_QUUX", {}, {}, {}},
      {"AVC configuration record", kTrackVideo, "V_MPEG4/ISO/AVC", AvcRecord(false), {Fourcc("AVC1")},
       {FORMAT_MPEG2Video}, nullptr,
       [](const Types& types, const TrackEntry&) {
         auto* m = reinterpret_cast<const MPEG2VIDEOINFO*>(Format(types[0]));
         EXPECT_EQ(m->dwProfile, 100u);
         EXPECT_EQ(m->dwLevel, 31u);
         EXPECT_EQ(m->dwFlags, 4u);  // NAL length size
         // Both sets keep their two-byte lengths but lose the counts in front of them: 2 + 4 for
         // the sequence set and 2 + 2 for the picture set, 10 bytes in all.
         const Bytes sets = {0, 4, 0x67, 0x64, 0x00, 0x1F, 0, 2, 0x68, 0xEE};
         // This must be an ASSERT: it leaves the lambda before memcmp could read past a shorter
         // header. Only the lambda ends, and the loop goes on with the next row.
         ASSERT_EQ(m->cbSequenceHeader, sets.size());
         EXPECT_EQ(memcmp(m->dwSequenceHeader, sets.data(), sets.size()), 0);
       }},
      {"AVC record whose second sequence set runs past its end", kTrackVideo, "V_MPEG4/ISO/AVC", AvcRecord(true),
       {}, {}},
      {"AVC private of five bytes goes as MPEG-4", kTrackVideo, "V_MPEG4/ISO/AVC", {1, 2, 3, 4, 5}, {Fourcc("MP4V")},
       {FORMAT_MPEG2Video}, nullptr,
       [](const Types& types, const TrackEntry&) {
         auto* m = reinterpret_cast<const MPEG2VIDEOINFO*>(Format(types[0]));
         ASSERT_EQ(m->cbSequenceHeader, 5u);
         EXPECT_EQ(memcmp(m->dwSequenceHeader, "\1\2\3\4\5", 5), 0);
       }},
      {"RealVideo 4", kTrackVideo, "V_REAL/RV40", {9, 9}, {Fourcc("RV40")}, {FORMAT_VideoInfo}},
      {"Dirac", kTrackVideo, "V_DIRAC", {}, {Fourcc("vcrd")}, {FORMAT_DiracVideoInfo}},
      {"FLAC: the framed type first, both with the private data", kTrackAudio, "A_FLAC", {'f', 'L', 'a', 'C', 0, 0},
       {MEDIASUBTYPE_FLAC_FRAMED, FourccSubtype(0xF1AC)}, {FORMAT_WaveFormatEx, FORMAT_WaveFormatEx}, nullptr,
       [](const Types& types, const TrackEntry& t) {
         for (size_t i = 0; i < 2; ++i) {
           EXPECT_EQ(Wave(types[i])->cbSize, t.CodecPrivate.size());
           EXPECT_EQ(After(types[i], sizeof(WAVEFORMATEX)), t.CodecPrivate);
           // Two channels of 16 bits, from the loop's defaults, make 4 bytes a sample frame, hence
           // 4 * 44100 bytes a second.
           EXPECT_EQ(Wave(types[i])->nBlockAlign, 4);
           EXPECT_EQ(Wave(types[i])->nAvgBytesPerSec, 4u * 44100);
         }
       }},
      {"MP3", kTrackAudio, "A_MPEG/L3", {}, {FourccSubtype(0x0055)}, {FORMAT_WaveFormatEx}},
      {"Vorbis with two explicit sizes: Vorbis2 then Vorbis", kTrackAudio, "A_VORBIS", VorbisPrivate(2),
       {MEDIASUBTYPE_Vorbis2, MEDIASUBTYPE_Vorbis}, {FORMAT_VorbisFormat2, FORMAT_VorbisFormat}, nullptr,
       [](const Types& types, const TrackEntry& t) {
         auto* v2 = reinterpret_cast<const VORBISFORMAT2*>(Format(types[0]));
         EXPECT_EQ(v2->HeaderSize[0], 30u);
         EXPECT_EQ(v2->HeaderSize[1], 10u);
         EXPECT_EQ(v2->HeaderSize[2], 7u);
         // The three lacing bytes are dropped; the sizes they carried are now in HeaderSize.
         EXPECT_EQ(After(types[0], sizeof(VORBISFORMAT2)), Bytes(t.CodecPrivate.begin() + 3, t.CodecPrivate.end()));
         auto* v = reinterpret_cast<const VORBISFORMAT*>(Format(types[1]));
         EXPECT_EQ(v->nChannels, 2);
         EXPECT_EQ(v->nSamplesPerSec, 44100u);
         EXPECT_EQ(v->nAvgBitsPerSec, 0xFFFFFFFFu);
       }},
      {"Vorbis with one explicit size: Vorbis only", kTrackAudio, "A_VORBIS", VorbisPrivate(1), {MEDIASUBTYPE_Vorbis},
       {FORMAT_VorbisFormat}},
      {"Vorbis whose sizes pass the end: Vorbis only", kTrackAudio, "A_VORBIS", {2, 255, 255}, {MEDIASUBTYPE_Vorbis},
       {FORMAT_VorbisFormat}},
      {"AAC SBR: the doubled rate with five configuration bytes first", kTrackAudio, "A_AAC/MPEG4/LC/SBR", {},
       {aac, aac}, {FORMAT_WaveFormatEx, FORMAT_WaveFormatEx},
       [](TrackEntry& t) { t.Audio.SamplingFrequency.Set(22050.0); },
       [](const Types& types, const TrackEntry&) {
         EXPECT_EQ(Wave(types[0])->nSamplesPerSec, 44100u);
         // Two bytes of plain configuration and three of extension. 0x56 0xE5 holds the 11-bit
         // sync value 0x2B7 and object type 5 (SBR); 0xA0 holds the presence bit and rate index 4,
         // which is 44100 Hz.
         EXPECT_EQ(Wave(types[0])->cbSize, 5);
         // LC at 22050 Hz in stereo, then the SBR extension at 44100 Hz.
         EXPECT_EQ(After(types[0], sizeof(WAVEFORMATEX)), (Bytes{0x13, 0x90, 0x56, 0xE5, 0xA0}));
         // The second type describes the same track as plain LC, at the rate the track stores and
         // without the extension bytes.
         EXPECT_EQ(Wave(types[1])->nSamplesPerSec, 22050u);
         EXPECT_EQ(Wave(types[1])->cbSize, 2);
         // In bits 00010 0111 0010 000: object type 2 (LC), rate index 7 (22050 Hz), two channels.
         EXPECT_EQ(After(types[1], sizeof(WAVEFORMATEX)), (Bytes{0x13, 0x90}));
       }},
      {"AAC main profile", kTrackAudio, "A_AAC/MPEG2/MAIN", {}, {aac}, {FORMAT_WaveFormatEx}, nullptr,
       [](const Types& types, const TrackEntry&) {
         // Object type 1 (main), 44100 Hz, two channels.
         EXPECT_EQ(After(types[0], sizeof(WAVEFORMATEX)), (Bytes{0x0A, 0x10}));
       }},
      {"AAC without a known profile", kTrackAudio, "A_AAC/MPEG4/XYZ", {}, {}, {}},
      {"ACM format of its own", kTrackAudio, "A_MS/ACM", {0x61, 0x01, 2, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0},
       {FourccSubtype(0x0161)}, {FORMAT_WaveFormatEx}},
      {"ACM private too short for a format tag", kTrackAudio, "A_MS/ACM", {0x61, 0x01, 2, 0}, {}, {}},
      {"RealAudio COOK", kTrackAudio, "A_REAL/COOK", {7, 7}, {Fourcc("COOK")}, {FORMAT_WaveFormatEx}, nullptr,
       [](const Types& types, const TrackEntry&) {
         EXPECT_TRUE(types[0].IsTemporalCompressed());
         // The codec shows in the subtype alone: four characters do not fit in a 16-bit format
         // tag.
         EXPECT_EQ(Wave(types[0])->wFormatTag, 0);
         EXPECT_EQ(After(types[0], sizeof(WAVEFORMATEX)), (Bytes{7, 7}));
       }},
      {"RealAudio ID of ten characters", kTrackAudio, "A_REAL/COO", {}, {}, {}},
      {"UTF-8 text with language, name and private data", kTrackSubtitle, "S_TEXT/UTF8", {'a', 'b'},
       {MEDIASUBTYPE_UTF8}, {FORMAT_SubtitleInfo},
       [](TrackEntry& t) {
         t.Language = "ger";
         t.Name.assign(L"Deutsch");
       },
       [](const Types& types, const TrackEntry&) {
         auto* si = reinterpret_cast<const SUBTITLEINFO*>(Format(types[0]));
         // The offset counts from the start of the format block, and the private data is found
         // there below. A literal notices a change in the structure's layout, which sizeof would
         // follow silently.
         EXPECT_EQ(si->dwOffset, 520u);
         EXPECT_STREQ(si->IsoLang, "ger");
         EXPECT_STREQ(si->TrackName, L"Deutsch");
         EXPECT_EQ(After(types[0], 520), (Bytes{'a', 'b'}));
       }},
      {"ASS by its short ID", kTrackSubtitle, "S_ASS", {}, {MEDIASUBTYPE_ASS}, {FORMAT_SubtitleInfo}},
      {"VobSub", kTrackSubtitle, "S_VOBSUB", {}, {MEDIASUBTYPE_VOBSUB}, {FORMAT_SubtitleInfo}},
      {"plain text", kTrackSubtitle, "S_TEXT/ASCII", {}, {GUID_NULL}, {FORMAT_None}},
      // A string ends at its first zero byte: some writers pad codec IDs.
      {"padded AVC ID", kTrackVideo, std::string("V_MPEG4/ISO/AVC\0", 16), AvcRecord(false), {Fourcc("AVC1")},
       {FORMAT_MPEG2Video}},
      {"padded Vorbis ID", kTrackAudio, std::string("A_VORBIS\0", 9), VorbisPrivate(2),
       {MEDIASUBTYPE_Vorbis2, MEDIASUBTYPE_Vorbis}, {FORMAT_VorbisFormat2, FORMAT_VorbisFormat}},
      {"MP3 ID padded twice", kTrackAudio, std::string("A_MPEG/L3\0\0", 11), {}, {FourccSubtype(0x0055)},
       {FORMAT_WaveFormatEx}},
      {"zero byte inside an ID", kTrackAudio, std::string("A_MPEG\0/L3", 10), {}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new track for each row, so nothing a setup changed reaches the next one.
    TrackEntry t;
    t.TrackType.Set(row.trackType);
    // Copied by range to keep the zero bytes. Going through c_str() would strip the padding before
    // the code under test saw it, and would cut the ID with a zero byte inside down to "A_MPEG".
    t.CodecID.assign(row.codec.begin(), row.codec.end());
    t.CodecPrivate.assign(row.priv.begin(), row.priv.end());
    t.Video.PixelWidth.Set(320), t.Video.PixelHeight.Set(240);
    t.Audio.Channels.Set(2), t.Audio.SamplingFrequency.Set(44100.0), t.Audio.BitDepth.Set(16);
    // After the defaults, so that a row can replace them, as the SBR row does with 22050 Hz.
    if (row.setup) row.setup(t);
    Types types;
    EXPECT_EQ(MatroskaTrackMediaTypes(t, types), !row.subtypes.empty());
    // Ends the whole test on a wrong count, because the code below indexes the row's lists and the
    // checks read types[0] and types[1] without testing the size.
    ASSERT_EQ(types.GetCount(), row.subtypes.size());
    for (size_t i = 0; i < types.GetCount(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(types[i].subtype, row.subtypes[i]);
      EXPECT_EQ(types[i].formattype, row.formats[i]);
      // Follows from the track type, except that a subtitle track with a null subtype must come
      // out as plain text.
      const GUID major = row.trackType == kTrackVideo   ? MEDIATYPE_Video
                         : row.trackType == kTrackAudio ? MEDIATYPE_Audio
                         : row.subtypes[i] == GUID_NULL ? MEDIATYPE_Text
                                                        : MEDIATYPE_Subtitle;
      EXPECT_EQ(types[i].majortype, major);
    }
    if (row.check) row.check(types, t);
  }
}

// The expected name is the language, then a comma and the track's name if it has one, then the
// label in brackets. An empty language counts as English. An unknown code contributes nothing, but
// the space before the bracket stays, hence the leading space in " (Audio 1)".
TEST(MatroskaMediaTypesTest, PinNames) {
  const struct {
    const char* language;
    const wchar_t* name;
    const wchar_t* label;
    const wchar_t* expected;
  } rows[] = {
      {"", L"", L"Video 1", L"English (Video 1)"},
      {"qqq", L"", L"Audio 1", L" (Audio 1)"},  // a code no language has
      {"ger", L"Deutsch", L"Subtitle 1", L"German, Deutsch (Subtitle 1)"},
      {"fre", L"", L"Audio 2", L"French (Audio 2)"},
      {"", L"Commentary", L"Audio 3", L"English, Commentary (Audio 3)"},
  };
  for (const auto& row : rows) {
    TrackEntry t;
    // Assigned even when empty, so the row's value is tested and not whatever a new TrackEntry
    // starts with.
    t.Language = row.language;
    t.Name.assign(row.name);
    EXPECT_STREQ(MatroskaPinName(t, row.label), row.expected);
  }
}

}  // namespace
