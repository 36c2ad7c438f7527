/*
 * Parses the headers of MPEG program and transport streams, PVA packets, and MPEG-1/2 and H.264
 * video by taking bits off the file's current position, which is the state these readers share.
 * FindNextStartCode leaves that position just past a code byte, which is where the pack, system
 * and PES readers begin. The two video readers parse first and note file offsets, then go back and
 * copy the raw header bytes if a media type is wanted. ReadPvaHeader hands an embedded PES header
 * to ReadPesHeader. ReadTransportPacketHeader also keeps the packet length it detects in m_tslen,
 * so later calls skip the detection.
 */
#include "splitter_file_ex.h"

#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Frame periods in 27 MHz ticks by frame rate code.
constexpr DWORD kFramePeriods[16] = {0,      1126125, 1125000, 1080000, 900900, 900000, 540000, 450450,
                                     450000, 0,       0,       0,       0,      0,      0,      0};

// Pel aspect ratios of MPEG-1 by aspect ratio code.
constexpr double kPelAspect[16] = {1.0,    1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                   0.9157, 0.9815, 1.0255, 1.0695, 1.095,  1.1575, 1.2015, 1.0};

// A sequence header with both matrices is 140 bytes, its extension 10.
constexpr int64_t kMaxSequenceBytes = 160;
// An SPS or PPS longer than this is not a parameter set worth copying.
constexpr int64_t kMaxParameterSetBytes = 0xFFFF;
// Macroblock counts beyond this give pictures no decoder makes (65,536 pixels).
constexpr uint64_t kMaxMacroblocks = 4096;
// The largest block a search reads at once.
constexpr int64_t kSearchBlock = 4096;

// Divides both numbers by their greatest common divisor: 1920 and 1080 share 120 and become 16 and
// 9. The divisor is 0 only when both are 0, and then they are left alone.
void Reduce(DWORD& x, DWORD& y) {
  DWORD g = std::gcd(x, y);
  if (g) x /= g, y /= g;
}

}  // namespace

CBaseSplitterFileEx::CBaseSplitterFileEx(IAsyncReader* reader, HRESULT& hr, int cacheLength, bool randomAccess,
                                         bool streaming)
    : CBaseSplitterFile(reader, hr, cacheLength, randomAccess, streaming) {}

// Searches read the file in blocks rather than a bit-reader call a byte: a
// splitter refusing a file that is not its own (a WAV offered to the MPEG
// splitter) otherwise spent 30 ms on its 64 KiB searches. Blocks start small
// and grow, since most searches end within a few bytes.
bool CBaseSplitterFileEx::FindNextStartCode(BYTE& code, int64_t maxBytes) {
  AlignToByte();
  const int64_t start = GetPosition();
  // All ones cannot look like 00 00 01, so nothing matches until three real bytes have been
  // shifted in. The window outlives each block, so a code split between two blocks is still found.
  uint32_t window = 0xFFFFFFFF;
  BYTE block[kSearchBlock];
  int64_t done = 0, size = 16;
  while (done < maxBytes) {
    // Clipped to the caller's limit and to the file; at the end of the file n is 0 and the search
    // fails.
    const int64_t n = std::min({size, maxBytes - done, GetRemaining()});
    if (n <= 0 || ReadBytes(block, n) != S_OK) return false;
    for (int64_t k = 0; k < n; ++k) {
      // The test comes before the shift, so block[k] is the byte after the prefix. That byte must
      // lie within maxBytes too: a limit of 4 accepts only a code that starts right here, a limit
      // of 8 one that starts up to 4 bytes on.
      if ((window & 0x00FFFFFF) == 0x000001) {
        code = block[k];
        // The block was read past the code, so go back to the byte after it. Callers subtract 4
        // from this position to get where the start code begins.
        Seek(start + done + k + 1);
        return true;
      }
      window = (window << 8) | block[k];
    }
    done += n;
    size = std::min<int64_t>(size * 2, kSearchBlock);
  }
  return false;
}

bool CBaseSplitterFileEx::ReadTimestamp33(uint64_t& value) {
  // With their markers the 33 bits take up 36; the three pieces land at bits 30, 15 and 0. A bad
  // marker leaves value partly built.
  value = ReadBits(3) << 30;
  if (!ReadBits(1)) return false;
  value |= ReadBits(15) << 15;
  if (!ReadBits(1)) return false;
  value |= ReadBits(15);
  return ReadBits(1) != 0;
}

