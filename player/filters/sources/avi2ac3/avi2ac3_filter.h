// CAVI2AC3Filter ("AVI<->AC3/DTS"): converts AC-3 and DTS audio between its
// WAVE_FORMAT form (tags 0x2000 and 0x2001, as AVI and WAV files carry it)
// and its DVD-style form (MEDIASUBTYPE_DOLBY_AC3 / MEDIASUBTYPE_DTS as plain
// audio, private stream 1 PES packets or DVD packs). DVD to WAVE strips the
// pack and PES headers; WAVE to DVD adds them (dvd_audio.h), cutting
// samples too large for one PES packet into pieces of 2013 bytes.
//
// Threads: Transform runs on the input pin's streaming thread under the
// base's receive lock; the pieces of a cut sample are delivered from there.
#pragma once

#include "dshow/baseclasses.h"
#include "sources_ids.h"

class CAVI2AC3Filter : public CTransformFilter {
 public:
  CAVI2AC3Filter(LPUNKNOWN owner, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

  // Bytes of the pieces a WAVE sample too large for one PES packet is cut into.
  static constexpr long kPieceSize = 2013;

 private:
  HRESULT StripDvdHeaders(IMediaSample* in, IMediaSample* out);
  HRESULT AddDvdHeaders(IMediaSample* in, IMediaSample* out, bool dts);
  HRESULT DeliverPieces(IMediaSample* in, const BYTE* data, long size, bool dts);
};
