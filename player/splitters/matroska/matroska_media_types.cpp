// Track media types by codec ID, and pin names.
#include "matroska_splitter.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include <cstring>
#include <string>

#include "media_helpers.h"
#include "player_media_types.h"

using namespace MatroskaReader;

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The first character lands in the lowest byte, so "AVC1" becomes 0x31435641. The uint8_t casts
// keep characters above 127 from sign-extending over the other bytes.
uint32_t Fourcc(const char* c) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

// Gives the three GUIDs and a sample size of 1, with no format block; callers attach that
// themselves, and AddAudio also replaces the sample size.
CMediaType Base(const GUID& major, const GUID& subtype, const GUID& format) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&major);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&format);
  mt.SetSampleSize(1);
  return mt;
}

// Block align and byte rate are worked out as for PCM, whatever the tag: 2 channels of 16 bits at
// 44100 Hz give 2 * 16 / 8 = 4 and 176400. cbSize stays 0, so a caller that appends codec data
// sets it afterwards.
WAVEFORMATEX AudioFormat(const TrackEntry& t, WORD tag) {
  WAVEFORMATEX wfe = {};
  wfe.wFormatTag = tag;
  wfe.nChannels = WORD(t.Audio.Channels.Get());
  wfe.nSamplesPerSec = DWORD(t.Audio.SamplingFrequency.Get());
  wfe.wBitsPerSample = WORD(t.Audio.BitDepth.Get());
  wfe.nBlockAlign = WORD(wfe.nChannels * wfe.wBitsPerSample / 8);
  wfe.nAvgBytesPerSec = wfe.nBlockAlign * wfe.nSamplesPerSec;
  return wfe;
}

void AddAudio(CAtlArray<CMediaType>& types, const GUID& subtype, const GUID& format, const void* block, size_t size,
              bool temporal = false) {
  CMediaType mt = Base(MEDIATYPE_Audio, subtype, format);
  // SetFormat copies the block, which lets callers pass stack structures and local vectors.
  mt.SetFormat(static_cast<const BYTE*>(block), ULONG(size));
  mt.SetSampleSize(256000);
  if (temporal) mt.SetTemporalCompression(TRUE);
  types.Add(mt);
}

// Xiph-laced headers: byte 0 the number of explicit sizes; false when the
// sizes do not fit the data.
bool SplitXiph(const CBinaryValue& data, std::vector<std::pair<size_t, size_t>>& parts) {
  // Parts hold offset and size into data, and stay empty when the split fails. Bytes 2, 30, 255,
  // 45 announce sizes 30 and 255 + 45 = 300, and a third part that takes whatever follows them.
  parts.clear();
  if (data.empty()) return false;
  size_t at = 1, total = 0;
  std::vector<size_t> sizes;
  for (int i = 0; i < data[0]; ++i) {
    size_t size = 0;
    uint8_t b;
    // A size is a run of bytes added up, and a byte below 255 ends it, so an exact 255 is written
    // as 255, 0.
    do {
      if (at >= data.size()) return false;
      b = data[at++];
      size += b;
    } while (b == 255);
    sizes.push_back(size), total += size;
  }
  // Here at is just past the size bytes and at most data.size(), so the subtraction cannot wrap.
  if (total > data.size() - at) return false;
  // The last part has no written size; it is the rest of the data, possibly nothing.
  sizes.push_back(data.size() - at - total);
  for (size_t size : sizes) parts.push_back({at, size}), at += size;
  return true;
}

