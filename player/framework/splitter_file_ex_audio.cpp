// The audio frame headers and the subpicture stream types of
// CBaseSplitterFileEx (see splitter_file_ex.h).
#include <windows.h>
#include <mmreg.h>
#include <uuids.h>

#include <cstring>

#include "dshow/guids.h"
#include "media_helpers.h"
#include "splitter_file_ex.h"

namespace {

// Bit rates in kbit/s by index: MPEG-1 layers I, II, III; MPEG-2 and 2.5
// layer I; MPEG-2 and 2.5 layers II and III.
constexpr int kMpegAudioBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// The row is the raw two-bit version field. Row 1 is the reserved version, refused before the
// table is used, so its zeros never become divisors.
constexpr int kMpegAudioRates[4][3] = {
    {11025, 12000, 8000},  // MPEG-2.5
    {0, 0, 0},
    {22050, 24000, 16000},  // MPEG-2
    {44100, 48000, 32000},  // MPEG-1
};
constexpr int kAdtsRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
// Indexed by acmod and without the low-frequency channel, which ReadAc3Header adds from lfeon.
constexpr int kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr int kAc3Rates[3] = {48000, 44100, 32000};
// Two neighbouring frmsizecod values share a bit rate, so the index is half the code: 19 entries
// serve codes 0 to 37.
constexpr int kAc3Bitrates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kDtsChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
// Zeros mark codes without a rate; ReadDtsHeader refuses them here and in the bit rate table.
constexpr int kDtsRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
constexpr int kDtsBitrates[32] = {32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,
                                  256000,  320000,  384000,  448000,  512000,  576000,  640000,  754500,
                                  960000,  1024000, 1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
                                  1509750, 1920000, 2048000, 3072000, 3840000, 0,       0,       0};
constexpr int kLpcmRates[4] = {48000, 96000, 44100, 32000};
constexpr uint64_t kTagSS = 0x5353, kTagSShd = 0x53536864, kTagSSbd = 0x53536264;  // "SS", "SShd", "SSbd"

// PS2 subtitles: the subtitle major type with a subtype of their own.
const GUID kSubtypePs2Subtitle = {0x4F3D3D21, 0x6D7C, 0x4F73, {0xAA, 0x05, 0xE3, 0x97, 0xB5, 0xEA, 0xE0, 0xAA}};

// Subtypes made from a wave format tag differ only in Data1, so any GUID of that family serves as
// the pattern.
GUID FourccSubtype(DWORD tag) {
  GUID g = MEDIASUBTYPE_PCM;  // {00000001-0000-0010-8000-00AA00389B71}
  g.Data1 = tag;
  return g;
}

// Prepares the type and returns its format block, zeroed, for the caller to fill in. The size
// covers the whole block, including extra bytes after the WAVEFORMATEX. The block belongs to the
// media type, and nullptr means it could not be allocated.
WAVEFORMATEX* AudioType(CMediaType* pmt, const GUID& subtype, ULONG size) {
  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_Audio);
  pmt->SetSubtype(&subtype);
  pmt->SetFormatType(&FORMAT_WaveFormatEx);
  BYTE* block = pmt->AllocFormatBuffer(size);
  if (!block) return nullptr;
  memset(block, 0, size);
  return reinterpret_cast<WAVEFORMATEX*>(block);
}

void SubpictureType(CMediaType* pmt, const GUID& major, const GUID& subtype) {
  // The null test is here, so the subpicture readers can pass their argument on unchecked.
  if (!pmt) return;
  pmt->InitMediaType();
  pmt->SetType(&major);
  pmt->SetSubtype(&subtype);
  pmt->SetFormatType(&FORMAT_None);
}

}  // namespace

bool CBaseSplitterFileEx::SyncTo(uint64_t pattern, int bits, int64_t length, int need) {
  // The length falls with each byte skipped, so with 10 bytes and a need of 7 four positions are
  // tried. The file itself may end sooner, hence the second test. The pattern is only peeked at,
  // and the caller reads it again as part of the header.
  for (; length >= need; --length) {
    if (GetRemaining() < need) return false;
    if (ReadBits(bits, true) == pattern) return true;
    ReadBits(8);
  }
  return false;
}

