// CD2VSource: the source filter of D2V projects. Its one output pin,
// CD2VStream, decodes every frame of the project with the filter's own
// MPEG-2 decoder (CD2VDecoder) and delivers it as YUY2, one sample per
// frame, seekable by frame through the stream base.
//
// Threads: the stream's worker decodes under the shared-state lock, which
// quality messages also take; the decoder is used from that thread only
// (and from the constructor).
#pragma once

#include <memory>

#include "base_source.h"
#include "base_stream.h"
#include "d2v_decoder.h"

// {47CE0591-C4D5-4B41-BED7-28F59AD76228}, the graph builder's entry for ".d2v".
inline constexpr CLSID CLSID_D2VSource = {0x47CE0591, 0xC4D5, 0x4B41, {0xBE, 0xD7, 0x28, 0xF5, 0x9A, 0xD7, 0x62, 0x28}};

class CD2VStream : public CBaseStream {
 public:
  CD2VStream(LPCWSTR fileName, CSource* filter, HRESULT* phr);
  ~CD2VStream() override;

  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override;
  HRESULT FillBuffer(IMediaSample* sample, int frame, BYTE* buffer, long& length) override;
  using CBaseStream::FillBuffer;

  // Width, height and bit count of the connected type (VIDEOINFOHEADER or
  // VIDEOINFOHEADER2); false for other formats.
  bool GetOutputDimensions(int& width, int& height, int& bitCount) const;

 private:
  std::unique_ptr<d2v::CD2VDecoder> m_decoder;
  std::unique_ptr<BYTE[]> m_frameBuffer;  // 4 x clip width x clip height
};

class CD2VSource : public CBaseSource<CD2VStream> {
 public:
  CD2VSource(LPUNKNOWN owner, HRESULT* phr);
};
