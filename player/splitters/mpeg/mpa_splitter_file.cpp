// Tags, first frames and the duration estimate of MPEG audio files.
#include "mpa_splitter_file.h"

#include <algorithm>
#include <vector>

#include "seams/seams.h"

namespace mpeg {

namespace {

// Works out where the audio begins and ends, which of two formats it holds and how long it lasts.
// The constructor runs ScanFile, which moves m_startpos and m_endpos inside the tags, keeps the
// first header as a reference and then walks some frames. FindNextFrame accepts a header only if
// it agrees with that reference, and hands the byte rate to AccountFrameRate, which refreshes
// m_rtDuration. All of them share the reader's one position, so where a method leaves it is part
// of its contract.
constexpr int kAdtsRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

// Converts in two passes, the first only measuring. The size is passed explicitly, so the input
// needs no closing NUL, and NULs inside it survive into the result.
CStringW FromCodePage(UINT codePage, const BYTE* data, size_t size) {
  if (!size) return CStringW();
  const int n = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), int(size), nullptr, 0);
  if (n <= 0) return CStringW();
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), int(size), w.data(), n);
  return CStringW(w.c_str(), int(w.size()));
}

// Texts end at their first NUL (ID3v2.4 lists several values that way).
CStringW Cleaned(CStringW text) {
  const int nul = text.Find(L'\0');
  if (nul >= 0) text = text.Left(nul);
  text.Trim();
  return text;
}

}  // namespace

CMpaSplitterFile::CMpaSplitterFile(IAsyncReader* reader, HRESULT& hr)
    : CBaseSplitterFileEx(reader, hr, 2048, false, false) {
  if (SUCCEEDED(hr)) hr = ScanFile();
}

// Packs the id with its first byte highest, "TIT2" becoming 0x54495432, so that it equals the 32
// bits ReadId3v2 reads from a frame header. The BYTE casts keep a negative char from spreading its
// sign bit.
DWORD CMpaSplitterFile::Key(const char (&id)[5]) {
  return DWORD(BYTE(id[0])) << 24 | DWORD(BYTE(id[1])) << 16 | DWORD(BYTE(id[2])) << 8 | BYTE(id[3]);
}

bool CMpaSplitterFile::FindTag(const char (&id)[5], CStringW& text) const {
  auto it = m_tags.find(Key(id));
  if (it == m_tags.end()) return false;
  text = it->second;
  return true;
}

// With a nonzero encoding, a leading byte order mark selects UTF-16 and its byte order: FE FF 00
// 41 and FF FE 41 00 both give "A". An odd last byte is dropped. Without a mark, encoding 0 means
// the system code page and other values UTF-8.
CStringW CMpaSplitterFile::DecodeText(BYTE encoding, const BYTE* data, size_t size) {
  if (encoding != 0 && size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    const bool swap = data[0] == 0xFE;
    std::wstring w;
    for (size_t i = 2; i + 1 < size; i += 2)
      w.push_back(wchar_t(swap ? (data[i] << 8 | data[i + 1]) : (data[i + 1] << 8 | data[i])));
    return Cleaned(CStringW(w.c_str(), int(w.size())));
  }
  return Cleaned(FromCodePage(encoding != 0 ? CP_UTF8 : CP_ACP, data, size));
}

// Needs m_endpos set and more than 128 bytes. Once "TAG" matches, the end moves back by 128, so
// the tag is never searched for frames.
void CMpaSplitterFile::ReadId3v1() {
  Seek(m_endpos - 128);
  if (ReadBits(24) != 0x544147) return;  // "TAG"
  m_endpos -= 128;
  BYTE tag[125];
  if (FAILED(ReadBytes(tag, sizeof tag))) return;
  auto field = [&](size_t at, size_t size) {
    const BYTE* p = tag + at;
    // A field that fills its whole width has no NUL; find then returns the field's end and the
    // full width is used.
    const size_t n = size_t(std::find(p, p + size, 0) - p);
    CStringW text = FromCodePage(CP_ACP, p, n);
    text.Trim();
    return text;
  };
  m_tags[Key("TIT2")] = field(0, 30);
  m_tags[Key("TPE1")] = field(30, 30);
  m_tags[Key("TYER")] = field(90, 4);
  m_tags[Key("COMM")] = field(94, 30);
}

