// Media types of MP4 tracks and the subtitle headers.
#include "mp4_media_types.h"

#include <windows.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <vector>

#include "dshow/guids.h"
#include "splitter_file_ex.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A type with a format block of `block` bytes followed by `extra`.
BYTE* MakeType(CMediaType& mt, const GUID& major, const GUID& subtype, const GUID& format, size_t block,
               const Bytes& extra = {}) {
  mt.InitMediaType();
  mt.SetType(&major);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&format);
  BYTE* p = mt.AllocFormatBuffer(ULONG(block + extra.size()));
  // Callers test for null and add no type in that case.
  if (!p) return nullptr;
  // Callers set only some of the fixed block's fields, so the rest, such as nBlockAlign in
  // AudioBlock, must start at zero.
  memset(p, 0, block + extra.size());
  if (!extra.empty()) memcpy(p + block, extra.data(), extra.size());
  return p;
}

// Reverses the byte order: "avc1" arrives as 0x61766331 and leaves as 0x31637661, the form a
// FOURCC subtype and biCompression take.
DWORD FourccFromType(uint32_t type) {
  // File order, first character in the lowest byte.
  return (type >> 24) | ((type >> 8) & 0xFF00) | ((type << 8) & 0xFF0000) | (type << 24);
}

// The subtype code of a sample entry type.
DWORD EntryCode(uint32_t type) {
  // Both tag cases return a value below 0x10000, which is how AddSampleEntryType tells a wave
  // format tag from a four-character code. For example, 0x6D730002 gives 0x0002.
  if ((type >> 16) == 0x6D73) return type & 0xFFFF;  // "ms" + a wave format tag
  if (type == KX3_Type(".mp3")) return 0x0055;
  return FourccFromType(type);
}

// The code with its four bytes as a string (a zero byte ends it) changed
// in case.
DWORD CaseVariant(DWORD code, int (*change)(int)) {
  DWORD out = 0;
  for (int i = 0; i < 4; ++i) {
    // The character is taken as an unsigned byte because tolower and toupper are undefined for
    // negative values other than EOF.
    const uint8_t c = uint8_t(code >> (8 * i));
    if (c == 0) {
      // The zero byte and all bytes above it are copied as they are. With "avc1" there is no zero
      // byte, and toupper turns 0x31637661 into 0x31435641.
      out |= code & ~((1u << (8 * i)) - 1);
      break;
    }
    out |= DWORD(uint8_t(change(c))) << (8 * i);
  }
  return out;
}

// Offers the same format twice, under the lower-case and the upper-case code, because subtypes are
// compared as GUIDs and a decoder may be registered for just one spelling.
void AddMpeg4Video(const KX3_MpegVideoSampleDescription& d, CAtlArray<CMediaType>& types) {
  const Bytes& info = d.GetDecoderInfo();
  for (const char* code : {"mp4v", "MP4V"}) {
    const DWORD fourcc = DWORD(uint8_t(code[0])) | DWORD(uint8_t(code[1])) << 8 | DWORD(uint8_t(code[2])) << 16 |
                         DWORD(uint8_t(code[3])) << 24;
    CMediaType mt;
    // The block ends at dwSequenceHeader, so the decoder info that MakeType appends lands exactly
    // in that trailing array, and cbSequenceHeader gives its length.
    auto* vi = reinterpret_cast<MPEG2VIDEOINFO*>(
        MakeType(mt, MEDIATYPE_Video, Mp4FourccSubtype(fourcc), FORMAT_MPEG2Video, offsetof(MPEG2VIDEOINFO, dwSequenceHeader), info));
    if (!vi) return;
    vi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vi->hdr.bmiHeader.biWidth = d.GetWidth();
    vi->hdr.bmiHeader.biHeight = d.GetHeight();
    vi->hdr.bmiHeader.biPlanes = 1;
    vi->hdr.bmiHeader.biBitCount = 24;
    vi->hdr.bmiHeader.biCompression = fourcc;
    // The picture aspect is the coded size itself, which amounts to square pixels.
    vi->hdr.dwPictAspectRatioX = d.GetWidth();
    vi->hdr.dwPictAspectRatioY = d.GetHeight();
    vi->cbSequenceHeader = DWORD(info.size());
    types.Add(mt);
  }
}

