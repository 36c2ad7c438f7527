// The FLV splitter's pins, duration and tag loop.
#include "flv_splitter.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// These tag types also serve as pin ids: CreateOutputPins adds each pin under its TagType, and
// SeekDemux and RunDemuxLoop address the pins by the same numbers.
constexpr uint8_t kAudio = 8, kVideo = 9;
// The tags looked at for the streams when the file opens.
constexpr int kScanTags = 100;
// The last bytes read for the duration.
constexpr int64_t kDurationSpan = 65536;

// Puts the code in Data1 of the standard media subtype base, so a wave format tag works as well as
// a four-character code.
GUID FourccGuid(uint32_t code) { return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }
// The first character lands in the lowest byte: "FLV1" gives 0x31564C46.
constexpr uint32_t Fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

}  // namespace

CFLVSplitterFilter::CFLVSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(nullptr, outer, phr, CLSID_FLVSplitterFilter) {}

CFLVSplitterFilter::~CFLVSplitterFilter() {
  RemoveOutputPins();
  m_pFile.reset();
}

// Takes 15 bytes: the 4-byte size of the previous tag and this tag's 11-byte header. On success
// the parser stands at the first data byte, so callers find the next record at GetPosition() +
// DataSize and this one's start at GetPosition() - 15. It also fails when the data would run past
// the end of the file, with the header already consumed.
bool CFLVSplitterFilter::ReadTag(FlvTag& t) {
  CBaseSplitterFileEx& f = *m_pFile;
  if (f.GetRemaining() < 15) return false;
  t.PreviousTagSize = uint32_t(f.ReadBits(32));
  t.TagType = uint8_t(f.ReadBits(8));
  t.DataSize = uint32_t(f.ReadBits(24));
  // The stamp's low 24 bits come first and its top 8 bits follow in a byte of their own: 00 00 10
  // 01 reads as 0x01000010.
  t.TimeStamp = uint32_t(f.ReadBits(24));
  t.TimeStamp |= uint32_t(f.ReadBits(8)) << 24;
  t.StreamID = uint32_t(f.ReadBits(24));
  return f.GetRemaining() >= int64_t(t.DataSize);
}

// Consumes one byte, checked against the end of the file and not of the tag, so a caller that
// needs the byte to be the tag's own tests DataSize first. 0x2F gives format 2, rate 3, size 1,
// type 1, which AudioType turns into MP3, 44100 Hz, 16 bits, stereo.
bool CFLVSplitterFilter::ReadAudioTag(FlvAudioTag& t) {
  CBaseSplitterFileEx& f = *m_pFile;
  if (!f.GetRemaining()) return false;
  t.SoundFormat = uint8_t(f.ReadBits(4));
  t.SoundRate = uint8_t(f.ReadBits(2));
  t.SoundSize = uint8_t(f.ReadBits(1));
  t.SoundType = uint8_t(f.ReadBits(1));
  return true;
}

bool CFLVSplitterFilter::ReadVideoTag(FlvVideoTag& t) {
  CBaseSplitterFileEx& f = *m_pFile;
  if (!f.GetRemaining()) return false;
  t.FrameType = uint8_t(f.ReadBits(4));
  t.CodecID = uint8_t(f.ReadBits(4));
  return true;
}

// Tries every byte equal to 8 or 9 as a tag type and accepts it once the sizes agree. On failure
// `position` is unchanged and the parser stands wherever the search ended.
bool CFLVSplitterFilter::Sync(int64_t& position) {
  CBaseSplitterFileEx& f = *m_pFile;
  f.Seek(position);
  const int64_t length = f.GetAvailableLength();
  while (f.GetRemaining() >= 11) {
    int type = 0;
    while (f.GetRemaining() > 0) {
      type = int(f.ReadBits(8));
      if (type == kAudio || type == kVideo) break;
    }
    if (type != kAudio && type != kVideo) return false;
    const int64_t p = f.GetPosition();
    if (f.GetRemaining() < 10) return false;
    const uint32_t size = uint32_t(f.ReadBits(24));
    // Steps over the time stamp and stream id, 7 bytes, to reach the data.
    f.ReadBits(24);
    f.ReadBits(32);
    const int64_t end = f.GetPosition() + size;
    if (end <= length) {
      // A tag's recorded size counts its 11 header bytes: with 100 data bytes the next record must
      // begin with 111.
      f.Seek(end);
      // The next record's previous-size field is read only when it is there.
      if (end == length || (f.GetRemaining() >= 4 && f.ReadBits(32) == uint64_t(size) + 11)) {
        // p is one past the type byte, and the previous-size field fills the four bytes before
        // that byte. A type byte at 104 gives p 105 and a record start of 100, where ReadTag has
        // to begin.
        position = p - 5;
        f.Seek(position);
        return true;
      }
    }
    // Rejected: the search resumes right after the false type byte, since the real one may lie
    // within the bytes just read as a header.
    f.Seek(p);
  }
  return false;
}