bool CBaseSplitterFileEx::ReadMpegAudioHeader(MpegAudioHeader& h, int64_t length, bool allowMpeg25,
                                              CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  // MPEG-2.5 clears the twelfth bit, which is also the top bit of the version field. Asking for
  // twelve ones therefore leaves only MPEG-1 and MPEG-2, while eleven admit all versions.
  if (!(allowMpeg25 ? SyncTo(0x7FF, 11, length, 4) : SyncTo(0xFFF, 12, length, 4))) return false;
  h.sync = WORD(ReadBits(11));
  h.version = WORD(ReadBits(2));
  h.layer = WORD(ReadBits(2));
  h.crc = WORD(ReadBits(1));
  h.bitrate = WORD(ReadBits(4));
  h.freq = WORD(ReadBits(2));
  h.padding = WORD(ReadBits(1));
  h.privatebit = WORD(ReadBits(1));
  h.channels = WORD(ReadBits(2));
  h.modeext = WORD(ReadBits(2));
  h.copyright = WORD(ReadBits(1));
  h.original = WORD(ReadBits(1));
  h.emphasis = WORD(ReadBits(2));

  // Reserved values of each field. Refusing them also weeds out payload bytes that merely look
  // like a sync word.
  if (h.version == 1 || h.layer == 0 || h.freq == 3 || h.bitrate == 15 || h.emphasis == 2) return false;
  // The layer is still in its coded form, where 2 is Layer II. MPEG-1 Layer II allows 32, 48, 56
  // and 80 kbit/s only in mono (channels of 3) and 224 kbit/s and above only in the other modes.
  if (h.version == 3 && h.layer == 2) {
    const int i = h.bitrate;
    if ((i == 1 || i == 2 || i == 3 || i == 5) && h.channels != 3) return false;
    if (i >= 11 && i <= 14 && h.channels == 3) return false;
  }

  // Layers are coded backwards: 3 becomes 1 and 1 becomes 3. Everything below relies on the real
  // number.
  h.layer = WORD(4 - h.layer);
  const bool mpeg1 = h.version == 3;
  const int table = mpeg1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
  const int kbps = kMpegAudioBitrates[table][h.bitrate];
  // Index 0, the free format, has no rate to work out a frame size from.
  if (kbps == 0) return false;
  const int bps = kbps * 1000;
  h.nSamplesPerSec = kMpegAudioRates[h.version][h.freq];
  // Layer III has half as many samples per frame in MPEG-2 and 2.5, 576 instead of 1152, so its
  // size factor is halved as well.
  const bool halfFrame = h.layer == 3 && !mpeg1;
  if (h.layer == 1)
    h.FrameSize = (kbps * 12000 / h.nSamplesPerSec + h.padding) * 4;
  else
    h.FrameSize = (halfFrame ? 72 : 144) * bps / h.nSamplesPerSec + h.padding;
  const int samples = h.layer == 1 ? 384 : halfFrame ? 576 : 1152;
  // 1152 samples at 44,100 Hz last 261,224 units of 100 ns. The wide constant keeps the product
  // from overflowing an int.
  h.rtDuration = 10000000LL * samples / h.nSamplesPerSec;
  h.nBytesPerSec = bps / 8;

  if (!pmt) return true;
  WAVEFORMATEX* wfe;
  if (h.layer == 3) {
    if (!(wfe = AudioType(pmt, FourccSubtype(WAVE_FORMAT_MPEGLAYER3), sizeof(WAVEFORMATEX)))) return false;
    wfe->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  } else {
    if (!(wfe = AudioType(pmt, FourccSubtype(WAVE_FORMAT_MPEG), sizeof(MPEG1WAVEFORMAT)))) return false;
    auto* f = reinterpret_cast<MPEG1WAVEFORMAT*>(wfe);
    wfe->wFormatTag = WAVE_FORMAT_MPEG;
    wfe->cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    // The format wants flags where the header has numbers, so layers 1, 2 and 3 become 1, 2 and 4,
    // and mono, coded 3, becomes 8. Emphasis is a plain number counted from 1.
    f->fwHeadLayer = WORD(1 << (h.layer - 1));
    f->dwHeadBitrate = DWORD(bps);
    f->fwHeadMode = WORD(1 << h.channels);
    f->fwHeadModeExt = WORD(1 << h.modeext);
    f->wHeadEmphasis = WORD(h.emphasis + 1);
    // The crc bit works the other way round: 0 means a checksum is present, so that is when the
    // protection flag is set.
    f->fwHeadFlags = WORD((h.privatebit ? 1 : 0) | (h.copyright ? 2 : 0) | (h.original ? 4 : 0) |
                          (h.crc ? 0 : 8) | (mpeg1 ? 16 : 0));
  }
  wfe->nChannels = h.channels == 3 ? 1 : 2;
  wfe->nSamplesPerSec = DWORD(h.nSamplesPerSec);
  wfe->nBlockAlign = WORD(h.FrameSize);
  wfe->nAvgBytesPerSec = DWORD(h.nBytesPerSec);
  wfe->wBitsPerSample = 0;
  return true;
}