// False means the private data is broken, and MatroskaTrackMediaTypes then empties the list. A
// codec ID that matches no branch returns true with nothing added, which the caller also reports
// as no types.
bool VideoTypes(const TrackEntry& t, const std::string& id, CAtlArray<CMediaType>& types) {
  const CBinaryValue& priv = t.CodecPrivate;
  const DWORD w = DWORD(t.Video.PixelWidth.Get()), h = DWORD(t.Video.PixelHeight.Get());
  if (id == "V_MS/VFW/FOURCC") {
    if (priv.size() < sizeof(BITMAPINFOHEADER)) return false;  // a header too short to read
    BITMAPINFOHEADER bih;
    // Copied out rather than cast, since the private bytes carry no alignment promise.
    memcpy(&bih, priv.data(), sizeof(bih));
    GUID subtype = FourccSubtype(bih.biCompression);
    // These two compression values are not character codes, so the bit depth picks the subtype
    // instead.
    if (bih.biCompression == BI_RGB || bih.biCompression == BI_BITFIELDS) {
      switch (bih.biBitCount) {
        case 1: subtype = MEDIASUBTYPE_RGB1; break;
        case 4: subtype = MEDIASUBTYPE_RGB4; break;
        case 8: subtype = MEDIASUBTYPE_RGB8; break;
        case 16: subtype = MEDIASUBTYPE_RGB565; break;
        case 24: subtype = MEDIASUBTYPE_RGB24; break;
        case 32: subtype = MEDIASUBTYPE_ARGB32; break;
        default: subtype = GUID_NULL; break;
      }
    }
    CMediaType mt = Base(MEDIATYPE_Video, subtype, FORMAT_VideoInfo);
    // 48 is the offset of bmiHeader in VIDEOINFOHEADER. The private data is itself a
    // BITMAPINFOHEADER with any codec bytes behind it, so copying it there completes the
    // structure.
    BYTE* f = mt.AllocFormatBuffer(ULONG(48 + priv.size()));
    if (!f) return false;
    memset(f, 0, 48);
    memcpy(f + 48, priv.data(), priv.size());
    types.Add(mt);
  } else if (id == "V_UNCOMPRESSED") {
  } else if (StartsWith(id, "V_MPEG4/ISO/AVC") && priv.size() > 5) {
    // AVC configuration record: sequence then picture parameter sets, each
    // copied with its 2-byte length.
    std::vector<BYTE> header;
    // Six bytes come before the first set: five fixed ones and the sequence set count in byte 5.
    size_t at = 6;
    // Moves the shared position over count sets, so the second call carries on where the first
    // ended. Length bytes 00 19 mean 25, and 27 bytes are copied, prefix included. A set that runs
    // past the private data fails the whole type.
    auto copySets = [&](int count) {
      for (int i = 0; i < count; ++i) {
        if (at + 2 > priv.size()) return false;
        const size_t length = size_t(priv[at]) << 8 | priv[at + 1];
        if (length > priv.size() - at - 2) return false;
        header.insert(header.end(), priv.begin() + ptrdiff_t(at), priv.begin() + ptrdiff_t(at + 2 + length));
        at += 2 + length;
      }
      return true;
    };
    // The count is in the low five bits, so 0xE1 means one set. At least one more byte has to
    // follow, because the picture set count is read next.
    if (!copySets(priv[5] & 0x1F) || at >= priv.size()) return false;
    const int pictureSets = priv[at++];
    if (!copySets(pictureSets)) return false;
    CMediaType mt = Base(MEDIATYPE_Video, FourccSubtype(Fourcc("AVC1")), FORMAT_MPEG2Video);
    // The header bytes start at dwSequenceHeader, inside the structure's declared size. The
    // allocation below is therefore never smaller than the structure, even with few or no header
    // bytes.
    const ULONG size = ULONG(FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader) + header.size());
    auto* mvih = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(size < sizeof(MPEG2VIDEOINFO) ? sizeof(MPEG2VIDEOINFO) : size));
    if (!mvih) return false;
    memset(mvih, 0, mt.FormatLength());
    mvih->hdr.bmiHeader.biSize = 40;
    mvih->hdr.bmiHeader.biWidth = LONG(w);
    mvih->hdr.bmiHeader.biHeight = LONG(h);
    mvih->hdr.bmiHeader.biPlanes = 1;
    mvih->hdr.bmiHeader.biBitCount = 24;
    mvih->hdr.bmiHeader.biCompression = Fourcc("AVC1");
    // Profile, level and NAL length size come from fixed places in the configuration record. The
    // low two bits of byte 4 hold the length size less one, so 0xFF gives 4.
    mvih->dwProfile = priv[1];
    mvih->dwLevel = priv[3];
    mvih->dwFlags = (priv[4] & 3) + 1;
    mvih->cbSequenceHeader = DWORD(header.size());
    if (!header.empty()) memcpy(mvih->dwSequenceHeader, header.data(), header.size());
    types.Add(mt);
  } else if (StartsWith(id, "V_MPEG4/")) {
    // The more specific AVC test has to come before this prefix, which matches those IDs too. Here
    // the private data is passed on whole as the sequence header, without being taken apart.
    CMediaType mt = Base(MEDIATYPE_Video, FourccSubtype(Fourcc("MP4V")), FORMAT_MPEG2Video);
    const ULONG size = ULONG(FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader) + priv.size());
    auto* mvih = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(size < sizeof(MPEG2VIDEOINFO) ? sizeof(MPEG2VIDEOINFO) : size));
    if (!mvih) return false;
    memset(mvih, 0, mt.FormatLength());
    mvih->hdr.bmiHeader.biSize = 40;
    mvih->hdr.bmiHeader.biWidth = LONG(w);
    mvih->hdr.bmiHeader.biHeight = LONG(h);
    mvih->hdr.bmiHeader.biPlanes = 1;
    mvih->hdr.bmiHeader.biBitCount = 24;
    mvih->hdr.bmiHeader.biCompression = Fourcc("MP4V");
    mvih->cbSequenceHeader = DWORD(priv.size());
    if (!priv.empty()) memcpy(mvih->dwSequenceHeader, priv.data(), priv.size());
    types.Add(mt);
  } else if (StartsWith(id, "V_REAL/RV")) {
    // Index 9 is the character after "V_REAL/RV", so "V_REAL/RV40" gives RV40. An ID that ends at
    // the prefix has no such character and gets a zero byte.
    const char fourcc[4] = {'R', 'V', id.size() > 9 ? id[9] : '\0', '0'};
    CMediaType mt = Base(MEDIATYPE_Video, FourccSubtype(Fourcc(fourcc)), FORMAT_VideoInfo);
    BYTE* f = mt.AllocFormatBuffer(ULONG(sizeof(VIDEOINFOHEADER) + priv.size()));
    if (!f) return false;
    // Only the fixed part is zeroed; the private data fills the remainder of the block.
    memset(f, 0, sizeof(VIDEOINFOHEADER));
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(f);
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = LONG(w);
    vih->bmiHeader.biHeight = LONG(h);
    vih->bmiHeader.biCompression = Fourcc(fourcc);
    if (!priv.empty()) memcpy(f + sizeof(VIDEOINFOHEADER), priv.data(), priv.size());
    types.Add(mt);
  } else if (id == "V_DIRAC") {
    CMediaType mt = Base(MEDIATYPE_Video, FourccSubtype(Fourcc("vcrd")), FORMAT_DiracVideoInfo);
    // 116 is the 112-byte VIDEOINFOHEADER2 plus a 4-byte length at offset 112, with the private
    // data after it.
    BYTE* f = mt.AllocFormatBuffer(ULONG(116 + priv.size()));
    if (!f) return false;
    memset(f, 0, 116);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(f);
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = LONG(w);
    vih->bmiHeader.biHeight = LONG(h);
    vih->dwPictAspectRatioX = w;
    vih->dwPictAspectRatioY = h;
    const DWORD length = DWORD(priv.size());
    memcpy(f + 112, &length, 4);
    if (!priv.empty()) memcpy(f + 116, priv.data(), priv.size());
    types.Add(mt);
  } else if (id == "V_MPEG2") {
    CMediaType mt;
    // When the helper refuses the private data nothing is added, and the track ends up without a
    // type.
    if (MakeMpeg2VideoMediaType(mt, priv.data(), DWORD(priv.size()), w, h)) types.Add(mt);
  }
  return true;
}