bool CBaseSplitterFileEx::ReadPackHeader(PackHeader& h) {
  memset(&h, 0, sizeof(h));
  // Only a peek: the same byte also holds the first clock bits, which are read again below. The
  // masks test the fixed bits, 0010 and a marker for MPEG-1, 01 and a marker for MPEG-2.
  BYTE b = BYTE(ReadBits(8, true));
  uint64_t scr = 0;
  if ((b & 0xF1) == 0x21) {
    h.type = 1;
    ReadBits(4);
    if (!ReadTimestamp33(scr)) return false;
    h.scr = scr;
    if (!ReadBits(1)) return false;
    h.bitrate = ReadBits(22);
    if (!ReadBits(1)) return false;
  } else if ((b & 0xC4) == 0x44) {
    h.type = 2;
    ReadBits(2);
    if (!ReadTimestamp33(scr)) return false;
    uint64_t extension = ReadBits(9);
    // The base counts 90 kHz ticks and the extension 27 MHz ticks, so base * 300 + extension is in
    // 27 MHz ticks, and 10 / 27 turns that into 100-ns units: 27,000,000 ticks become 10,000,000,
    // one second.
    h.scr = (scr * 300 + extension) * 10 / 27;
    if (!ReadBits(1)) return false;
    h.bitrate = ReadBits(22);
    if (!ReadBits(1) || !ReadBits(1)) return false;
    ReadBits(5);
    // Up to 7 stuffing bytes follow; skipping them leaves the position at whatever comes after the
    // pack header.
    for (int stuffing = int(ReadBits(3)); stuffing > 0; --stuffing) ReadBits(8);
  } else {
    return false;
  }
  // The field counts units of 50 bytes per second, which is 400 bits: 25,200 means 10,080,000 bits
  // per second.
  h.bitrate *= 400;
  return true;
}

bool CBaseSplitterFileEx::ReadSystemHeader(SystemHeader& h) {
  memset(&h, 0, sizeof(h));
  WORD length = WORD(ReadBits(16));
  if (!ReadBits(1)) return false;
  h.rate_bound = DWORD(ReadBits(22));
  if (!ReadBits(1)) return false;
  h.audio_bound = BYTE(ReadBits(6));
  h.fixed_rate = ReadBits(1) != 0;
  h.csps = ReadBits(1) != 0;
  h.sys_audio_loc_flag = ReadBits(1) != 0;
  h.sys_video_loc_flag = ReadBits(1) != 0;
  if (!ReadBits(1)) return false;
  h.video_bound = BYTE(ReadBits(5));
  ReadBits(8);
  // Six of the counted bytes have been read by now, and each stream entry takes three, so a length
  // of 12 means two entries. The entries are skipped, and a length below 6 gives none.
  for (int entries = length >= 6 ? (length - 6) / 3 : 0; entries > 0; --entries) ReadBits(24);
  return true;
}