// Needs mt.subtype to be GUID_NULL on entry, because a format without a case leaves it so and that
// is how failure is told.
bool CFLVSplitterFilter::AudioType(const FlvAudioTag& at, CMediaType& mt) {
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (!wfe) return false;
  memset(wfe, 0, sizeof(WAVEFORMATEX));
  // Rates 0 to 3 give 5512, 11025, 22050 and 44100 Hz.
  wfe->nSamplesPerSec = (1u << at.SoundRate) * 44100 / 8;
  wfe->wBitsPerSample = WORD(8 * at.SoundSize + 8);
  wfe->nChannels = WORD(at.SoundType + 1);
  switch (at.SoundFormat) {
    case 0:
      mt.subtype = MEDIASUBTYPE_PCM;
      wfe->wFormatTag = WAVE_FORMAT_PCM;
      break;
    case 1: mt.subtype = FourccGuid(Fourcc("ASWF")); break;
    case 2: {
      mt.subtype = FourccGuid(WAVE_FORMAT_MPEGLAYER3);
      wfe->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
      // A frame header right at the start of the data gives the full type.
      CBaseSplitterFileEx::MpegAudioHeader h;
      CMediaType mp3;
      // Without such a header, the type built from the tag byte's bits stands.
      if (m_pFile->ReadMpegAudioHeader(h, 4, false, &mp3)) mt = mp3;
      break;
    }
    case 5:
    case 6: mt.subtype = FourccGuid(Fourcc("NELL")); break;
    default: break;
  }
  return mt.subtype != GUID_NULL;
}

// Reads the size from the picture header itself, moving the parser an amount that depends on the
// codec; the caller must seek afterwards. `interFrame` separates a VP6 frame that merely lacks a
// size from data no type can be made of.
bool CFLVSplitterFilter::VideoType(const FlvVideoTag& vt, bool& interFrame, CMediaType& mt) {
  CBaseSplitterFileEx& f = *m_pFile;
  interFrame = false;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return false;
  memset(vih, 0, sizeof(VIDEOINFOHEADER));
  BITMAPINFOHEADER* bih = &vih->bmiHeader;
  if (vt.CodecID == 2) {  // Sorenson H.263
    // A picture opens with a 17-bit start code of value 1; the size code comes after 13 further
    // bits.
    if (f.ReadBits(17) != 1) return false;
    f.ReadBits(13);
    int width = 0, height = 0;
    // Codes 0 and 1 carry the size explicitly, in 8 or 16 bits a side; 2 to 6 name fixed sizes.
    // Any other code leaves zeros and is refused below.
    switch (f.ReadBits(3)) {
      case 0:
        width = int(f.ReadBits(8));
        height = int(f.ReadBits(8));
        break;
      case 1:
        width = int(f.ReadBits(16));
        height = int(f.ReadBits(16));
        break;
      case 2: width = 352, height = 288; break;
      case 3: width = 176, height = 144; break;
      case 4: width = 128, height = 96; break;
      case 5: width = 320, height = 240; break;
      case 6: width = 160, height = 120; break;
      default: break;
    }
    if (!width || !height) return false;
    bih->biWidth = width;
    bih->biHeight = height;
    bih->biCompression = Fourcc("FLV1");
    mt.subtype = FourccGuid(bih->biCompression);
    return true;
  }
  if (vt.CodecID == 4 || vt.CodecID == 5) {  // VP6, VP6 with alpha
    // Skips the adjustment bytes ahead of the VP6 frame, one or four, the same counts RunDemuxLoop
    // leaves out of its packets.
    f.ReadBits(vt.CodecID == 4 ? 8 : 32);
    if (f.ReadBits(1)) {  // an inter frame: its header holds no size
      interFrame = true;
      return false;
    }
    f.ReadBits(6);
    const bool separated = f.ReadBits(1) != 0;
    f.ReadBits(5);
    const int profile = int(f.ReadBits(2));
    f.ReadBits(1);
    // These 16 bits are present only in these two cases; misjudging them would shift the size
    // bytes that follow.
    if (separated || profile == 0) f.ReadBits(16);
    // Sizes count 16-pixel blocks, height before width: bytes 15 and 20 mean 320 by 240.
    const int codedHeight = int(f.ReadBits(8)) * 16, codedWidth = int(f.ReadBits(8)) * 16;
    const int shownHeight = int(f.ReadBits(8)) * 16, shownWidth = int(f.ReadBits(8)) * 16;
    if ((shownWidth && shownWidth != codedWidth) || (shownHeight && shownHeight != codedHeight)) {
      mt.SetFormatType(&FORMAT_VideoInfo2);
      auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
      if (!vih2) return false;
      memset(vih2, 0, sizeof(VIDEOINFOHEADER2));
      vih2->dwPictAspectRatioX = DWORD(shownWidth);
      vih2->dwPictAspectRatioY = DWORD(shownHeight);
      // The larger format block replaces the first one, so the old `bih` must not be used any
      // more.
      bih = &vih2->bmiHeader;
    }
    bih->biWidth = codedWidth;
    bih->biHeight = codedHeight;
    bih->biCompression = Fourcc("FLV4");
    mt.subtype = FourccGuid(bih->biCompression);
    return true;
  }
  return false;
}

