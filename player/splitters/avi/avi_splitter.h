// The AVI splitter: one output pin per playable stream of an AVI, OpenDML
// or AMV file, the INFO title, author, copyright and description in the
// property bag; on the demultiplexing thread the index rebuilt by scanning
// when the file has none, seeks to the earliest key chunk any stream needs,
// and every stream's chunks delivered in file order. Seeking in frames and
// the key-frame list work on the lowest-numbered video stream.
// CAviSourceFilter is the same filter opened by file name.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "avi_file.h"
#include "base_splitter.h"

inline constexpr CLSID CLSID_AviSplitterFilter = {0x9736D831, 0x9D6C, 0x4E72, {0xB6, 0xE7, 0x56, 0x0E, 0xF9, 0x18, 0x10, 0x01}};
inline constexpr CLSID CLSID_AviSourceFilter = {0xCEA8DEFF, 0x0AF7, 0x4DB9, {0x9A, 0x38, 0xFB, 0x3C, 0x3A, 0xEF, 0xC0, 0xDE}};

// The media types of a stream by its header and format; false when the
// stream gets no pin (unknown type, a format too short for its structure,
// audio without a block alignment).
bool AviStreamMediaTypes(const avi::AviStream& stream, bool isAmv, CAtlArray<CMediaType>& types);
// "Video", "Audio", "Midi", "Text", "Interleaved" by fccType; null for others.
const wchar_t* AviStreamLabel(uint32_t fccType);

class CAviSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  CAviSplitterOutputPin(const CAtlArray<CMediaType>& types, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                        HRESULT* phr);
  // Indeo's planar types are refused straight into the mixing renderer and
  // the overlay mixer, which mishandle them; a decoder takes them.
  HRESULT CheckConnect(IPin* pin) override;
};

class CAviSplitterFilter : public CBaseSplitterFilter {
 public:
  CAviSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CAviSplitterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMediaSeeking in frames as well as media time.
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;

  // IKeyFrameInfo
  STDMETHODIMP GetKeyFrameCount(UINT& frames) override;
  STDMETHODIMP GetKeyFrames(const GUID* format, REFERENCE_TIME* frames, UINT& count) override;

  // For tests: the file of the current source, or null.
  const avi::CAviFile* File() const { return file.get(); }

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;
  HRESULT SetPositionsById(const void* requester, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                           DWORD stopFlags) override;

  // Indexes the data chunks of the lists up to `end` into `found`, one list
  // per stream, keeping running byte totals.
  HRESULT ScanForIndex(uint64_t end, std::vector<std::vector<avi::AviChunk>>& found, std::vector<uint64_t>& totals,
                       int depth);
  // The lowest-numbered video stream, or null.
  const avi::AviStream* FrameStream() const;
  HRESULT FramesFromTime(LONGLONG time, LONGLONG& frames);
  HRESULT TimeFromFrames(LONGLONG frames, LONGLONG& time);

  std::vector<uint32_t> nextChunk;
  std::unique_ptr<avi::CAviFile> file;
  GUID timeFormat = TIME_FORMAT_MEDIA_TIME;
};

class CAviSourceFilter : public CAviSplitterFilter {
 public:
  CAviSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};
