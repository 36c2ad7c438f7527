// CMpegSplitterFile: the parser behind the MPEG splitter. It recognises
// program, transport, PES and PVA streams, surveys sample windows of the
// file for the elementary streams they carry (each classified with its
// media type by RegisterStream), measures the PTS range and byte rate, and
// during playback maps each PES start to a stream id and finds PTS values
// for seeking.
//
// The stream lists and the program table are written on the thread that
// parses (the connecting thread, then the demultiplexing thread) and read
// by application threads through stream selection: writers take the
// matching lock, and so do the readers on other threads (Streams,
// ProgramOfPid).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "dshow/baseclasses.h"
#include "read_ahead_reader.h"
#include "splitter_file_ex.h"

namespace mpeg {

enum class FileKind { None = 0, Program = 1, Transport = 2, Pes = 3, Pva = 4 };
enum StreamList { kVideo = 0, kAudio = 1, kSubpicture = 2, kListCount = 3 };

struct MpegStream {
  CMediaType mt;
  WORD pid = 0;
  BYTE pesid = 0;
  BYTE ps1id = 0;
  // The key of the stream: the PID when there is one, else PES id and
  // substream id.
  DWORD Id() const { return pid ? pid : (DWORD(pesid) << 8) | ps1id; }
};

struct MpegProgram {
  WORD number = 0;
  WORD pids[16] = {};
};

class CMpegSplitterFile : public CBaseSplitterFileEx {
 public:
  static constexpr REFERENCE_TIME kNoPts = INT64_MAX;

  CMpegSplitterFile(IAsyncReader* reader, HRESULT& hr);

  // The `length` bytes at `position` in place, where the read-ahead holds
  // them or can read them; valid until the next read. Null when they are
  // to be read as ever (no read-ahead, past the data available). The
  // position is left as it was.
  const BYTE* Peek(int64_t position, LONG length);

  HRESULT ScanRange(int64_t start, int64_t stop);
  // Classifies the PES payload at the position (`length` bytes follow) and
  // returns its stream id, registering a stream not seen before.
  DWORD RegisterStream(WORD pid, BYTE pesid, DWORD length);
  // The next PTS of the stream from the position, relative to the first
  // PTS; -1 when none. The reader is left at the unit that gave it.
  REFERENCE_TIME FindNextPts(DWORD id);
  void ParseProgramTables(const TransportPacketHeader& h);
  // The first program whose elementary PIDs hold the PID; false when none.
  bool ProgramOfPid(WORD pid, MpegProgram& program);
  // Video, else audio, else subpicture: the index of the first non-empty
  // list, or -1.
  int ReferenceList() const;

  // A copy of one list, taken under the list lock (for other threads).
  std::vector<MpegStream> Streams(int list);
  // The demultiplexing thread's own view (it is the only writer).
  const std::vector<MpegStream>& List(int list) const { return m_streams[list]; }

  FileKind Kind() const { return m_type; }
  int ByteRate() const { return m_rate; }
  REFERENCE_TIME FirstPts() const { return m_rtMin; }
  REFERENCE_TIME LastPts() const { return m_rtMax; }

  // A source that was still arriving has become complete: the reader's
  // hook only notes it (it fires inside a read), and the end window is
  // surveyed for a better byte rate at the next step boundary.
  void OnSourceComplete() override { m_completed = true; }
  void SurveyCompletedSource();

 private:
  CMpegSplitterFile(IAsyncReader* ahead, IAsyncReader* reader, HRESULT& hr);
  HRESULT ScanFile();
  bool DetectKind();
  void NotePts(REFERENCE_TIME pts);
  void UpdateRate();
  bool Has(int list, DWORD id) const;
  void Insert(int list, MpegStream&& s);

  ReadAheadReader* m_ahead;  // the reader the parser reads through, when it is one
  FileKind m_type = FileKind::None;
  int m_rate = 0;
  REFERENCE_TIME m_rtMin = kNoPts, m_rtMax = 0;
  int64_t m_posMin = INT64_MAX, m_posMax = 0;
  bool m_completed = false;
  std::vector<MpegStream> m_streams[kListCount];
  std::map<WORD, BYTE> m_pid2pes;
  std::map<WORD, MpegProgram> m_programs;
  CCritSec m_csStreams;   // writes to the lists; reads from other threads
  CCritSec m_csPrograms;  // the program table
};

}  // namespace mpeg