bool CBaseSplitterFileEx::ReadAdtsHeader(AdtsHeader& h, int64_t length, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  if (!SyncTo(0xFFF, 12, length, 7)) return false;
  h.sync = WORD(ReadBits(12));
  h.version = WORD(ReadBits(1));
  h.layer = WORD(ReadBits(2));
  h.fcrc = WORD(ReadBits(1));
  h.profile = WORD(ReadBits(2));
  h.freq = WORD(ReadBits(4));
  h.privatebit = WORD(ReadBits(1));
  h.channels = WORD(ReadBits(3));
  h.original = WORD(ReadBits(1));
  h.home = WORD(ReadBits(1));
  h.copyright_id_bit = WORD(ReadBits(1));
  h.copyright_id_start = WORD(ReadBits(1));
  h.aac_frame_length = WORD(ReadBits(13));
  h.adts_buffer_fullness = WORD(ReadBits(11));
  h.no_raw_data_blocks_in_frame = WORD(ReadBits(2));
  // A set fcrc bit means there is no checksum. The header is then 7 bytes long, otherwise 9.
  if (h.fcrc == 0) h.crc = WORD(ReadBits(16));
  const int headerSize = h.fcrc ? 7 : 9;
  // The frame length includes the header, so a frame no longer than that holds no audio. The limit
  // on freq keeps the index inside the rate table.
  if (h.layer != 0 || h.freq >= 12 || h.aac_frame_length <= headerSize) return false;

  const int rate = kAdtsRates[h.freq];
  // Payload only, whereas nBlockAlign below takes the whole frame with its header.
  h.FrameSize = h.aac_frame_length - headerSize;
  // A frame is taken as 1024 samples: 371 bytes at 44,100 Hz make 15,977 bytes per second. The
  // duration rests on the same count, 213,333 units at 48,000 Hz.
  h.nBytesPerSec = int(int64_t(h.aac_frame_length) * rate / 1024);
  h.rtDuration = 10240000000LL / rate;

  if (!pmt) return true;
  const WORD channels = WORD(h.channels < 7 ? h.channels : 2);
  BYTE config[5];
  const int configSize = MakeAacAudioSpecificConfig(config, h.profile, rate, channels);
  // The decoder configuration goes straight after the WAVEFORMATEX, so the block is allocated with
  // room for it and cbSize gives its length.
  WAVEFORMATEX* wfe = AudioType(pmt, FourccSubtype(0xFF), ULONG(sizeof(WAVEFORMATEX) + configSize));
  if (!wfe) return false;
  wfe->wFormatTag = 0xFF;
  wfe->nChannels = channels;
  wfe->nSamplesPerSec = DWORD(rate);
  wfe->nBlockAlign = h.aac_frame_length;
  wfe->nAvgBytesPerSec = DWORD(h.nBytesPerSec);
  wfe->cbSize = WORD(configSize);
  memcpy(wfe + 1, config, size_t(configSize));
  return true;
}