// MPEG-1 and MPEG-2 video: the sequence header at sample 0, else a plain
// type from the description.
void AddMpegVideo(const KX3_Sample& sample0, const KX3_MpegVideoSampleDescription& d,
                  const GUID& subtype, CBaseSplitterFileEx* file, CAtlArray<CMediaType>& types) {
  CMediaType mt;
  if (file) {
    // The header reader works from the file's current position, so the seek to sample 0 must come
    // first; the sample's size is passed along with it.
    file->Seek(int64_t(sample0.m_Offset));
    CBaseSplitterFileEx::VideoSequenceHeader h;
    if (file->ReadMpegVideoSequenceHeader(h, sample0.m_Size, &mt)) {
      types.Add(mt);
      return;
    }
  }
  // Reached without a file or when no sequence header was read. MakeType resets mt, so nothing
  // from the failed attempt stays in the type's fields.
  auto* vi = reinterpret_cast<VIDEOINFOHEADER*>(
      MakeType(mt, MEDIATYPE_Video, subtype, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), d.GetDecoderInfo()));
  if (!vi) return;
  vi->dwBitRate = d.GetAvgBitrate();
  vi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vi->bmiHeader.biWidth = d.GetWidth();
  vi->bmiHeader.biHeight = d.GetHeight();
  types.Add(mt);
}

// Fills a WAVEFORMATEX from the description, with the decoder info directly behind it. Returns
// null if the block can't be allocated; the pointer is into mt's own format buffer, so changes
// made through it change mt.
WAVEFORMATEX* AudioBlock(CMediaType& mt, WORD tag, const KX3_MpegAudioSampleDescription& d) {
  const Bytes& info = d.GetDecoderInfo();
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(
      MakeType(mt, MEDIATYPE_Audio, Mp4FourccSubtype(tag), FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX), info));
  if (!wf) return nullptr;
  wf->wFormatTag = tag;
  wf->nChannels = d.GetChannelCount();
  wf->nSamplesPerSec = d.GetSampleRate();
  // Bits to bytes per second: 128000 becomes 16000.
  wf->nAvgBytesPerSec = d.GetAvgBitrate() / 8;
  wf->wBitsPerSample = d.GetSampleSize();
  // cbSize has 16 bits, so the count is capped instead of wrapping round.
  wf->cbSize = WORD(std::min<size_t>(info.size(), 0xFFFF));
  return wf;
}

void AddMpegAudio(const KX3_Sample& sample0, const KX3_MpegAudioSampleDescription& d, CBaseSplitterFileEx* file,
                  CAtlArray<CMediaType>& types) {
  CMediaType mt;
  switch (d.GetObjectTypeIndication()) {
    case 0x40: case 0x66: case 0x67: case 0x68: {
      // The description's channel count stands unless the decoder info has at least two bytes. A
      // second byte of 0x10 then gives 0x10 >> 3 = 2 channels.
      WAVEFORMATEX* wf = AudioBlock(mt, 0x00FF, d);
      if (!wf) return;
      // The channel configuration of the AudioSpecificConfig.
      if (d.GetDecoderInfo().size() >= 2) wf->nChannels = (d.GetDecoderInfo()[1] >> 3) & 0x0F;
      types.Add(mt);
      return;
    }
    case 0x69: case 0x6B: {
      if (file) {
        // The frame header in sample 0 is preferred to the description's fields, which serve only
        // when there is no file or the header can't be read.
        file->Seek(int64_t(sample0.m_Offset));
        CBaseSplitterFileEx::MpegAudioHeader h;
        if (file->ReadMpegAudioHeader(h, sample0.m_Size, false, &mt)) {
          types.Add(mt);
          return;
        }
      }
      if (AudioBlock(mt, 0x0055, d)) types.Add(mt);
      return;
    }
    // Any other object type adds nothing, and the track's list stays empty.
    default: return;
  }
}

void AddSubtitle(const GUID& subtype, const Mp4TrackContext& c, const std::string& header,
                 CAtlArray<CMediaType>& types) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Subtitle);
  mt.SetSubtype(&subtype);
  if (SetSubtitleFormat(mt, c.language, c.name, header)) types.Add(mt);
}

