// The MPEG splitter: program, transport, PES and PVA streams on one pin per
// stream kind ("Video", "Audio", "Subtitle"), each showing the first stream
// of its kind; IAMStreamSelect moves a pin to another stream of its kind
// and, in a transport stream, the other pins to the same program.
// CMpegSourceFilter is the same filter opened by file name.
#pragma once

#include <memory>
#include <vector>

#include "base_splitter.h"
#include "mpeg_splitter_file.h"

inline constexpr CLSID CLSID_MpegSplitterFilter = {0xDC257063, 0x045F, 0x4BE2, {0xBD, 0x5B, 0xE1, 0x22, 0x79, 0xC4, 0x64, 0xF0}};
inline constexpr CLSID CLSID_MpegSourceFilter = {0x1365BE7A, 0xC86A, 0x473C, {0x9A, 0x41, 0xC0, 0xA6, 0xE8, 0x2C, 0x9F, 0xA3}};

class CMpegSplitterFilter : public CBaseSplitterFilter, public IAMStreamSelect {
 public:
  CMpegSplitterFilter(LPUNKNOWN outer, HRESULT* phr, const CLSID& clsid = CLSID_MpegSplitterFilter);
  ~CMpegSplitterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAMStreamSelect
  STDMETHODIMP Count(DWORD* count) override;
  STDMETHODIMP Info(long index, AM_MEDIA_TYPE** mt, DWORD* flags, LCID* lcid, DWORD* group, WCHAR** name,
                    IUnknown** object, IUnknown** unknown) override;
  STDMETHODIMP Enable(long index, DWORD flags) override;

  // For tests: the parser of the current source, or null.
  mpeg::CMpegSplitterFile* File() const { return m_file.get(); }

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  REFERENCE_TIME FirstVideoFramePeriod() const;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;
  // One unit of the stream: S_OK when one was consumed, S_FALSE when none
  // could be read here, E_FAIL on a scrambled PES packet.
  HRESULT ReadNextPacket(REFERENCE_TIME offset);

  // A stream's payload bytes gathered for one packet: they begin with the
  // unit that carries the time (if any) and go on with the payloads of the
  // same stream that follow without one, whatever other streams' packets
  // come between them in the file.
  struct Run {
    DWORD id = 0;
    bool timed = false;
    REFERENCE_TIME pts = 0;
    Packet::Storage bytes;
  };
  // The run being gathered for the stream (a new, empty one untimed).
  Run& RunOf(DWORD id);
  void MakePacket(DWORD id, bool timed, REFERENCE_TIME pts, int64_t length, REFERENCE_TIME offset);
  // Appends `length` payload bytes at the position (fewer where the data
  // ends) to `to`; false when they could not be read.
  bool ReadIntoRun(Packet::Storage& to, int64_t length);
  // Joins to `to` the payloads of the transport packets that follow `h` at
  // once, carry the same stream and start no PES packet; `h` is left on the
  // last packet joined.
  void JoinTransportRun(DWORD id, mpeg::CMpegSplitterFile::TransportPacketHeader& h, Packet::Storage& to);
  // Joins to `to` the payloads of the PES packets of the same stream
  // without a time that follow at once (past pack headers and padding).
  void JoinProgramRun(DWORD id, Packet::Storage& to);
  // The run as one packet, to Deliver (nothing for an empty run without a
  // time); the run is emptied and left untimed.
  void DeliverRun(Run& run, REFERENCE_TIME offset);
  // Every stream's run delivered (a pause in the data, its end), or all
  // dropped (a seek, a stop: what was read before it is not wanted).
  void DeliverRuns(REFERENCE_TIME offset);
  void DropRuns();
  // Where every packet goes: the pin's queue (tests take them here).
  virtual HRESULT Deliver(std::unique_ptr<Packet> packet) { return DeliverPacket(std::move(packet)); }
  // The list and place of a stream index over the three lists.
  bool Locate(long index, int& list, mpeg::MpegStream& stream);

  // A transport stream's packets come 184 payload bytes at a time, a DVD's
  // PES packets 2 KiB at a time, and the streams' packets take turns: a
  // stream's payloads without a new time are gathered up to this many bytes
  // before they become one packet (each packet costs an allocation and a
  // trip through the locked queue and the pin's thread). A run is handed on
  // when its stream's next timed unit begins, when it is full, when no more
  // data has arrived for now, and at the end of the data; a seek or a stop
  // drops the runs being gathered.
  static constexpr size_t kMaxRunBytes = 65536;

  std::unique_ptr<mpeg::CMpegSplitterFile> m_file;
  REFERENCE_TIME m_rtStartOffset = 0;
  size_t m_maxRunBytes = kMaxRunBytes;  // tests set 0: one payload a packet
  std::vector<Run> m_runs;              // one a stream seen since the last seek
  Run m_single;                         // a PVA payload, handed on at once
};

class CMpegSourceFilter : public CMpegSplitterFilter {
 public:
  CMpegSourceFilter(LPUNKNOWN outer, HRESULT* phr, const CLSID& clsid = CLSID_MpegSourceFilter);
};