// One ID3v2 tag at the position; false for a size with a top bit set.
bool CMpaSplitterFile::ReadId3v2() {
  ReadBits(24);
  const int major = int(ReadBits(8));
  ReadBits(8);  // revision
  ReadBits(8);  // flags
  // Seven bits a byte: 00 00 02 01 is 2 * 128 + 1 = 257.
  int64_t size = 0;
  for (int i = 0; i < 4; ++i) {
    const BYTE b = BYTE(ReadBits(8));
    if (b & 0x80) return false;
    size = size << 7 | b;
  }
  const int64_t body = GetPosition();
  // Set before the frames are read, so that wherever their loop stops, the seek after it still
  // passes the whole tag.
  m_startpos = body + size;
  if (major <= 4) {
    // Frames end inside the tag and inside the file.
    const int64_t tagEnd = std::min(m_startpos, GetAvailableLength());
    for (int64_t pos = body; pos < m_startpos;) {
      Seek(pos);
      const DWORD id = DWORD(ReadBits(32));
      DWORD frameSize = DWORD(ReadBits(32));
      if (major == 4) {
        // Version 4 sizes are sync-safe: 7 bits a byte.
        frameSize = (frameSize & 0x7F) | (frameSize & 0x7F00) >> 1 | (frameSize & 0x7F0000) >> 2 |
                    (frameSize & 0x7F000000) >> 3;
      }
      ReadBits(16);  // flags
      const int64_t end = pos + 10 + frameSize;
      // A zero size marks the padding after the last frame. Passing this test also bounds the
      // buffer below and guarantees that data[0] exists.
      if (frameSize == 0 || end > tagEnd) break;
      const bool text = id == Key("TIT2") || id == Key("TPE1") || id == Key("TYER") || id == Key("TCOP");
      if (text || id == Key("COMM")) {
        std::vector<BYTE> data(frameSize);
        if (FAILED(ReadBytes(data.data(), frameSize))) break;
        const BYTE encoding = data[0];
        size_t at = 1;
        if (id == Key("COMM")) {
          // Language, then a short description ending with a zero byte (a
          // zero 16-bit unit in the UTF-16 encodings).
          at = 4;
          const bool wide = encoding == 1 || encoding == 2;
          while (at < data.size()) {
            if (!wide && data[at] == 0) {
              at += 1;
              break;
            }
            if (wide && at + 1 < data.size() && data[at] == 0 && data[at + 1] == 0) {
              at += 2;
              break;
            }
            // UTF-16 is stepped by whole units, so two zero bytes belonging to neighbouring
            // characters are not taken for the terminator.
            at += wide ? 2 : 1;
          }
          // A frame too short for the language, or without a terminator, gives an empty text;
          // unclamped, the size passed below would wrap around.
          at = std::min(at, data.size());
        }
        m_tags[id] = DecodeText(encoding, data.data() + at, data.size() - at);
      }
      pos = end;
    }
  }
  Seek(m_startpos);
  // Peeks before consuming, so the reader stops on the first nonzero byte. At most 1 MiB of zeros
  // is skipped.
  for (int i = 0; i < 1048576 && GetPosition() < m_endpos && ReadBits(8, true) == 0; ++i) ReadBits(8);
  m_startpos = GetPosition();
  return true;
}