// Builds the AVC types from the raw avcC record: the parameter sets become the sequence header,
// and the profile, level and length size come from its first five bytes.
void AddAvc1(const KX3_VisualSampleEntry& avc1, const KX3_AvcCAtom& avcC, CAtlArray<CMediaType>& types) {
  const KX3_DataBuffer& raw = avcC.GetRawBytes();
  const uint8_t* p = raw.GetData();
  const size_t n = raw.GetDataSize();
  // Parameter sets from byte 5: sequence, then picture; each a count
  // (low 5 bits) of sets with 16-bit lengths, copied with their lengths.
  Bytes sets;
  size_t at = 5;
  for (int pass = 0; pass < 2 && at < n; ++pass) {
    // The upper three bits are masked off, so a byte of 0xE1 means one set.
    const unsigned count = p[at++] & 0x1F;
    for (unsigned i = 0; i < count; ++i) {
      if (at + 2 > n) break;
      // The two length bytes are counted in, so 00 19 gives 27 bytes to copy: the prefix and a set
      // of 25.
      const size_t length = size_t(p[at] << 8 | p[at + 1]) + 2;
      if (at + length > n) break;
      sets.insert(sets.end(), p + at, p + at + length);
      at += length;
    }
  }
  // Reads past the end of a short record give zero instead of touching memory beyond it.
  auto byte = [&](size_t i) { return i < n ? p[i] : 0; };
  for (const char* code : {"avc1", "AVC1"}) {
    const DWORD fourcc = DWORD(uint8_t(code[0])) | DWORD(uint8_t(code[1])) << 8 | DWORD(uint8_t(code[2])) << 16 |
                         DWORD(uint8_t(code[3])) << 24;
    CMediaType mt;
    auto* vi = reinterpret_cast<MPEG2VIDEOINFO*>(
        MakeType(mt, MEDIATYPE_Video, Mp4FourccSubtype(fourcc), FORMAT_MPEG2Video, offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sets));
    if (!vi) return;
    vi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vi->hdr.bmiHeader.biWidth = avc1.GetWidth();
    vi->hdr.bmiHeader.biHeight = avc1.GetHeight();
    vi->hdr.bmiHeader.biPlanes = 1;
    vi->hdr.bmiHeader.biBitCount = 24;
    vi->hdr.bmiHeader.biCompression = fourcc;
    vi->hdr.dwPictAspectRatioX = avc1.GetWidth();
    vi->hdr.dwPictAspectRatioY = avc1.GetHeight();
    vi->dwProfile = byte(1);
    vi->dwLevel = byte(3);
    // For this format dwFlags holds the size of the length before each NAL unit. The record stores
    // it less one: low bits of 3 mean 4 bytes.
    vi->dwFlags = (byte(4) & 3) + 1;
    vi->cbSequenceHeader = DWORD(sets.size());
    types.Add(mt);
  }
}

