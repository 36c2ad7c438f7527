// CMpaSplitterFile: the parser of raw MPEG audio and ADTS AAC files. It
// reads the ID3v2 tags at the start (more than one, with zero padding
// after them) and an ID3v1 tag at the end, finds the first frame and checks
// that a second follows it exactly, and estimates the duration from the
// byte rates of the frames met so far (the estimate improves during
// playback and is read from other threads).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "atl/atl.h"
#include "splitter_file_ex.h"

namespace mpeg {

class CMpaSplitterFile : public CBaseSplitterFileEx {
 public:
  enum Mode { kNone = 0, kMpegAudio = 1, kAdts = 2 };

  CMpaSplitterFile(IAsyncReader* reader, HRESULT& hr);

  // The next frame within the search length: the reader stands at the
  // bytes to deliver (an MPEG audio frame with its header, a raw AAC frame
  // without its ADTS header).
  bool FindNextFrame(int& frameSize, REFERENCE_TIME& duration, int64_t searchLength);
  REFERENCE_TIME GetDurationEstimate() const { return IsRandomAccess() ? m_rtDuration.load() : 0; }
  int64_t GetAudioStart() const { return m_startpos; }
  int64_t GetAudioEnd() const { return m_endpos; }
  bool FindTag(const char (&id)[5], CStringW& text) const;
  const CMediaType& MediaType() const { return m_mt; }
  Mode GetMode() const { return m_mode; }

 private:
  HRESULT ScanFile();
  bool ReadId3v2();
  void ReadId3v1();
  void AccountFrameRate(int bytesPerSecond);
  CStringW DecodeText(BYTE encoding, const BYTE* data, size_t size);
  static DWORD Key(const char (&id)[5]);

  CMediaType m_mt;
  Mode m_mode = kNone;
  MpegAudioHeader m_mpahdr = {};
  AdtsHeader m_aachdr = {};
  int64_t m_startpos = 0, m_endpos = 0;
  int64_t m_totalbps = 0;
  std::map<int64_t, int> m_pos2bps;
  std::atomic<REFERENCE_TIME> m_rtDuration{0};
  std::map<DWORD, CStringW> m_tags;
};

}  // namespace mpeg