HRESULT CMpaSplitterFile::ScanFile() {
  m_startpos = 0;
  m_endpos = GetAvailableLength();
  Seek(0);
  if (ReadBits(24, true) == 0x000001) return E_FAIL;
  // Runs before the ID3v2 tags, whose texts then replace those stored under the same key.
  if (m_endpos > 128 && IsRandomAccess()) ReadId3v1();

  Seek(0);
  for (;;) {
    Seek(m_startpos);
    if (ReadBits(24, true) == 0x494433) {  // "ID3"
      if (!ReadId3v2()) return E_FAIL;
      continue;
    }
    // The first frame may lie up to 512 bytes after a tag, but without one the search covers just
    // 7 bytes.
    const int64_t search = std::min<int64_t>(m_endpos - m_startpos, m_startpos > 0 ? 512 : 7);
    int size = 0;
    REFERENCE_TIME duration = 0;
    int64_t first = 0;
    if (ReadMpegAudioHeader(m_mpahdr, search, true, &m_mt)) {
      m_mode = kMpegAudio;
      first = GetPosition() - 4;
      Seek(first + m_mpahdr.FrameSize);
      // A search length of 4 leaves room for a single header position. With a first frame at 0 of
      // 417 bytes, the second must start at 417 exactly, or the mode falls back to kNone and ADTS
      // is tried.
      if (!FindNextFrame(size, duration, 4)) m_mode = kNone;
    }
    if (m_mode == kNone) {
      Seek(m_startpos);
      if (ReadAdtsHeader(m_aachdr, search, &m_mt)) {
        m_mode = kAdts;
        // The header is 7 bytes when fcrc is set and 9 when it is not.
        first = GetPosition() - (m_aachdr.fcrc ? 7 : 9);
        Seek(first + m_aachdr.aac_frame_length);
        if (!FindNextFrame(size, duration, 9)) m_mode = kNone;
      }
    }
    if (m_mode == kNone) return E_FAIL;
    m_startpos = first;
    break;
  }

  // Settle the estimate: frames until none is left, a second has passed or
  // ten frames in a row changed nothing.
  Seek(m_startpos);
  const uint64_t began = qm::seams::NowMs();
  for (int unchanged = 0; unchanged < 10 && qm::seams::NowMs() - began < 1000;) {
    const REFERENCE_TIME before = m_rtDuration.load();
    int size = 0;
    REFERENCE_TIME duration = 0;
    if (!FindNextFrame(size, duration, 8192)) break;
    Seek(GetPosition() + size);
    unchanged = m_rtDuration.load() == before ? unchanged + 1 : 0;
  }
  return S_OK;
}

// Tries headers until one matches the reference from ScanFile, or too little room for a header is
// left before the limit or the audio end. On success the caller must read or skip frameSize bytes
// to reach the next frame.
bool CMpaSplitterFile::FindNextFrame(int& frameSize, REFERENCE_TIME& duration, int64_t searchLength) {
  const int64_t limit = std::min(GetPosition() + searchLength, m_endpos);
  if (m_mode == kMpegAudio) {
    MpegAudioHeader h;
    for (;;) {
      if (GetPosition() > limit - 4) return false;
      // Stereo, joint stereo and dual channel are all two channels: an
      // encoder's information frame often names another of them than the
      // frames after it.
      if (ReadMpegAudioHeader(h, limit - GetPosition(), true) && h.version == m_mpahdr.version &&
          h.layer == m_mpahdr.layer && (h.channels == 3) == (m_mpahdr.channels == 3))
        break;
    }
    Seek(GetPosition() - 4);
    AccountFrameRate(h.nBytesPerSec);
    frameSize = h.FrameSize;
    duration = h.rtDuration;
    return true;
  }
  if (m_mode == kAdts) {
    AdtsHeader h;
    for (;;) {
      if (GetPosition() > limit - 9) return false;
      if (ReadAdtsHeader(h, limit - GetPosition()) && h.version == m_aachdr.version && h.layer == m_aachdr.layer &&
          h.channels == m_aachdr.channels)
        break;
    }
    const int header = h.fcrc ? 7 : 9;
    const int64_t raw = GetPosition();
    // Back to the header for a moment: AccountFrameRate keys its entry on the current position,
    // which should be the frame's start as in the other mode.
    Seek(raw - header);
    AccountFrameRate(int(int64_t(h.aac_frame_length) * kAdtsRates[h.freq] / 1024));
    Seek(raw);
    frameSize = h.aac_frame_length - header;
    // An AAC frame holds 1024 samples: at 44100 Hz that is 232199 units of 100 ns, about 23.2 ms.
    duration = 1024 * 10000000LL / kAdtsRates[h.freq];
    return true;
  }
  return false;
}

// Counts each position once, so frames met again after a seek do not weigh twice. An average of
// 16000 bytes a second over 1,600,000 bytes gives 1,000,000,000 units, or 100 s.
void CMpaSplitterFile::AccountFrameRate(int bytesPerSecond) {
  const int64_t pos = GetPosition();
  if (m_pos2bps.count(pos)) return;
  m_totalbps += bytesPerSecond;
  if (m_totalbps == 0) return;
  m_pos2bps[pos] = bytesPerSecond;
  const int64_t average = m_totalbps / int64_t(m_pos2bps.size());
  if (average > 0) m_rtDuration = 10000000LL * (m_endpos - m_startpos) / average;
}

}  // namespace mpeg