bool CBaseSplitterFileEx::ReadAc3Header(Ac3Header& h, int64_t length, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  if (!SyncTo(0x0B77, 16, length, 7)) return false;
  h.sync = WORD(ReadBits(16));
  h.crc1 = WORD(ReadBits(16));
  h.fscod = BYTE(ReadBits(2));
  h.frmsizecod = BYTE(ReadBits(6));
  h.bsid = BYTE(ReadBits(5));
  h.bsmod = BYTE(ReadBits(3));
  h.acmod = BYTE(ReadBits(3));
  // These fields exist only in some channel modes: a centre level with three front channels, a
  // surround level with surround channels, and a Dolby Surround flag in plain stereo. Reading one
  // that is absent would shift lfeon to the wrong bit.
  if ((h.acmod & 1) && h.acmod != 1) h.cmixlev = BYTE(ReadBits(2));
  if (h.acmod & 4) h.surmixlev = BYTE(ReadBits(2));
  if (h.acmod == 2) h.dsurmod = BYTE(ReadBits(2));
  h.lfeon = BYTE(ReadBits(1));
  // Past these limits the codes would index beyond the rate tables or name a bitstream version
  // this reader does not take.
  if (h.bsid >= 12 || h.fscod == 3 || h.frmsizecod >= 38) return false;

  if (!pmt) return true;
  WAVEFORMATEX* wfe = AudioType(pmt, MEDIASUBTYPE_DOLBY_AC3, sizeof(WAVEFORMATEX));
  if (!wfe) return false;
  wfe->wFormatTag = 0x2000;
  wfe->nChannels = WORD(kAc3Channels[h.acmod] + h.lfeon);
  // Versions 9, 10 and 11 halve the sample rate once, twice and three times, so 48,000 Hz at
  // version 9 becomes 24,000. Versions up to 8 use the table as it stands.
  const int shift = h.bsid >= 9 ? h.bsid - 8 : 0;
  wfe->nSamplesPerSec = DWORD(kAc3Rates[h.fscod] >> shift);
  wfe->nAvgBytesPerSec = DWORD(kAc3Bitrates[h.frmsizecod / 2] * 1000 / 8);
  // A frame holds 1536 samples: 448 kbit/s is 56,000 bytes per second, which at 48,000 Hz gives
  // 1792 bytes.
  wfe->nBlockAlign = WORD(uint64_t(wfe->nAvgBytesPerSec) * 1536 / wfe->nSamplesPerSec);
  return true;
}

bool CBaseSplitterFileEx::ReadDtsHeader(DtsHeader& h, int64_t length, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  // The fields read below end at bit 75, hence the need for ten bytes.
  if (!SyncTo(0x7FFE8001, 32, length, 10)) return false;
  h.sync = DWORD(ReadBits(32));
  h.frametype = BYTE(ReadBits(1));
  h.deficitsamplecount = BYTE(ReadBits(5));
  h.fcrc = BYTE(ReadBits(1));
  h.nblocks = BYTE(ReadBits(7));
  // Stored as the size less one. nblocks, by contrast, is kept just as it was read.
  h.framebytes = WORD(ReadBits(14) + 1);
  h.amode = BYTE(ReadBits(6));
  h.sfreq = BYTE(ReadBits(4));
  h.rate = BYTE(ReadBits(5));
  // A rate or bit rate of 0 would make every later duration a division by 0.
  if (kDtsRates[h.sfreq] == 0 || kDtsBitrates[h.rate] == 0) return false;

  if (!pmt) return true;
  WAVEFORMATEX* wfe = AudioType(pmt, MEDIASUBTYPE_DTS, sizeof(WAVEFORMATEX));
  if (!wfe) return false;
  wfe->wFormatTag = 0x2001;
  // The table covers the 16 standard channel arrangements; higher codes are reported as 0
  // channels, and the header is still accepted.
  wfe->nChannels = WORD(h.amode < 16 ? kDtsChannels[h.amode] : 0);
  wfe->nSamplesPerSec = DWORD(kDtsRates[h.sfreq]);
  wfe->nAvgBytesPerSec = DWORD(kDtsBitrates[h.rate] / 8);
  wfe->nBlockAlign = h.framebytes;
  return true;
}