// The first visual or audio entry in the table decides the result and later ones are not looked
// at. The table's entry bytes follow the format block, so a decoder can find the codec's own data
// there.
void AddSampleEntryType(KX3_StsdAtom& stsd, CAtlArray<CMediaType>& types) {
  const KX3_DataBuffer& entryBytes = stsd.GetEntryBytes();
  const Bytes extra(entryBytes.GetData(), entryBytes.GetData() + entryBytes.GetDataSize());
  for (KX3_Atom* child : stsd.GetChildren()) {
    if (auto* visual = dynamic_cast<KX3_VisualSampleEntry*>(child)) {
      const DWORD code = EntryCode(visual->GetType());
      std::vector<DWORD> codes{code};
      // The original spelling stays first. A variant equal to it is dropped: "jpeg" yields itself
      // and "JPEG", and a code without letters yields one type.
      for (DWORD v : {CaseVariant(code, tolower), CaseVariant(code, toupper)})
        if (v != code) codes.push_back(v);
      for (DWORD c : codes) {
        CMediaType mt;
        auto* vi = reinterpret_cast<VIDEOINFOHEADER*>(
            MakeType(mt, MEDIATYPE_Video, Mp4FourccSubtype(c), FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), extra));
        if (!vi) return;
        vi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vi->bmiHeader.biWidth = visual->GetWidth();
        vi->bmiHeader.biHeight = visual->GetHeight();
        vi->bmiHeader.biCompression = c;
        types.Add(mt);
      }
      return;
    }
    if (auto* audio = dynamic_cast<KX3_AudioSampleEntry*>(child)) {
      const DWORD code = EntryCode(audio->GetType());
      const KX3_AudioFields& f = audio->GetFields();
      CMediaType mt;
      auto* wf = reinterpret_cast<WAVEFORMATEX*>(
          MakeType(mt, MEDIATYPE_Audio, Mp4FourccSubtype(code), FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX), extra));
      if (!wf) return;
      // A four-character code doesn't fit the 16-bit tag, so the tag is zero and the subtype alone
      // identifies the format.
      wf->wFormatTag = code < 0x10000 ? WORD(code) : 0;
      wf->nChannels = f.channel_count;
      // The rate is 16.16 fixed point: 0xBB800000 is 48000.
      wf->nSamplesPerSec = f.sample_rate >> 16;
      wf->wBitsPerSample = f.sample_size;
      // With a zero here, the demultiplexer's IsFrameSample works out the frame as channels times
      // sample size, such as 2 * 16 / 8 = 4 bytes.
      wf->nBlockAlign = f.version == 1 ? WORD(f.bytes_per_frame) : 0;
      wf->cbSize = WORD(std::min<size_t>(extra.size(), 0xFFFF));
      types.Add(mt);
      return;
    }
  }
}

}  // namespace

// Sets only the format part; the caller sets the major type and subtype. The block is a
// SubtitleStreamInfo followed by the header text, without a terminating zero.
bool SetSubtitleFormat(CMediaType& mt, const std::string& language, const std::wstring& name, const std::string& header) {
  mt.SetFormatType(&FORMAT_SubtitleStreamInfo);
  BYTE* p = mt.AllocFormatBuffer(ULONG(sizeof(SubtitleStreamInfo) + header.size()));
  if (!p) return false;
  // Zeroes the unused tail of a short language or name. The header's part needs no clearing, as
  // the copy below overwrites all of it.
  memset(p, 0, sizeof(SubtitleStreamInfo));
  auto* si = reinterpret_cast<SubtitleStreamInfo*>(p);
  si->dwOffset = sizeof(SubtitleStreamInfo);
  memcpy(si->IsoLang, language.c_str(), std::min<size_t>(language.size(), 3));
  // Names longer than the field are cut to its 255 units.
  const size_t units = std::min<size_t>(name.size(), 255);
  memcpy(si->TrackName, name.c_str(), units * sizeof(WCHAR));
  if (!header.empty()) memcpy(p + sizeof(SubtitleStreamInfo), header.data(), header.size());
  return true;
}

// Reads 16 entries of 4 bytes without a length, so the caller must supply at least 64 bytes. The
// first byte of each entry is ignored.
std::string VobSubHeader(int width, int height, const uint8_t* palette) {
  std::string colours;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* e = palette + 4 * i;
    // Stretches video-range luma to the full range: 16 becomes 0 and 235 becomes 255. Values
    // outside are clamped.
    const int y = std::clamp((int(e[1]) - 16) * 255 / 219, 0, 255);
    const double cb = e[2] - 128.0, cr = e[3] - 128.0;
    auto limit = [](double v) { return int(std::clamp(v, 0.0, 255.0)); };
    // Results are clamped, then cut to whole numbers. An entry with bytes 81, 90, 240 after the
    // first has y = 75 and gives 232, 8, 7, written as e80807.
    const int r = limit(y + 1.4022 * cr), g = limit(y - 0.3456 * cb - 0.7145 * cr), b = limit(y + 1.771 * cb);
    char rgb[8];
    snprintf(rgb, sizeof rgb, "%02x%02x%02x", r, g, b);
    if (i) colours += ",";
    colours += rgb;
  }
  char text[512];
  snprintf(text, sizeof text, "# VobSub index file, v7 (do not modify this line!)\nsize: %dx%d\npalette: %s\n", width,
           height, colours.c_str());
  return text;
}

