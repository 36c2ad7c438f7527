// CSubpicInputPin: the decoder's "SubPicture" pin. It accepts DVD, CVD and
// SVCD subpicture streams in any wrapping the video pin takes and answers
// the DVD subpicture property set (palette, highlight, compositing).
//
// Subpicture units are not decoded yet: samples are taken and dropped, so
// a graph with a subpicture stream still plays its video; the filter asks
// HasAnythingToRender before every picture and gets false.
#pragma once

#include "mpeg2dec_filter.h"

class CSubpicInputPin : public CMpeg2DecInputPin {
 public:
  CSubpicInputPin(CMpeg2DecFilter* filter, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override { return CBasePin::SetMediaType(mt); }
  HRESULT CheckConnect(IPin* pin) override { return CBaseInputPin::CheckConnect(pin); }
  HRESULT BreakConnect() override { return CBaseInputPin::BreakConnect(); }
  HRESULT CompleteConnect(IPin* pin) override { return CBaseInputPin::CompleteConnect(pin); }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                   DWORD dataLength) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  bool HasAnythingToRender(REFERENCE_TIME t);
  void RenderSubpictures(REFERENCE_TIME t, BYTE* planes[3], int pitch, int height);

 private:
  CCritSec m_subpicLock;
  LONG m_compositing = 1;
  BYTE m_palette[16][4] = {};
  bool m_paletteSet = false;
};