bool CBaseSplitterFileEx::ReadPesHeader(PesHeader& h, BYTE streamId) {
  memset(&h, 0, sizeof(h));
  if ((streamId < 0xBD || streamId > 0xEF) && streamId != 0xFD) return false;
  h.len = WORD(ReadBits(16));
  // Padding and private stream 2 packets have no header after the length, so type stays 0 and len
  // is already the payload size.
  if (streamId == 0xBE || streamId == 0xBF) return true;

  // MPEG-1 allows up to 16 stuffing bytes of 0xFF before the header. They count towards the packet
  // length, so len shrinks with each. A len of 0 means no length was given, and it has to stay 0
  // here and in the adjustments below.
  for (int i = 0; i < 16 && ReadBits(8, true) == 0xFF; ++i) {
    ReadBits(8);
    if (h.len) --h.len;
  }

  // The bits 10 open an MPEG-2 header. MPEG-1 has 01 here for a buffer size or 00 for the
  // timestamp flags.
  if (ReadBits(2, true) == 2) {
    h.type = 2;
    ReadBits(2);
    h.scrambling = BYTE(ReadBits(2));
    h.priority = BYTE(ReadBits(1));
    h.alignment = BYTE(ReadBits(1));
    h.copyright = BYTE(ReadBits(1));
    h.original = BYTE(ReadBits(1));
    h.fpts = BYTE(ReadBits(1));
    h.fdts = BYTE(ReadBits(1));
    h.escr = BYTE(ReadBits(1));
    h.esrate = BYTE(ReadBits(1));
    h.dsmtrickmode = BYTE(ReadBits(1));
    h.morecopyright = BYTE(ReadBits(1));
    h.crc = BYTE(ReadBits(1));
    h.extension = BYTE(ReadBits(1));
    h.hdrlen = BYTE(ReadBits(8));
  } else {
    h.type = 1;
    uint64_t bits = ReadBits(2);
    if (bits == 1) {
      uint64_t scale = ReadBits(1);
      // The 13-bit size counts units of 128 or 1024 bytes. The field takes two bytes, and the two
      // bits that open the next one are then read in place of those tested above.
      h.std_buff_size = ReadBits(13) * (scale ? 1024 : 128);
      if (h.len) h.len = WORD(h.len - 2);
      bits = ReadBits(2);
    }
    // The flags are the low half of the four-bit prefix: 0010 means a PTS alone, 0011 a PTS and a
    // DTS, and 0000 starts the byte 0x0F that stands for neither.
    if (bits == 0) {
      h.fpts = BYTE(ReadBits(1));
      h.fdts = BYTE(ReadBits(1));
    }
  }

  uint64_t ticks = 0;
  if (h.fpts) {
    // The MPEG-2 flags came from a separate byte, so the prefix is still unread and must agree
    // with them: 3 with a DTS, 2 without. For MPEG-1 the prefix was used up in finding the flags.
    if (h.type == 2 && ReadBits(4) != (h.fdts ? 3u : 2u)) return false;
    if (!ReadTimestamp33(ticks)) return false;
    // 90 kHz ticks to 100-ns units: 90,000 ticks become 10,000,000.
    h.pts = REFERENCE_TIME(ticks * 10000 / 90);
  }
  if (h.fdts) {
    if (ReadBits(4) != 1) return false;
    if (!ReadTimestamp33(ticks)) return false;
    h.dts = REFERENCE_TIME(ticks * 10000 / 90);
  }

  if (h.type == 1) {
    // Four bits of the 0x0F byte have gone already, so only its low half is checked here.
    if (!h.fpts && !h.fdts && ReadBits(4) != 0xF) return false;
    if (h.len) {
      h.len = WORD(h.len - 1);
      if (h.pts) h.len = WORD(h.len - 4);
      if (h.dts) h.len = WORD(h.len - 5);
    }
  } else {
    // The 3 covers the two flag bytes and the header length byte, and hdrlen counts everything
    // after them.
    if (h.len) h.len = WORD(h.len - (h.hdrlen + 3));
    // Each timestamp took 5 bytes of hdrlen. What is left, optional fields and stuffing alike, is
    // skipped unparsed, so that the position ends on the payload.
    int left = h.hdrlen - (h.fpts ? 5 : 0) - (h.fdts ? 5 : 0);
    for (; left > 0; --left) ReadBits(8);
  }
  return true;
}

