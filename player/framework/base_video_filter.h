// CBaseVideoFilter: the base of the video decoders. A transform filter with
// an input pin "Video" and an output pin "Output" that owns everything
// between a decoded picture and an output sample: the list of output types
// (14 formats, each as VideoInfo2 and VideoInfo), the output buffer size,
// the picture size and aspect ratio, renegotiating the output connection
// when the size changes mid-stream, a type change on the live input
// connection, and copying or converting the picture into the output buffer
// through the blitters. A decoder supplies TransformSample (and may
// override the input check, AdjustOutputSize and IsOutputInterlaced).
//
// Sizes: the input values are what the input type says; the current values
// what the decoder produces now (after AdjustOutputSize, aspect in lowest
// terms); the output values what the output connection's type carries. The
// current and output values differ while a size change has not reached the
// output connection yet.
#pragma once

#include "dshow/baseclasses.h"

class CBaseVideoFilter;

// The input pin's allocator: hands the next buffer out with a type the
// input connection changed to, so the upstream filter sees the change.
class CBaseVideoInputAllocator : public CMemAllocator {
 public:
  explicit CBaseVideoInputAllocator(HRESULT* phr);
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  void NotifyMediaType(const CMediaType& mt);

 private:
  CMediaType m_mt;  // pending; major type GUID_NULL when none
};

class CBaseVideoInputPin : public CTransformInputPin {
 public:
  CBaseVideoInputPin(LPCTSTR name, CBaseVideoFilter* filter, HRESULT* phr, LPCWSTR pinName);
  ~CBaseVideoInputPin() override;

  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;

 private:
  CBaseVideoInputAllocator* m_pVideoAllocator = nullptr;  // one reference held from creation
};

class CBaseVideoOutputPin : public CTransformOutputPin {
 public:
  CBaseVideoOutputPin(LPCTSTR name, CBaseVideoFilter* filter, HRESULT* phr, LPCWSTR pinName);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  // The connection's type, edited in place when the picture size changes.
  CMediaType& EditableType() { return m_mt; }
};

class CBaseVideoFilter : public CTransformFilter {
 public:
  CBaseVideoFilter(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid, long buffers = 1);
  ~CBaseVideoFilter() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }  // TransformSample decodes

  // What a decoder supplies.
  virtual void AdjustOutputSize(int& width, int& height, int& aspectX, int& aspectY) {}
  virtual HRESULT TransformSample(IMediaSample* in) = 0;
  virtual bool IsOutputInterlaced() { return false; }

  // An output sample for a picture of this size, renegotiating first.
  HRESULT AcquireOutputSample(int width, int height, IMediaSample** out);
  // Copies or converts one picture into an output buffer of outSize bytes
  // laid out as the output connection's type says. planes: Y and the two
  // chroma planes in the subtype's order, or one packed plane; pitch: bytes
  // per luma row; a negative height reads the source bottom-up. A layout
  // that does not fit outSize bytes is refused before anything is written.
  HRESULT CopyFrameToOutput(BYTE* out, long outSize, BYTE* const planes[3], int width, int height, int pitch,
                            const GUID& subtype, bool interlaced);
  // The same for a planar picture stored in one block.
  HRESULT CopyContiguousFrameToOutput(BYTE* out, long outSize, BYTE* source, int width, int height, int pitch,
                                      const GUID& subtype, bool interlaced);

  void CurrentSize(int& w, int& h, DWORD& arx, DWORD& ary) const { w = m_w, h = m_h, arx = m_arx, ary = m_ary; }
  void OutputSize(int& w, int& h, DWORD& arx, DWORD& ary) const { w = m_wout, h = m_hout, arx = m_arxout, ary = m_aryout; }

 protected:
  HRESULT ReconnectOutput(int width, int height);

  int m_win = 0, m_hin = 0;
  DWORD m_arxin = 0, m_aryin = 0;
  int m_wout = 0, m_hout = 0;
  DWORD m_arxout = 0, m_aryout = 0;
  long m_cBuffers;
  CCritSec m_csReceive2;  // held for the whole of Receive
  int m_w = 0, m_h = 0;
  DWORD m_arx = 0, m_ary = 0;
};