// Checks the file header, makes at most one pin of each kind from the first tags, then looks for
// the duration. Fails when no pin came of it.
HRESULT CFLVSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  m_pFile.reset();
  HRESULT hr = S_OK;
  auto file = std::unique_ptr<CBaseSplitterFileEx>(new (std::nothrow) CBaseSplitterFileEx(reader, hr, 2048, false, false));
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  // The member is set only once the reader has been built without error, so a failure above leaves
  // it null.
  m_pFile = std::move(file);
  CBaseSplitterFileEx& f = *m_pFile;

  m_rtNewStart = m_rtCurrent = 0;
  m_rtNewStop = m_rtStop = m_rtDuration = 0;

  if (f.ReadBits(24) != 0x464C56 || f.ReadBits(8) != 1) return E_FAIL;
  // The presence flags are often wrong: both kinds are looked for anyway.
  f.ReadBits(5);
  f.ReadBits(1);
  f.ReadBits(1);
  f.ReadBits(1);
  bool seekAudio = true, seekVideo = true;
  // The offset leads to the first previous-size field, not to a tag header, which matches where
  // ReadTag starts.
  DataOffset = uint32_t(f.ReadBits(32));
  f.Seek(DataOffset);

  FlvTag t;
  for (int i = 0; i < kScanTags && (seekAudio || seekVideo) && ReadTag(t); ++i) {
    // Fixed before the type readers run, as they move the parser by varying amounts.
    const int64_t next = f.GetPosition() + t.DataSize;
    CMediaType mt;
    mt.SetSampleSize(1);
    mt.subtype = GUID_NULL;
    const wchar_t* name = nullptr;
    if (t.TagType == kAudio && t.DataSize > 0 && seekAudio) {
      name = L"Audio";
      FlvAudioTag at;
      if (ReadAudioTag(at)) {
        // The first audio tag with data decides: if AudioType cannot name its format, the file
        // gets no audio pin.
        seekAudio = false;
        AudioType(at, mt);
      }
    } else if (t.TagType == kVideo && t.DataSize > 0 && seekVideo) {
      name = L"Video";
      FlvVideoTag vt;
      // Only a tag marked as a key frame is tried. A VP6 one whose data turns out to be an inter
      // frame reopens the search.
      if (ReadVideoTag(vt) && vt.FrameType == 1) {
        seekVideo = false;
        bool interFrame = false;
        VideoType(vt, interFrame, mt);
        if (interFrame) seekVideo = true;
      }
    }
    if (name && mt.subtype != GUID_NULL) {
      CAtlArray<CMediaType> types;
      types.Add(mt);
      HRESULT pinResult = S_OK;
      AddOutputPin(t.TagType, std::make_unique<CBaseSplitterOutputPin>(types, name, this, this, &pinResult));
    }
    f.Seek(next);
  }

  // The scan has to jump near the end of the file. Without random access the duration stays 0, and
  // SeekDemux then goes to the first tag whatever the target.
  if (f.IsRandomAccess()) ScanDuration();
  m_rtNewStop = m_rtStop = m_rtDuration;
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

// Takes the largest stamp among the last tags, so their order does not matter. The result is the
// latest tag's start in 100 ns units: 90500 ms becomes 905000000.
void CFLVSplitterFilter::ScanDuration() {
  CBaseSplitterFileEx& f = *m_pFile;
  // A file of 1000000 bytes is searched from 934464; a short one from its first tag.
  int64_t position = std::max<int64_t>(DataOffset, f.GetAvailableLength() - kDurationSpan);
  if (!Sync(position)) return;
  FlvTag t;
  while (ReadTag(t)) {
    const int64_t next = f.GetPosition() + t.DataSize;
    FlvAudioTag at;
    FlvVideoTag vt;
    if ((t.TagType == kAudio && ReadAudioTag(at)) || (t.TagType == kVideo && ReadVideoTag(vt)))
      m_rtDuration = std::max<REFERENCE_TIME>(m_rtDuration, REFERENCE_TIME(t.TimeStamp) * 10000);
    f.Seek(next);
  }
}

bool CFLVSplitterFilter::InitDemux() { return true; }