bool CBaseSplitterFileEx::ReadMpegVideoSequenceHeader(VideoSequenceHeader& h, int64_t length, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  const int64_t start = GetPosition();
  BYTE code = 0;
  for (;;) {
    // Other start codes are passed over until a sequence header turns up. Each search has the full
    // limit of its own, so the position test below is what ends the loop.
    if (!FindNextStartCode(code, length)) return false;
    if (code == 0xB3) break;
    if (GetPosition() > start + length) return false;
  }
  const int64_t sequenceStart = GetPosition() - 4;

  h.width = WORD(ReadBits(12));
  h.height = WORD(ReadBits(12));
  h.ar = BYTE(ReadBits(4));
  // Reserved frame rate codes give a period of 0, which carries through to ifps.
  uint64_t period = kFramePeriods[ReadBits(4)];
  uint64_t bitrate = ReadBits(18);
  if (!ReadBits(1)) return false;
  h.vbv = DWORD(ReadBits(10));
  h.constrained = BYTE(ReadBits(1));
  h.fiqm = BYTE(ReadBits(1));
  // 63 bits have been read here, so a matrix is not byte aligned. The flag that follows it brings
  // the position back to a byte boundary, which makes sequenceLength exact: 12 bytes without
  // matrices, 76 with one, 140 with both.
  if (h.fiqm)
    for (BYTE& q : h.iqm) q = BYTE(ReadBits(8));
  h.fniqm = BYTE(ReadBits(1));
  if (h.fniqm)
    for (BYTE& q : h.niqm) q = BYTE(ReadBits(8));
  const int64_t sequenceLength = GetPosition() - sequenceStart;

  // MPEG-1 codes the shape of a pel, so the width is scaled to match the height. For 352x288 with
  // code 8, 352 / 0.9157 rounds to 384, and 384:288 reduces to 4:3. The table has no zeros to
  // divide by.
  h.arx = DWORD(std::lround(h.width / kPelAspect[h.ar]));
  h.ary = h.height;

  int type = 1;
  int64_t extensionStart = GetPosition(), extensionLength = 0;
  // An extension right after the header is what marks MPEG-2. Any other code, or none, means
  // MPEG-1, and the else branch goes back to the end of the sequence header.
  if (FindNextStartCode(code, 8) && code == 0xB5) {
    type = 2;
    extensionStart = GetPosition() - 4;
    h.startcodeid = BYTE(ReadBits(4));
    h.profile_levelescape = BYTE(ReadBits(1));
    h.profile = BYTE(ReadBits(3));
    h.level = BYTE(ReadBits(4));
    h.progressive = BYTE(ReadBits(1));
    h.chroma = BYTE(ReadBits(2));
    // The extension carries the high bits of fields whose low bits came from the sequence header:
    // 2 above 12 for each dimension, 12 above 18 for the bit rate and 8 above 10 for vbv.
    h.width = WORD(h.width | ReadBits(2) << 12);
    h.height = WORD(h.height | ReadBits(2) << 12);
    bitrate |= ReadBits(12) << 18;
    if (!ReadBits(1)) return false;
    h.vbv |= DWORD(ReadBits(8) << 10);
    h.lowdelay = BYTE(ReadBits(1));
    uint64_t n = ReadBits(2), d = ReadBits(5);
    period = period * (n + 1) / (d + 1);
    extensionLength = GetPosition() - extensionStart;
    // In MPEG-2 the same four bits give the shape of the whole picture, so the ratio worked out
    // above is replaced. Codes not listed are taken as square pels.
    switch (h.ar) {
      case 2: h.arx = 4, h.ary = 3; break;
      case 3: h.arx = 16, h.ary = 9; break;
      case 4: h.arx = 221, h.ary = 100; break;
      default: h.arx = h.width, h.ary = h.height; break;
    }
  } else {
    Seek(sequenceStart + sequenceLength);
  }

  // 27 MHz ticks to 100-ns units: 1,080,000 ticks become 400,000, which is 40 ms or 25 frames per
  // second.
  h.ifps = DWORD(period * 10 / 27);
  // The rate counts units of 400 bits per second; all 30 bits set is reported as 0.
  h.bitrate = bitrate == 0x3FFFFFFF ? 0 : DWORD(bitrate * 400);
  Reduce(h.arx, h.ary);

  if (!pmt) return true;
  const int64_t total = sequenceLength + extensionLength;
  // The bound protects the fixed buffer below, which receives both headers back to back without
  // any bytes that lay between them.
  if (sequenceLength <= 0 || extensionLength < 0 || total > kMaxSequenceBytes) return false;
  // Copying moves the position, so it is put back afterwards and the caller finds it in the same
  // place with or without a media type.
  const int64_t end = GetPosition();
  BYTE bytes[kMaxSequenceBytes];
  Seek(sequenceStart);
  if (ReadBytes(bytes, sequenceLength) != S_OK) return false;
  if (extensionLength) {
    Seek(extensionStart);
    if (ReadBytes(bytes + sequenceLength, extensionLength) != S_OK) return false;
  }
  Seek(end);

  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_Video);
  if (type == 1) {
    pmt->SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    pmt->SetFormatType(&FORMAT_MPEGVideo);
    // The structure ends in a one-element array, so the size is counted from where that array
    // starts, plus the bytes really stored.
    const ULONG size = ULONG(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + total);
    auto* vi = reinterpret_cast<MPEG1VIDEOINFO*>(pmt->AllocFormatBuffer(size));
    if (!vi) return false;
    memset(vi, 0, size);
    vi->hdr.dwBitRate = h.bitrate;
    vi->hdr.AvgTimePerFrame = h.ifps;
    vi->hdr.bmiHeader.biSize = sizeof(vi->hdr.bmiHeader);
    vi->hdr.bmiHeader.biWidth = h.width;
    vi->hdr.bmiHeader.biHeight = h.height;
    // This format has no aspect ratio fields, so the shape goes into the pel densities. 352x288 at
    // 4:3 gives 1056 and 1152: fewer pels per metre across than down, so each is wider than tall.
    vi->hdr.bmiHeader.biXPelsPerMeter = LONG(h.width * h.ary);
    vi->hdr.bmiHeader.biYPelsPerMeter = LONG(h.height * h.arx);
    vi->cbSequenceHeader = DWORD(total);
    memcpy(vi->bSequenceHeader, bytes, size_t(total));
  } else {
    pmt->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    pmt->SetFormatType(&FORMAT_MPEG2Video);
    const ULONG size = ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + total);
    auto* vi = reinterpret_cast<MPEG2VIDEOINFO*>(pmt->AllocFormatBuffer(size));
    if (!vi) return false;
    memset(vi, 0, size);
    vi->hdr.dwBitRate = h.bitrate;
    vi->hdr.AvgTimePerFrame = h.ifps;
    vi->hdr.dwPictAspectRatioX = h.arx;
    vi->hdr.dwPictAspectRatioY = h.ary;
    vi->hdr.bmiHeader.biSize = sizeof(vi->hdr.bmiHeader);
    vi->hdr.bmiHeader.biWidth = h.width;
    vi->hdr.bmiHeader.biHeight = h.height;
    vi->dwProfile = h.profile;
    vi->dwLevel = h.level;
    vi->cbSequenceHeader = DWORD(total);
    memcpy(vi->dwSequenceHeader, bytes, size_t(total));
  }
  return true;
}