// Codec IDs with a fixed wave tag come from the table by exact match; the rest need their own
// layout below. Types are added in order of preference where a codec has more than one form. An
// unknown ID or unusable private data adds nothing.
void AudioTypes(const TrackEntry& t, const std::string& id, CAtlArray<CMediaType>& types) {
  const CBinaryValue& priv = t.CodecPrivate;
  static const struct {
    const char* id;
    WORD tag;
    bool privateFollows;
  } kTagged[] = {{"A_MPEG/L3", 0x0055, false},       {"A_MPEG/L2", 0x0050, false}, {"A_AC3", 0x2000, false},
                 {"A_DTS", 0x2001, false},           {"A_PCM/INT/LIT", 0x0001, false},
                 {"A_PCM/FLOAT/IEEE", 0x0003, false}, {"A_AAC", 0x00FF, true},      {"A_FLAC", 0xF1AC, true},
                 {"A_WAVPACK4", 0x5756, true},       {"A_TTA1", 0x77A1, false}};
  for (const auto& row : kTagged) {
    if (id != row.id) continue;
    WAVEFORMATEX wfe = AudioFormat(t, row.tag);
    std::vector<BYTE> block(sizeof(WAVEFORMATEX));
    // For these codecs the decoder's setup data sits right behind the WAVEFORMATEX, and cbSize
    // tells its length.
    if (row.privateFollows) {
      wfe.cbSize = WORD(priv.size());
      block.insert(block.end(), priv.begin(), priv.end());
    }
    // Copied in last, when cbSize is set and the insert can no longer move the block.
    memcpy(block.data(), &wfe, sizeof(wfe));
    // FLAC is offered twice with the same block, the framed subtype ahead of the one made from the
    // tag.
    if (row.tag == 0xF1AC) AddAudio(types, MEDIASUBTYPE_FLAC_FRAMED, FORMAT_WaveFormatEx, block.data(), block.size());
    AddAudio(types, FourccSubtype(row.tag), FORMAT_WaveFormatEx, block.data(), block.size());
    return;
  }
  if (id == "A_VORBIS") {
    std::vector<std::pair<size_t, size_t>> parts;
    // Vorbis keeps its three setup headers in the private data, so its first byte is 2 and the
    // third size is implied. If they do not split, the Vorbis2 type is left out and the plain one
    // below is still offered.
    if (SplitXiph(priv, parts) && parts.size() == 3) {
      std::vector<BYTE> block(sizeof(VORBISFORMAT2));
      VORBISFORMAT2 v2 = {};
      v2.Channels = DWORD(t.Audio.Channels.Get());
      v2.SamplesPerSec = DWORD(t.Audio.SamplingFrequency.Get());
      v2.BitsPerSample = DWORD(t.Audio.BitDepth.Get());
      for (int i = 0; i < 3; ++i) {
        // The headers are appended back to back, and HeaderSize is what lets a decoder tell them
        // apart.
        v2.HeaderSize[i] = DWORD(parts[size_t(i)].second);
        block.insert(block.end(), priv.begin() + ptrdiff_t(parts[size_t(i)].first),
                     priv.begin() + ptrdiff_t(parts[size_t(i)].first + parts[size_t(i)].second));
      }
      memcpy(block.data(), &v2, sizeof(v2));
      AddAudio(types, MEDIASUBTYPE_Vorbis2, FORMAT_VorbisFormat2, block.data(), block.size());
    }
    VORBISFORMAT v = {};
    v.nChannels = WORD(t.Audio.Channels.Get());
    v.nSamplesPerSec = DWORD(t.Audio.SamplingFrequency.Get());
    v.nMinBitsPerSec = v.nAvgBitsPerSec = v.nMaxBitsPerSec = 0xFFFFFFFF;
    AddAudio(types, MEDIASUBTYPE_Vorbis, FORMAT_VorbisFormat, &v, sizeof(v));
  } else if (id == "A_MS/ACM") {
    if (priv.size() < sizeof(PCMWAVEFORMAT)) return;  // no format tag to read
    // The private data is already a complete wave format, so it is passed on unchanged; its first
    // two bytes are the tag that gives the subtype.
    WORD tag;
    memcpy(&tag, priv.data(), 2);
    AddAudio(types, FourccSubtype(tag), FORMAT_WaveFormatEx, priv.data(), priv.size());
  } else if (StartsWith(id, "A_AAC/")) {
    int profile;
    // The order of these tests matters: an ID such as "A_AAC/MPEG4/LC/SBR" contains both "/SBR"
    // and "/LC" and has to be taken as SBR. An ID with none of the names gets no type.
    if (id.find("/MAIN") != std::string::npos) profile = 0;
    else if (id.find("/SBR") != std::string::npos) profile = -1;
    else if (id.find("/LC") != std::string::npos) profile = 1;
    else if (id.find("/SSR") != std::string::npos) profile = 2;
    else if (id.find("/LTP") != std::string::npos) profile = 3;
    else return;
    // Five bytes are kept for the codec configuration built below; the plain type uses the first
    // two.
    BYTE block[sizeof(WAVEFORMATEX) + 5] = {};
    WAVEFORMATEX wfe = AudioFormat(t, 0x00FF);
    const int length = MakeAacAudioSpecificConfig(block + sizeof(WAVEFORMATEX), profile, int(wfe.nSamplesPerSec),
                                                  wfe.nChannels);
    wfe.cbSize = 2;
    memcpy(block, &wfe, sizeof(wfe));
    // SBR doubles the output rate, so the first type offered has the doubled rates and the full
    // configuration: 24000 Hz becomes 48000. The plain type at the core rate follows for a decoder
    // without SBR.
    if (profile < 0) {
      WAVEFORMATEX sbr = wfe;
      sbr.cbSize = WORD(length);
      sbr.nSamplesPerSec *= 2;
      sbr.nAvgBytesPerSec *= 2;
      BYTE doubled[sizeof(block)];
      memcpy(doubled, block, sizeof(block));
      memcpy(doubled, &sbr, sizeof(sbr));
      AddAudio(types, FourccSubtype(0x00FF), FORMAT_WaveFormatEx, doubled, sizeof(WAVEFORMATEX) + size_t(length));
    }
    AddAudio(types, FourccSubtype(0x00FF), FORMAT_WaveFormatEx, block, sizeof(WAVEFORMATEX) + 2);
  } else if (StartsWith(id, "A_REAL/") && id.size() > 10) {
    WAVEFORMATEX wfe = AudioFormat(t, 0);
    std::vector<BYTE> block(sizeof(wfe));
    memcpy(block.data(), &wfe, sizeof(wfe));
    block.insert(block.end(), priv.begin(), priv.end());
    // The codec's four characters follow the 7-character "A_REAL/", and the length test above
    // makes sure that indexes 7 to 10 exist.
    AddAudio(types, FourccSubtype(Fourcc(id.c_str() + 7)), FORMAT_WaveFormatEx, block.data(), block.size(), true);
  }
}

