// CFLICSource: the source filter of FLI and FLC animations. Its one output
// pin, CFLICStream ("Output"), decodes the frames with FlicFile and delivers
// them as top-down RGB32 pictures, one sample a frame, seekable through the
// stream base (CBaseStream).
//
// Threads: the stream's worker decodes under the shared-state lock; a seek
// restarts the worker, and the flushing flag ends a long catch-up decode.
#pragma once

#include "base_source.h"
#include "base_stream.h"
#include "flic_file.h"
#include "sources_ids.h"

class CFLICStream : public CBaseStream {
 public:
  CFLICStream(LPCWSTR fileName, CSource* filter, HRESULT* phr);

  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  HRESULT FillBuffer(IMediaSample* sample, int frame, BYTE* buffer, long& length) override;
  using CBaseStream::FillBuffer;

  const flic::FlicFile& File() const { return m_flic; }

 private:
  flic::FlicFile m_flic;
};

class CFLICSource : public CBaseSource<CFLICStream> {
 public:
  CFLICSource(LPUNKNOWN owner, HRESULT* phr) : CBaseSource<CFLICStream>(owner, phr, CLSID_FLICSource) {}
};