// Walks the NAL units from a start code at the current position, takes the picture size from the
// first SPS and notes where the first SPS and PPS lie. A set's length is known only when the next
// start code is met, so each must be followed by another unit inside the payload; otherwise the
// result is false.
bool CBaseSplitterFileEx::ReadAvcHeader(AvcHeader& h, int64_t length, CMediaType* pmt) {
  memset(&h, 0, sizeof(h));
  const int64_t start = GetPosition();
  // Where the sequence and picture parameter sets' NAL units begin (after
  // their start codes) and their sizes up to the next start code.
  int64_t spsPos = -1, spsLength = 0, ppsPos = -1, ppsLength = 0;
  bool spsRead = false;
  // Annex B start codes come in both forms, 00 00 00 01 and 00 00 01 (an
  // encoder may write the short one for any unit but the first of an
  // access unit): the length of the one here, 0 when there is none.
  const auto startCode = [this]() -> int {
    // The long form is tried first, so that its leading zero counts as part of the start code and
    // not as the last byte of the unit before it.
    if (GetRemaining() >= 4 && ReadBits(32, true) == 0x00000001) return 4;
    if (GetRemaining() >= 3 && ReadBits(24, true) == 0x000001) return 3;
    return 0;
  };

  // Start codes are looked for only within the payload: past its end lie
  // the next packet's headers, whose start codes end no unit of this one.
  const int64_t end = start + length;
  int code = 0;
  while (GetPosition() < end && (code = startCode()) != 0) {
    const int64_t unit = GetPosition();
    ReadBits(8 * code);
    const int64_t nal = GetPosition();
    BYTE id = BYTE(ReadBits(8));
    // The start code just met ends the set that was still open.
    if (spsPos >= 0 && spsLength == 0) spsLength = unit - spsPos;
    if (ppsPos >= 0 && ppsLength == 0 && unit > ppsPos) ppsLength = unit - ppsPos;

    const bool referenced = (id & 0x60) != 0;
    // The mask keeps the forbidden bit, which must be 0, and the five type bits. 0x67 gives 7, an
    // SPS, and 0x68 gives 8, a PPS. The reference bits must not both be 0, and later sets of the
    // same kind are ignored.
    if ((id & 0x9F) == 0x07 && referenced && spsPos < 0) {
      spsPos = nal;
      h.profile = BYTE(ReadBits(8));
      ReadBits(8);
      h.level = BYTE(ReadBits(8));
      ReadExpGolomb();  // parameter set id
      // High profiles insert chroma format, bit depths and scaling lists here. They are read only
      // to reach the fields behind them, as variable-length codes cannot be skipped without
      // decoding.
      if (h.profile >= 100) {
        if (ReadExpGolomb() == 3) ReadBits(1);
        ReadExpGolomb();
        ReadExpGolomb();
        ReadBits(1);
        if (ReadBits(1)) {
          for (int list = 0; list < 8; ++list) {
            if (!ReadBits(1)) continue;
            const int count = list < 6 ? 16 : 64;
            int next = 8;
            for (int j = 0; j < count; ++j) {
              // Entries are coded as differences modulo 256, starting from 8. A result of 0 means
              // no more are stored for this list, so a first difference of -8 ends it at once.
              next = int((next + ReadSignedExpGolomb() + 256) & 255);
              if (next == 0) break;
            }
          }
        }
      }
      ReadExpGolomb();  // log2 of the maximum frame number
      uint64_t pocType = ReadExpGolomb();
      if (pocType == 0) {
        ReadExpGolomb();
      } else if (pocType == 1) {
        ReadBits(1);
        ReadSignedExpGolomb();
        ReadSignedExpGolomb();
        uint64_t cycle = ReadExpGolomb();
        if (cycle > 255) return false;  // the standard's maximum
        for (uint64_t i = 0; i < cycle; ++i) ReadSignedExpGolomb();
      }
      ReadExpGolomb();  // reference frames
      ReadBits(1);
      // Both counts are stored less one. A width field of 119 gives 120 macroblocks, or 1920
      // pixels. Without frameMbsOnly the height counts field pairs, so 34 units give 2 * 34 * 16 =
      // 1088 lines.
      uint64_t widthMbs = ReadExpGolomb() + 1, heightUnits = ReadExpGolomb() + 1;
      uint64_t frameMbsOnly = ReadBits(1);
      // Checked before the multiplications, so the sizes always fit their fields.
      if (widthMbs > kMaxMacroblocks || heightUnits > kMaxMacroblocks) return false;
      h.width = DWORD(widthMbs * 16);
      h.height = DWORD((2 - frameMbsOnly) * heightUnits * 16);
      spsRead = true;
    } else if ((id & 0x9F) == 0x08 && referenced && ppsPos < 0) {
      ppsPos = nal;
    }

    // Parsing may stop in the middle of a byte, while start codes are looked for on byte
    // boundaries.
    AlignToByte();
    while (GetPosition() < end && GetRemaining() > 0 && startCode() == 0) ReadBits(8);
  }

  if (!spsRead || spsLength <= 0 || ppsLength <= 0) return false;
  if (!pmt) return true;
  // The bound counts a unit with a start code of the long form, as stored.
  if (spsLength + 4 > kMaxParameterSetBytes || ppsLength + 4 > kMaxParameterSetBytes) return false;

  // Each set with a 2-byte length in place of its start code.
  const int64_t after = GetPosition();
  // An SPS of 25 bytes and a PPS of 4 give 2 + 25 + 2 + 4 = 33. Lengths are stored high byte
  // first, so 25 becomes 00 19; the bound above makes sure that two bytes are enough.
  const int64_t headerLength = 2 + spsLength + 2 + ppsLength;
  std::vector<BYTE> header(static_cast<size_t>(headerLength));
  header[0] = BYTE(spsLength >> 8);
  header[1] = BYTE(spsLength);
  Seek(spsPos);
  if (ReadBytes(header.data() + 2, spsLength) != S_OK) return false;
  BYTE* pps = header.data() + 2 + spsLength;
  pps[0] = BYTE(ppsLength >> 8);
  pps[1] = BYTE(ppsLength);
  Seek(ppsPos);
  if (ReadBytes(pps + 2, ppsLength) != S_OK) return false;
  Seek(after);

  const DWORD avc1 = MAKEFOURCC('A', 'V', 'C', '1');
  GUID subtype = MEDIASUBTYPE_YUY2;  // the FOURCC GUID pattern
  subtype.Data1 = avc1;
  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(&subtype);
  pmt->SetFormatType(&FORMAT_MPEG2Video);
  const ULONG size = ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + headerLength);
  auto* vi = reinterpret_cast<MPEG2VIDEOINFO*>(pmt->AllocFormatBuffer(size));
  if (!vi) return false;
  memset(vi, 0, size);
  vi->hdr.dwPictAspectRatioX = h.width;
  vi->hdr.dwPictAspectRatioY = h.height;
  vi->hdr.bmiHeader.biSize = sizeof(vi->hdr.bmiHeader);
  vi->hdr.bmiHeader.biWidth = LONG(h.width);
  vi->hdr.bmiHeader.biHeight = LONG(h.height);
  vi->hdr.bmiHeader.biCompression = avc1;
  vi->dwProfile = h.profile;
  vi->dwLevel = h.level;
  vi->dwFlags = 4;
  vi->cbSequenceHeader = DWORD(headerLength);
  memcpy(vi->dwSequenceHeader, header.data(), header.size());
  return true;
}

