// Text subtitle files of any format the subtitle document reads, played as
// an ASS subtitle stream. CSubtitleSource loads the file into its one pin,
// CSubtitleStream ("Output"), which sends one dialogue event a sample with
// the entry's times; the media type carries the script header (script
// information and styles), which CSubtitleSourceASS writes.
//
// Threads: the pin's worker fills samples under the stream lock, which is
// also the seeking lock; seeking calls restart the worker without holding
// it (the restart waits for the worker); the media type is built under the
// filter's state lock.
#pragma once

#include <cstdint>

#include "base_source.h"
#include "sources_ids.h"
#include "subtitle_document.h"

class CSubtitleStream : public CSourceStream, public CSourceSeeking {
 public:
  CSubtitleStream(LPCWSTR fileName, CSource* filter, HRESULT* phr);
  ~CSubtitleStream() override;

  // Both bases are COM objects; the pin's identity wins.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }

  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double rate) override;

  using CSourceStream::GetMediaType;
  HRESULT GetMediaType(CMediaType* pmt) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadStartPlay() override;

  static constexpr long kBufferSize = 65536;
  static constexpr double kFrameRate = 25.0;  // for frame-timed files and entry look-ups

  const CSimpleTextSubtitle& Subtitle() const { return m_subtitle; }

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override { return S_OK; }

 private:
  HRESULT Load(LPCWSTR fileName);
  // The entry to send first when playing from the start time.
  void PositionAtStart();
  // Flushes and runs the worker again from the start time with a new segment.
  void Restart();

  CCritSec m_cSharedState;
  CSimpleTextSubtitle m_subtitle;
  int32_t m_position = 0;  // next entry to send
  BOOL m_bDiscontinuity = FALSE;
  BOOL m_bFlushing = FALSE;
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