void SubtitleTypes(const TrackEntry& t, const std::string& id, CAtlArray<CMediaType>& types) {
  if (id == "S_TEXT/ASCII") {
    types.Add(Base(MEDIATYPE_Text, GUID_NULL, FORMAT_None));
    return;
  }
  static const struct {
    const char* ids[2];
    const GUID* subtype;
  } kRows[] = {{{"S_TEXT/UTF8", nullptr}, &MEDIASUBTYPE_UTF8},    {{"S_TEXT/SSA", "S_SSA"}, &MEDIASUBTYPE_SSA},
               {{"S_TEXT/ASS", "S_ASS"}, &MEDIASUBTYPE_ASS},      {{"S_TEXT/SSF", "S_SSF"}, &MEDIASUBTYPE_SSF},
               {{"S_TEXT/USF", "S_USF"}, &MEDIASUBTYPE_USF},      {{"S_VOBSUB", nullptr}, &MEDIASUBTYPE_VOBSUB}};
  for (const auto& row : kRows) {
    // The second ID may be null, so it is tested before the comparison.
    if (id != row.ids[0] && !(row.ids[1] && id == row.ids[1])) continue;
    CMediaType mt = Base(MEDIATYPE_Subtitle, *row.subtype, FORMAT_SubtitleInfo);
    const CBinaryValue& priv = t.CodecPrivate;
    BYTE* f = mt.AllocFormatBuffer(ULONG(sizeof(SUBTITLEINFO) + priv.size()));
    if (!f) return;
    auto* si = reinterpret_cast<SUBTITLEINFO*>(f);
    memset(si, 0, sizeof(*si));
    // Tells the renderer where the private data starts, straight after the structure.
    si->dwOffset = sizeof(SUBTITLEINFO);
    // strncpy and wcsncpy add no terminator when the text fills the limit; the zeroed structure
    // provides it.
    strncpy(si->IsoLang, t.Language.c_str(), 3);
    wcsncpy(si->TrackName, t.Name.c_str(), 255);
    if (!priv.empty()) memcpy(f + sizeof(SUBTITLEINFO), priv.data(), priv.size());
    types.Add(mt);
    return;
  }
}

}  // namespace