bool CBaseSplitterFileEx::ReadTransportPacketHeader(TransportPacketHeader& h, bool resync) {
  memset(&h, 0, sizeof(h));
  AlignToByte();

  // Finds the packet size once, by looking for a sync byte with another 188 or 192 bytes further
  // on. 192 tries cover a whole packet of the longer kind. The position then returns to where it
  // was, so the search itself skips no packet.
  if (m_tslen == 0) {
    const int64_t start = GetPosition();
    for (int i = 0; i < 192 && m_tslen == 0; ++i) {
      if (ReadBits(8, true) == 0x47) {
        const int64_t candidate = GetPosition();
        Seek(candidate + 188);
        if (ReadBits(8, true) == 0x47) {
          m_tslen = 188;
          break;
        }
        Seek(candidate + 192);
        if (ReadBits(8, true) == 0x47) {
          m_tslen = 192;
          break;
        }
      }
      if (GetRemaining() == 0) break;
      ReadBits(8);
    }
    Seek(start);
    if (m_tslen == 0) return false;
  }

  if (resync) {
    bool found = false;
    for (int i = 0; i < m_tslen; ++i) {
      if (ReadBits(8, true) == 0x47) {
        // A sync byte right at the position is taken as it is. One found after skipping might be
        // payload that happens to be 0x47, so it must be confirmed by another a packet length
        // later.
        if (i == 0) {
          found = true;
          break;
        }
        const int64_t candidate = GetPosition();
        Seek(candidate + m_tslen);
        if (ReadBits(8, true) == 0x47) {
          Seek(candidate);
          found = true;
          break;
        }
      }
      if (GetRemaining() == 0) return false;
      ReadBits(8);
    }
    if (!found) return false;
  }

  if (ReadBits(8, true) != 0x47) return false;
  // Counted from the sync byte, so in 192-byte packets it lands on the next sync byte and the four
  // extra bytes are already passed: 4 + 192 = 196.
  h.next = GetPosition() + m_tslen;
  h.sync = BYTE(ReadBits(8));
  h.error = BYTE(ReadBits(1));
  h.payloadstart = BYTE(ReadBits(1));
  h.transportpriority = BYTE(ReadBits(1));
  h.pid = WORD(ReadBits(13));
  h.scrambling = BYTE(ReadBits(2));
  h.adapfield = BYTE(ReadBits(1));
  h.payload = BYTE(ReadBits(1));
  h.counter = BYTE(ReadBits(4));
  // 188 less the four header bytes, for 192-byte packets too.
  h.bytes = 184;

  if (h.adapfield) {
    h.length = BYTE(ReadBits(8));
    if (h.length > 0) {
      h.discontinuity = BYTE(ReadBits(1));
      h.randomaccess = BYTE(ReadBits(1));
      h.priority = BYTE(ReadBits(1));
      h.pcr = BYTE(ReadBits(1));
      h.opcr = BYTE(ReadBits(1));
      h.splicingpoint = BYTE(ReadBits(1));
      h.privatedata = BYTE(ReadBits(1));
      h.extension = BYTE(ReadBits(1));
      int left = h.length - 1;
      // The clock reference takes 33 + 6 + 9 bits, six bytes, which are read and dropped; only the
      // pcr flag is kept.
      if (h.pcr && left >= 6) {
        ReadBits(33);
        ReadBits(6);
        ReadBits(9);
        left -= 6;
      }
      for (; left > 0; --left) ReadBits(8);
    }
    // The extra 1 is the length byte itself: a field of 7 leaves 184 - 8 = 176 payload bytes. A
    // length above 183 cannot fit in the packet and is refused.
    h.bytes -= h.length + 1;
    if (h.bytes < 0) return false;
  }
  return true;
}

