// CDTSAC3Source: plays an elementary DTS, AC-3 or E-AC-3 file by cutting it
// into frames of the size its first header gives, one frame a sample. Its
// pin, CDTSAC3Stream ("Output"), offers the frames as plain audio, as
// DVD-style private stream 1 PES packets or as DVD packs (dvd_audio.h), or
// as WAVE_FORMAT audio, so that an audio decoder or a DVD-style one can take
// them.
//
// Threads: the stream base's worker reads frames under the shared-state lock;
// the media types are asked for under the filter's lock.
#pragma once

#include "base_source.h"
#include "base_stream.h"
#include "dtsac3_header.h"
#include "read_ahead_file.h"
#include "sources_ids.h"

class CDTSAC3Stream : public CBaseStream {
 public:
  CDTSAC3Stream(LPCWSTR fileName, CSource* filter, HRESULT* phr);

  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  // Frame n, after the pack and PES headers the pin's major type asks for.
  HRESULT FillBuffer(IMediaSample* sample, int frame, BYTE* buffer, long& length) override;
  using CBaseStream::FillBuffer;

  const dtsac3::Format& Format() const { return m_format; }

 private:
  ReadAheadFile m_file;
  dtsac3::Format m_format;
};

class CDTSAC3Source : public CBaseSource<CDTSAC3Stream> {
 public:
  CDTSAC3Source(LPUNKNOWN owner, HRESULT* phr) : CBaseSource<CDTSAC3Stream>(owner, phr, CLSID_DTSAC3Source) {}
};