// Replaces the contents of types with the track's formats in order of preference, and returns
// false when there are none. The type is built first, then the frame duration is filled in, then
// the display aspect; the last step copies the duration, so it has to stay behind the second.
bool MatroskaTrackMediaTypes(const TrackEntry& t, CAtlArray<CMediaType>& types) {
  types.RemoveAll();
  const std::string id = t.CodecIdText();
  switch (t.TrackType.Get()) {
    case kTrackVideo:
      if (!VideoTypes(t, id, types)) types.RemoveAll();
      break;
    case kTrackAudio:
      AudioTypes(t, id, types);
      break;
    case kTrackSubtitle:
      SubtitleTypes(t, id, types);
      break;
  }
  // Frame durations into the video formats.
  REFERENCE_TIME frame = 0;
  // An explicit frame rate wins: 25 gives 10000000 / 25 = 400000. Otherwise the default duration
  // is turned from nanoseconds into 100 ns units, so 40000000 gives the same 400000. With neither,
  // the duration in the formats is left alone.
  if (t.Video.FrameRate > 0) frame = REFERENCE_TIME(10000000 / t.Video.FrameRate.Get());
  else if (t.DefaultDuration != 0) frame = REFERENCE_TIME(int64_t(t.DefaultDuration.Get()) / 100);
  for (size_t i = 0; i < types.GetCount(); ++i) {
    CMediaType& mt = types[i];
    // Blocks too short for the header are skipped, which keeps the casts below inside the
    // allocation.
    if (!frame || mt.FormatLength() < sizeof(VIDEOINFOHEADER)) continue;
    if (mt.formattype == FORMAT_VideoInfo)
      reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->AvgTimePerFrame = frame;
    else if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) &&
             mt.FormatLength() >= sizeof(VIDEOINFOHEADER2))
      reinterpret_cast<VIDEOINFOHEADER2*>(mt.Format())->AvgTimePerFrame = frame;
  }
  // A display size: a VideoInfo2 type with its aspect before each VideoInfo one.
  const DWORD dw = DWORD(t.Video.DisplayWidth.Get()), dh = DWORD(t.Video.DisplayHeight.Get());
  if (dw && dh) {
    for (size_t i = 0; i < types.GetCount(); ++i) {
      CMediaType& mt = types[i];
      // MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, so its aspect is set in place and no second
      // type is needed.
      if (mt.formattype == FORMAT_MPEG2Video && mt.FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
        auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt.Format());
        vih2->dwPictAspectRatioX = dw, vih2->dwPictAspectRatioY = dh;
      }
      if (mt.formattype != FORMAT_VideoInfo || mt.FormatLength() < sizeof(VIDEOINFOHEADER)) continue;
      // The bitmap header and whatever follows it. With 10 private bytes, a block of 88 + 10 = 98
      // leaves 98 - 48 = 50, and the new block takes 72 + 50 = 122.
      const ULONG extra = mt.FormatLength() - FIELD_OFFSET(VIDEOINFOHEADER, bmiHeader);
      CMediaType v2 = mt;
      v2.SetFormatType(&FORMAT_VideoInfo2);
      BYTE* f = v2.AllocFormatBuffer(ULONG(FIELD_OFFSET(VIDEOINFOHEADER2, bmiHeader)) + extra);
      if (!f) continue;
      memset(f, 0, FIELD_OFFSET(VIDEOINFOHEADER2, bmiHeader));
      // Both headers share their first 48 bytes, including the AvgTimePerFrame set above.
      memcpy(f, mt.Format(), 48);
      memcpy(f + FIELD_OFFSET(VIDEOINFOHEADER2, bmiHeader), mt.Format() + FIELD_OFFSET(VIDEOINFOHEADER, bmiHeader),
             extra);
      auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(f);
      vih2->dwPictAspectRatioX = dw, vih2->dwPictAspectRatioY = dh;
      // InsertAt may move the array, so mt must not be used after this call.
      types.InsertAt(i, v2);
      // The original now sits at i + 1. Stepping over it keeps the loop from meeting the same
      // VideoInfo type again and inserting without end.
      ++i;
    }
  }
  return types.GetCount() > 0;
}

// An empty language counts as English, Matroska's default. With the name "Commentary" and the
// label "Audio" that gives "English, Commentary (Audio)"; an empty name drops out with its comma.
CStringW MatroskaPinName(const TrackEntry& t, const wchar_t* label) {
  CStringW name = t.Language.empty() ? CStringW(L"English") : LanguageNameFromIso6392(t.Language.c_str());
  if (!t.Name.empty()) name += CStringW(L", ") + t.Name.c_str();
  name += CStringW(L" (") + label + L")";
  return name;
}
