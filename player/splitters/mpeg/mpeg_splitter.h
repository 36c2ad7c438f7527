// The MPEG splitter: program, transport, PES and PVA streams on one pin per
// stream kind ("Video", "Audio", "Subtitle"), each showing the first stream
// of its kind; IAMStreamSelect moves a pin to another stream of its kind
// and, in a transport stream, the other pins to the same program.
// CMpegSourceFilter is the same filter opened by file name.
#pragma once

#include <memory>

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
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;
  // One unit of the stream: S_OK when one was consumed, S_FALSE when none
  // could be read here, E_FAIL on a scrambled PES packet.
  HRESULT ReadNextPacket(REFERENCE_TIME offset);

  void MakePacket(DWORD id, bool timed, REFERENCE_TIME pts, int64_t length, REFERENCE_TIME offset);
  // The list and place of a stream index over the three lists.
  bool Locate(long index, int& list, mpeg::MpegStream& stream);

  std::unique_ptr<mpeg::CMpegSplitterFile> m_file;
  REFERENCE_TIME m_rtStartOffset = 0;
};

class CMpegSourceFilter : public CMpegSplitterFilter {
 public:
  CMpegSourceFilter(LPUNKNOWN outer, HRESULT* phr, const CLSID& clsid = CLSID_MpegSourceFilter);
};