bool CBaseSplitterFileEx::ReadLpcmHeader(LpcmHeader& h, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  h.emphasis = BYTE(ReadBits(1));
  h.mute = BYTE(ReadBits(1));
  h.reserved1 = BYTE(ReadBits(1));
  h.framenum = BYTE(ReadBits(5));
  h.quantwordlen = BYTE(ReadBits(2));
  h.freq = BYTE(ReadBits(2));
  h.reserved2 = BYTE(ReadBits(1));
  h.channels = BYTE(ReadBits(3));
  h.drc = BYTE(ReadBits(8));
  // There is no sync word to look for, so the reserved bits and the channel field are the only
  // signs that this is such a header.
  if (h.channels > 2 || h.reserved1 || h.reserved2) return false;

  if (!pmt) return true;
  WAVEFORMATEX* wfe = AudioType(pmt, MEDIASUBTYPE_DVD_LPCM_AUDIO, sizeof(WAVEFORMATEX));
  if (!wfe) return false;
  wfe->wFormatTag = WAVE_FORMAT_PCM;
  // The field holds the channel count less one, so the limit above admits up to three channels.
  wfe->nChannels = WORD(h.channels + 1);
  wfe->nSamplesPerSec = DWORD(kLpcmRates[h.freq]);
  wfe->wBitsPerSample = 16;
  wfe->nBlockAlign = WORD(wfe->nChannels * 2);
  wfe->nAvgBytesPerSec = wfe->nBlockAlign * wfe->nSamplesPerSec;
  return true;
}

bool CBaseSplitterFileEx::ReadPs2AudioHeader(Ps2AudioHeader& h, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  if (ReadBits(16, true) != kTagSS) return false;
  const int64_t start = GetPosition();
  // These fields are stored low byte first, unlike what ReadBits assembles. The bytes start as
  // zeros, so they have defined values even if the read fails.
  auto readLe32 = [this] {
    BYTE b[4] = {};
    ReadBytes(b, 4);
    return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
  };
  while (ReadBits(16, true) == kTagSS) {
    // The tag is only looked at here and consumed once it is recognised.
    const uint64_t tag = ReadBits(32, true);
    if (tag == kTagSShd) {
      ReadBits(32);
      readLe32();  // block size
      h.unk1 = readLe32();
      h.freq = readLe32();
      h.channels = readLe32();
      h.interleave = readLe32();
    } else if (tag == kTagSSbd) {
      ReadBits(32);
      readLe32();
      break;
    } else {
      break;  // an unknown block ends the scan rather than stalling on it
    }
  }
  // Back to the first tag: unlike the other audio readers, this one leaves the position where it
  // found it on success, so the caller meets the blocks again.
  Seek(start);

  if (!pmt) return true;
  const WORD tag = h.unk1 == 1 ? 0xF521 : h.unk1 == 0x10 ? 0xF522 : 0;
  // 24 is the 18 bytes of a WAVEFORMATEX plus the 6 announced in cbSize.
  WAVEFORMATEX* wfe = AudioType(pmt, FourccSubtype(tag), 24);
  if (!wfe) return false;
  wfe->wFormatTag = tag;
  wfe->nChannels = WORD(h.channels);
  wfe->nSamplesPerSec = h.freq;
  wfe->wBitsPerSample = 16;
  wfe->nBlockAlign = WORD(wfe->nChannels * 2);
  wfe->nAvgBytesPerSec = wfe->nBlockAlign * wfe->nSamplesPerSec;
  wfe->cbSize = 6;
  // The extra bytes begin at offset 18. The first two stay zero and the interleave fills 20 to 23.
  memcpy(reinterpret_cast<BYTE*>(wfe) + 20, &h.interleave, 4);
  return true;
}

// Takes nothing from the file and cannot fail: the stream type is already known to the caller, and
// only the media type is set. The three readers after this one work the same way.
bool CBaseSplitterFileEx::ReadDvdSubpictureHeader(DvdSubpictureHeader& h, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  SubpictureType(pmt, MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE);
  return true;
}

bool CBaseSplitterFileEx::ReadSvcdSubpictureHeader(SvcdSubpictureHeader& h, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  SubpictureType(pmt, MEDIATYPE_Video, MEDIASUBTYPE_SVCD_SUBPICTURE);
  return true;
}

bool CBaseSplitterFileEx::ReadCvdSubpictureHeader(CvdSubpictureHeader& h, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  SubpictureType(pmt, MEDIATYPE_Video, MEDIASUBTYPE_CVD_SUBPICTURE);
  return true;
}

bool CBaseSplitterFileEx::ReadPs2SubtitleHeader(Ps2SubtitleHeader& h, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  // The only one of the four whose major type is subtitle and not video.
  SubpictureType(pmt, MEDIATYPE_Subtitle, kSubtypePs2Subtitle);
  return true;
}
