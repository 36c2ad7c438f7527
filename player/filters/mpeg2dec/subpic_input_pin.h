// CSubpicInputPin: the decoder's "SubPicture" pin. It accepts DVD, CVD and
// SVCD subpicture streams in any wrapping the video pin takes, keeps their
// units in time order and blends the units due at a picture's start into
// it; it answers the DVD subpicture property set (palette, highlight,
// compositing). Samples never reach the filter's transform.
//
// A sample with a start time begins a unit (and closes the open one before
// it); a sample without one continues the newest unit, which is parsed
// again with all its bytes so far.
#pragma once

#include <list>
#include <memory>

#include "mpeg2dec_filter.h"
#include "subpic_units.h"

class CSubpicInputPin : public CMpeg2DecInputPin {
 public:
  using spu = subpic::spu;
  using dvdspu = subpic::dvdspu;
  using cvdspu = subpic::cvdspu;
  using svcdspu = subpic::svcdspu;

  CSubpicInputPin(CMpeg2DecFilter* filter, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override { return CBasePin::SetMediaType(mt); }
  HRESULT CheckConnect(IPin* pin) override { return CBaseInputPin::CheckConnect(pin); }
  HRESULT BreakConnect() override { return CBaseInputPin::BreakConnect(); }
  HRESULT CompleteConnect(IPin* pin) override { return CBaseInputPin::CompleteConnect(pin); }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                   DWORD dataLength) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  bool HasAnythingToRender(REFERENCE_TIME t);
  void RenderSubpictures(REFERENCE_TIME t, BYTE* planes[3], int pitch, int height);

 private:
  HRESULT ReceiveSubpicture(IMediaSample* sample);
  // Applies a highlight to the units; true when one of them changed.
  bool SetHighlight(const subpic::SubpictureHighlight& h);

  CMpeg2DecFilter* m_decoder;
  CCritSec m_subpicLock;
  LONG m_compositing = 1;
  subpic::PaletteEntry m_palette[16] = {};
  bool m_paletteSet = false;
  std::unique_ptr<subpic::SubpictureHighlight> m_pendingHighlight;
  std::list<std::unique_ptr<spu>> m_units;  // oldest first
};