// The style must keep the name Text, because the lines built in DeliverText refer to it. PlayResX
// and PlayResY make the frame size the coordinate space for positions in the script.
std::string SsaScriptHeader(int width, int height) {
  char text[512];
  snprintf(text, sizeof text,
           "[Script Info]\nScriptType: v4.00++\nScaledBorderAndShadow: yes\nPlayResX: %d\nPlayResY: %d\n[V4++ Styles]\n"
           "Style: Text,Arial,12,&H00ffffff,&H0000ffff,&H00000000,&H80000000,0,0,0,0,100,100,0,0.00,3,0,0,2,0,0,0,0,1,1\n",
           width, height);
  return text;
}

// Sample 0's description chooses the route for the whole track: an MPEG description, another
// description, or, with none, the atoms of the sample table. The list is emptied first, so a track
// with no samples or an unsupported format ends with no types.
void BuildMp4TrackMediaTypes(KX3_Track& track, const Mp4TrackContext& c, CAtlArray<CMediaType>& types) {
  types.RemoveAll();
  KX3_Sample sample0;
  if (track.GetSample(0, sample0) != KX3_OK) return;
  KX3_SampleDescription* d = track.GetSampleDescription(sample0.m_DescriptionIndex);
  if (d && d->GetType() == KX3_SampleDescription::TYPE_MPEG) {
    if (auto* system = dynamic_cast<KX3_MpegSystemSampleDescription*>(d)) {
      // The 64 bytes are the 16 palette entries that VobSubHeader reads unchecked.
      if (system->GetObjectTypeIndication() != 0xE0 || system->GetDecoderInfo().size() < 64) return;
      int width = 720, height = 576;
      // Track header sizes are 16.16 fixed point: 0x02D00000 >> 16 is 720. Without a track header
      // the defaults above stay.
      if (KX3_TkhdAtom* tkhd = track.GetTrakAtom()->GetTkhdAtom())
        width = int(tkhd->GetWidth() >> 16), height = int(tkhd->GetHeight() >> 16);
      AddSubtitle(MEDIASUBTYPE_VOBSUB_MP4, c, VobSubHeader(width, height, system->GetDecoderInfo().data()), types);
    } else if (auto* video = dynamic_cast<KX3_MpegVideoSampleDescription*>(d)) {
      const uint8_t oti = video->GetObjectTypeIndication();
      if (oti == 0x20) AddMpeg4Video(*video, types);
      else if (oti >= 0x60 && oti <= 0x65) AddMpegVideo(sample0, *video, MEDIASUBTYPE_MPEG2_VIDEO, c.file, types);
      else if (oti == 0x6A) AddMpegVideo(sample0, *video, MEDIASUBTYPE_MPEG1Payload, c.file, types);
    } else if (auto* audio = dynamic_cast<KX3_MpegAudioSampleDescription*>(d)) {
      AddMpegAudio(sample0, *audio, c.file, types);
    }
    return;
  }
  if (d) {
    auto* unknown = static_cast<KX3_UnknownSampleDescription*>(d);
    // Zero stands for a missing entry and matches neither text type.
    const uint32_t type = unknown->GetSampleEntry() ? unknown->GetSampleEntry()->GetType() : 0;
    // This subtype is what DeliverText tests on the connected pin before it turns cues into script
    // lines.
    if (type == KX3_Type("text") || type == KX3_Type("tx3g"))
      AddSubtitle(MEDIASUBTYPE_SSA_V4PP, c, SsaScriptHeader(c.frame.width, c.frame.height), types);
    return;
  }
  KX3_TrakAtom* trak = track.GetTrakAtom();
  // Must come before the general route: avc1 is a visual entry too, and AddSampleEntryType would
  // describe it without its parameter sets. An avc1 with no avcC gets no type.
  if (auto* avc1 = dynamic_cast<KX3_VisualSampleEntry*>(trak->FindChild("mdia/minf/stbl/stsd/avc1"))) {
    if (auto* avcC = dynamic_cast<KX3_AvcCAtom*>(avc1->GetChild(KX3_Type("avcC")))) AddAvc1(*avc1, *avcC, types);
    return;
  }
  if (auto* stsd = dynamic_cast<KX3_StsdAtom*>(trak->FindChild("mdia/minf/stbl/stsd"))) AddSampleEntryType(*stsd, types);
}