void CFLVSplitterFilter::SeekDemux(REFERENCE_TIME rt) {
  CBaseSplitterFileEx& f = *m_pFile;
  if (m_rtDuration <= 0 || rt <= 0) {
    f.Seek(DataOffset);
    return;
  }
  // A kind without a pin counts as found already, otherwise the walk back would look for it in
  // vain.
  bool findAudio = FindOutputPin(kAudio) != nullptr, findVideo = FindOutputPin(kVideo) != nullptr;
  const int64_t span = f.GetAvailableLength() - DataOffset;
  // Assumes an even byte rate: a target at a quarter of the duration starts a quarter of the way
  // into the tags.
  int64_t position = DataOffset + int64_t(double(span) * (double(rt) / double(m_rtDuration)));
  if (!Sync(position)) {
    f.Seek(DataOffset);
    return;
  }
  FlvTag t;
  // Forward to the first tag at or after the target.
  while (ReadTag(t)) {
    if (REFERENCE_TIME(t.TimeStamp) * 10000 >= rt) {
      // ReadTag has consumed 15 bytes; going back over them lets the next loop read this record
      // again.
      f.Seek(f.GetPosition() - 15);
      break;
    }
    f.Seek(f.GetPosition() + t.DataSize);
  }
  // Back until an audio tag and a key frame at or before it have passed.
  while (f.GetPosition() >= DataOffset && (findAudio || findVideo) && ReadTag(t)) {
    // Undoes ReadTag's 15 bytes, then the previous tag and its own 4-byte size field. For a record
    // at 1000 with PreviousTagSize 111 that is 885. It must be worked out before the header
    // readers below move the parser.
    const int64_t previous = f.GetPosition() - 15 - int64_t(t.PreviousTagSize) - 4;
    // Before the file's start: with a first-tag offset below 4 (a damaged
    // header) the walk would stand at byte 0 for ever.
    if (previous < 0) break;
    if (REFERENCE_TIME(t.TimeStamp) * 10000 <= rt) {
      FlvAudioTag at;
      FlvVideoTag vt;
      if (t.TagType == kAudio && ReadAudioTag(at)) findAudio = false;
      if (t.TagType == kVideo && ReadVideoTag(vt) && vt.FrameType == 1) findVideo = false;
    }
    f.Seek(previous);
  }
  // If a wanted kind was not met on the way back, reading restarts at the first tag.
  if (findAudio || findVideo) f.Seek(DataOffset);
}

// Must begin at the start of a record. Ends on a thread request, a failed delivery, a failed read
// or the end of the data, and returns true in each case.
bool CFLVSplitterFilter::RunDemuxLoop() {
  CBaseSplitterFileEx& f = *m_pFile;
  HRESULT hr = S_OK;
  FlvTag t;
  while (SUCCEEDED(hr) && !CheckRequest(nullptr) && f.GetRemaining() > 0) {
    if (!ReadTag(t)) break;
    const int64_t end = f.GetPosition() + t.DataSize;
    FlvAudioTag at;
    FlvVideoTag vt;
    if (t.DataSize > 0) {
      const bool audio = t.TagType == kAudio && ReadAudioTag(at);
      const bool video = !audio && t.TagType == kVideo && ReadVideoTag(vt);
      if (video && vt.CodecID == 4) f.Seek(f.GetPosition() + 1);
      if (video && vt.CodecID == 5) f.Seek(f.GetPosition() + 4);
      // A tag too short for its own header bytes carries nothing.
      const int64_t size = end - f.GetPosition();
      // An alpha VP6 tag with 3 data bytes has 5 skipped, giving size -2: no packet is made, and
      // the seek to `end` brings the parser back into step.
      if ((audio || video) && size >= 0) {
        auto p = std::make_unique<Packet>();
        p->StreamId = t.TagType;
        p->Start = REFERENCE_TIME(t.TimeStamp) * 10000;
        // Tags carry no duration, so the packet gets the shortest span, one 100 ns unit.
        p->Stop = p->Start + 1;
        // `vt` is filled only for video; testing `audio` first keeps it from being read unset.
        p->SyncPoint = audio || vt.FrameType == 1;
        p->SetCount(size_t(size));
        if (size > 0 && FAILED(f.ReadBytes(p->GetData(), size))) break;
        hr = DeliverPacket(std::move(p));
      }
    }
    f.Seek(end);
  }
  return true;
}

// The base constructor has already set the splitter's class id, so it is replaced here. The input
// pin is dropped because this filter opens its file by name.
CFLVSourceFilter::CFLVSourceFilter(LPUNKNOWN outer, HRESULT* phr) : CFLVSplitterFilter(outer, phr) {
  m_clsid = CLSID_FLVSourceFilter;
  m_pInput.reset();
}
