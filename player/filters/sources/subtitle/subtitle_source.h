// Text subtitle files of any format the subtitle document reads, played as
// an ASS subtitle stream. CSubtitleSource loads the file into its one pin,
// CSubtitleStream ("Output"), which sends one dialogue event a sample with
// the entry's times; the media type carries the script header (script
// information and styles), which CSubtitleSourceASS writes.
//
// Threads: the pin's worker fills samples under the stream's shared-state
// lock, which is also the seeking lock; seeking calls restart the worker
// without holding it (the restart waits for the worker); the media type is
// built under the filter's state lock.
#pragma once

#include <cstdint>

#include "base_source.h"
#include "base_stream.h"
#include "sources_ids.h"
#include "subtitle_document.h"

// On the seekable push pin of the frame sources, whose worker, flushing
// restarts, rate and new segments it shares; its samples are entries, not
// frames, so it fills whole samples itself.
class CSubtitleStream : public CBaseStream {
 public:
  CSubtitleStream(LPCWSTR fileName, CSource* filter, HRESULT* phr);

  using CSourceStream::GetMediaType;
  HRESULT GetMediaType(CMediaType* pmt) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  HRESULT FillBuffer(IMediaSample* sample) override;
  // Not called: the whole-sample FillBuffer above takes its place.
  HRESULT FillBuffer(IMediaSample*, int, BYTE*, long&) override { return E_UNEXPECTED; }
  HRESULT OnThreadCreate() override;

  static constexpr long kBufferSize = 65536;
  static constexpr double kFrameRate = 25.0;  // for frame-timed files and entry look-ups

  const CSimpleTextSubtitle& Subtitle() const { return m_subtitle; }

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;

 private:
  HRESULT Load(LPCWSTR fileName);
  // The entry to send first when playing from the start time.
  void PositionAtStart();

  CSimpleTextSubtitle m_subtitle;
  int32_t m_position = 0;  // next entry to send
};

class CSubtitleSource : public CBaseSource<CSubtitleStream> {
 public:
  CSubtitleSource(LPUNKNOWN owner, HRESULT* phr, const CLSID& clsid) : CBaseSource<CSubtitleStream>(owner, phr, clsid) {}
  // The pin's one media type.
  virtual HRESULT GetOutputMediaType(CMediaType* pmt) = 0;
};

class CSubtitleSourceASS : public CSubtitleSource {
 public:
  CSubtitleSourceASS(LPUNKNOWN owner, HRESULT* phr) : CSubtitleSource(owner, phr, CLSID_SubtitleSourceASS) {}
  // MEDIATYPE_Subtitle / MEDIASUBTYPE_ASS with the stream info block and
  // the file's script header, written as ASS, after it. E_FAIL (and no
  // format block) when the header cannot go through its temporary file.
  HRESULT GetOutputMediaType(CMediaType* pmt) override;
};