bool CBaseSplitterFileEx::ReadPsiSectionHeader(PsiSectionHeader& h) {
  memset(&h, 0, sizeof(h));
  // The pointer field says how many bytes come before the section starts.
  for (int pointer = int(ReadBits(8)); pointer > 0; --pointer) ReadBits(8);
  h.table_id = BYTE(ReadBits(8));
  h.section_syntax_indicator = WORD(ReadBits(1));
  h.zero = WORD(ReadBits(1));
  h.reserved1 = WORD(ReadBits(2));
  h.section_length = WORD(ReadBits(12));
  h.transport_stream_id = WORD(ReadBits(16));
  h.reserved2 = BYTE(ReadBits(2));
  h.version_number = BYTE(ReadBits(5));
  h.current_next_indicator = BYTE(ReadBits(1));
  h.section_number = BYTE(ReadBits(8));
  h.last_section_number = BYTE(ReadBits(8));
  // table_id is not checked, so callers must see for themselves which table this is.
  // section_length includes the five bytes read after it.
  return h.section_syntax_indicator == 1 && h.zero == 0;
}

bool CBaseSplitterFileEx::ReadPvaHeader(PvaHeader& h, bool search) {
  memset(&h, 0, sizeof(h));
  AlignToByte();
  // Compares "AV", the top six bits of the stream id (so only 0 to 3 pass), the byte 0x55 and
  // three zero bits after it. The counter and the length are masked out.
  constexpr uint64_t kMask = 0xFFFFFC00FFE00000ull, kSync = 0x4156000055000000ull;
  auto recognised = [this] { return (ReadBits(64, true) & kMask) == kSync; };
  if (search) {
    // The first of the next 64 Ki positions with eight bytes left where the
    // header's fixed bits are; else the position after the last of them.
    const int64_t start = GetPosition();
    const int64_t positions = std::min<int64_t>(65536, std::max<int64_t>(GetRemaining() - 7, 0));
    // Seven more bytes than positions, so that the last position in a block also has its eight
    // bytes; consecutive reads overlap by those seven.
    BYTE block[kSearchBlock + 7];
    int64_t at = 0, found = -1, size = 16;
    while (at < positions && found < 0) {
      const int64_t n = std::min(size, positions - at);
      Seek(start + at);
      if (ReadBytes(block, n + 7) != S_OK) break;
      for (int64_t k = 0; k < n && found < 0; ++k) {
        uint64_t v = 0;
        for (int j = 0; j < 8; ++j) v = (v << 8) | block[k + j];
        if ((v & kMask) == kSync) found = at + k;
      }
      at += n;
      size = std::min<int64_t>(size * 2, kSearchBlock);
    }
    // The reads ran ahead of the match, so go back to it. The test that follows serves both modes,
    // with or without a search.
    Seek(start + (found >= 0 ? found : std::min(at, positions)));
  }
  if (!recognised()) return false;

  h.sync = WORD(ReadBits(16));
  h.streamid = BYTE(ReadBits(8));
  h.counter = BYTE(ReadBits(8));
  h.res1 = BYTE(ReadBits(8));
  h.res2 = BYTE(ReadBits(3));
  h.fpts = BYTE(ReadBits(1));
  h.postbytes = BYTE(ReadBits(2));
  h.prebytes = BYTE(ReadBits(2));
  h.length = WORD(ReadBits(16));
  if (h.length > 6136) return false;

  const int64_t afterLength = GetPosition();
  if (h.streamid == 1 && h.fpts) {
    h.pts = REFERENCE_TIME(ReadBits(32) * 10000 / 90);
  } else if (h.streamid == 2 && (h.fpts || (ReadBits(32, true) & 0xFFFFFFE0) == 0x000001C0)) {
    BYTE id = 0;
    if (!FindNextStartCode(id, 4)) return false;
    PesHeader pes;
    if (!ReadPesHeader(pes, id)) return false;
    h.fpts = pes.fpts;
    h.pts = pes.pts;
  }
  for (int pre = h.prebytes; pre > 0; --pre) ReadBits(8);
  // The timestamp or PES header and the pre-bytes count towards the stored length. With 100
  // stored, a 4-byte timestamp and 2 pre-bytes leave 94; the result stops at 0 instead of
  // wrapping.
  const int64_t used = GetPosition() - afterLength;
  h.length = WORD(used >= h.length ? 0 : h.length - used);
  return true;
}
