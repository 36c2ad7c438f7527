/*
 * Common base for filters that take video in and hand out raw frames: it negotiates types on both
 * pins, changes sizes while the graph runs and converts pixel layouts. Receive applies a type
 * attached to the sample, then calls TransformSample; AcquireOutputSample supplies a buffer of the
 * wanted size and CopyFrameToOutput fills it according to the output pin's current type. Three
 * sets of size and aspect ratio steer this: m_win and its companions hold the input's, m_w the
 * wanted output's, m_wout the one last settled with the downstream pin. A difference between the
 * last two makes ReconnectOutput negotiate again.
 */
#include "base_video_filter.h"

#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmintrin.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

#include "blitters.h"
#include "graph_helpers.h"
#include "media_helpers.h"
#include "null_text_renderer.h"

namespace {

// Subtypes made from a FOURCC share one GUID tail and differ only in Data1, so any of them, here
// YUY2, serves as the template.
GUID Fourcc(DWORD code) {
  GUID g = MEDIASUBTYPE_YUY2;
  g.Data1 = code;
  return g;
}

const GUID kI420 = Fourcc(MAKEFOURCC('I', '4', '2', '0'));

bool IsPlanar(const GUID& s) { return s == MEDIASUBTYPE_YV12 || s == kI420 || s == MEDIASUBTYPE_IYUV; }
// RGB555 is not in this set, so CheckInputType refuses it as a source.
bool IsRgb(const GUID& s) {
  return s == MEDIASUBTYPE_ARGB32 || s == MEDIASUBTYPE_RGB32 || s == MEDIASUBTYPE_RGB24 || s == MEDIASUBTYPE_RGB565;
}

struct OutputFormat {
  const GUID* subtype;
  WORD planes, bits;
  DWORD compression;
};

// The order is the order of preference offered downstream. GetMediaType serves each entry twice,
// as VideoInfo2 and then as VideoInfo, so its index limit of 27 must change together with the
// number of entries.
const OutputFormat kOutputFormats[14] = {
    {&MEDIASUBTYPE_YV12, 3, 12, MAKEFOURCC('Y', 'V', '1', '2')},
    {&kI420, 3, 12, MAKEFOURCC('I', '4', '2', '0')},
    {&MEDIASUBTYPE_IYUV, 3, 12, MAKEFOURCC('I', 'Y', 'U', 'V')},
    {&MEDIASUBTYPE_YUY2, 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_RGB},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_RGB},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_RGB},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_BITFIELDS},
};

// Brings a ratio to lowest terms so that two spellings compare equal: 1920 and 1080 have the
// divisor 120 and become 16 and 9. For 0 and 0 the divisor is 0 and the pair stays as it is.
void Reduce(DWORD& x, DWORD& y) {
  DWORD g = std::gcd(x, y);
  if (g) x /= g, y /= g;
}

// Bits per pixel of a raw source subtype; 0 for one the copy does not know.
int SourceBits(const GUID& s) {
  if (s == MEDIASUBTYPE_ARGB32 || s == MEDIASUBTYPE_RGB32) return 32;
  if (s == MEDIASUBTYPE_RGB24) return 24;
  if (s == MEDIASUBTYPE_RGB565) return 16;
  // Planar formats and YUY2 end here too; CopyFrameToOutput tests for those first and only then
  // reads 0 as an unknown source.
  return 0;
}

}  // namespace

// --- input allocator ----------------------------------------------------------

CBaseVideoInputAllocator::CBaseVideoInputAllocator(HRESULT* phr)
    : CMemAllocator(NAME("CBaseVideoInputAllocator"), nullptr, phr) {
  // A major type of GUID_NULL means that no type change is waiting to be announced.
  m_mt.majortype = GUID_NULL;
}

// Parks a new type until the next successful GetBuffer, which attaches it to the sample it
// returns.
void CBaseVideoInputAllocator::NotifyMediaType(const CMediaType& mt) { m_mt = mt; }

STDMETHODIMP CBaseVideoInputAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                                 DWORD flags) {
  if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
  HRESULT hr = CMemAllocator::GetBuffer(sample, start, end, flags);
  // A failed call leaves the type waiting, so the change is not lost with it.
  if (SUCCEEDED(hr) && m_mt.majortype != GUID_NULL) {
    (*sample)->SetMediaType(&m_mt);
    // Cleared after one use: only the first sample after a change announces the type.
    m_mt.InitMediaType();
    m_mt.majortype = GUID_NULL;
  }
  return hr;
}

// --- pins ------------------------------------------------------------------------

CBaseVideoInputPin::CBaseVideoInputPin(LPCTSTR name, CBaseVideoFilter* filter, HRESULT* phr, LPCWSTR pinName)
    : CTransformInputPin(name, filter, phr, pinName) {}

// Drops the pin's own reference only; the allocator lives on while others still hold theirs.
CBaseVideoInputPin::~CBaseVideoInputPin() {
  if (m_pVideoAllocator) m_pVideoAllocator->Release();
}

// The allocator is created at the first request and then shared by later callers. The pin keeps
// one reference and each caller gets another. A null m_pVideoAllocator therefore means nobody has
// asked for it, which ReceiveConnection relies on.
STDMETHODIMP CBaseVideoInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  if (!m_pVideoAllocator) {
    HRESULT hr = S_OK;
    m_pVideoAllocator = new (std::nothrow) CBaseVideoInputAllocator(&hr);
    if (!m_pVideoAllocator) return E_OUTOFMEMORY;
    m_pVideoAllocator->AddRef();
  }
  *allocator = m_pVideoAllocator;
  (*allocator)->AddRef();
  return S_OK;
}

// Besides the ordinary handshake, this lets the upstream pin change the format while connected.
// The type is checked first, then the allocator is resized, and only after that does the pin take
// the new type.
STDMETHODIMP CBaseVideoInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  CAutoLock lock(m_pLock);
  if (!IsConnected()) return CTransformInputPin::ReceiveConnection(connector, pmt);
  if (!pmt) return E_POINTER;
  CMediaType mt(*pmt);
  if (CheckMediaType(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!m_pVideoAllocator) return E_FAIL;  // upstream brought its own allocator
  ALLOCATOR_PROPERTIES props = {}, actual = {};
  // An allocator refuses new properties while committed or while samples are still out, so it is
  // decommitted first; the properties read here keep the buffer count and alignment as they were.
  if (FAILED(m_pVideoAllocator->Decommit()) || FAILED(m_pVideoAllocator->GetProperties(&props))) return E_FAIL;
  BITMAPINFOHEADER bih;
  // A type that gives no image size keeps the present buffer size.
  if (ExtractBitmapInfoHeader(&mt, &bih) && bih.biSizeImage) props.cbBuffer = LONG(bih.biSizeImage);
  if (FAILED(m_pVideoAllocator->SetProperties(&props, &actual)) || FAILED(m_pVideoAllocator->Commit()) ||
      actual.cbBuffer != props.cbBuffer)
    return E_FAIL;
  // The next sample handed upstream carries this type, so Receive meets it again on the sample and
  // applies it in step with the data.
  m_pVideoAllocator->NotifyMediaType(mt);
  return SetMediaType(&mt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

CBaseVideoOutputPin::CBaseVideoOutputPin(LPCTSTR name, CBaseVideoFilter* filter, HRESULT* phr, LPCWSTR pinName)
    : CTransformOutputPin(name, filter, phr, pinName) {}

// Once connected, a new type must keep the current height, whatever that height's sign, and may
// not be ARGB32. The width is left free because renderers put their row length there, which can
// exceed the picture's width.
HRESULT CBaseVideoOutputPin::CheckMediaType(const CMediaType* mt) {
  if (IsConnected()) {
    int w, h, currentW, currentH;
    DWORD x, y, cx, cy;
    static_cast<CBaseVideoFilter*>(m_pTransformFilter)->CurrentSize(currentW, currentH, cx, cy);
    if (!ExtractVideoDimensions(mt, w, h, x, y) || h != std::abs(currentH) || mt->subtype == MEDIASUBTYPE_ARGB32)
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return CTransformOutputPin::CheckMediaType(mt);
}

// --- filter --------------------------------------------------------------------

CBaseVideoFilter::CBaseVideoFilter(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid, long buffers)
    : CTransformFilter(name, outer, clsid), m_cBuffers(buffers) {
  if (phr) *phr = S_OK;
  HRESULT hr = S_OK;
  m_pInput = new (std::nothrow) CBaseVideoInputPin(nullptr, this, &hr, L"Video");
  if (!m_pInput) {
    if (phr) *phr = E_OUTOFMEMORY;
    return;
  }
  m_pOutput = new (std::nothrow) CBaseVideoOutputPin(nullptr, this, &hr, L"Output");
  // Both pin constructors report into the same hr, so a failure of the input pin is caught here as
  // well. The pins are nulled after deletion because the base class destructor deletes them again.
  if (!m_pOutput || FAILED(hr)) {
    if (phr) *phr = m_pOutput ? hr : E_OUTOFMEMORY;
    delete m_pOutput;
    m_pOutput = nullptr;
    delete m_pInput;
    m_pInput = nullptr;
  }
}

CBaseVideoFilter::~CBaseVideoFilter() = default;

// Both pins exist from construction, so nothing is created on demand here.
CBasePin* CBaseVideoFilter::GetPin(int n) {
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

// The height must be positive: a type that marks its rows as top-down with a negative height is
// refused, as is any format block other than the two VideoInfo kinds.
HRESULT CBaseVideoFilter::CheckInputType(const CMediaType* mt) {
  BITMAPINFOHEADER bih;
  const GUID& s = mt->subtype;
  const bool raw = IsPlanar(s) || s == MEDIASUBTYPE_YUY2 || IsRgb(s);
  if (mt->majortype != MEDIATYPE_Video || !raw ||
      (mt->formattype != FORMAT_VideoInfo && mt->formattype != FORMAT_VideoInfo2) ||
      !ExtractBitmapInfoHeader(mt, &bih) || bih.biHeight <= 0)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Conversions go one way only: planar to planar, YUY2 or RGB; YUY2 to YUY2 or RGB; RGB to RGB.
// These are the pairs CopyFrameToOutput has copies for, so the two must change together.
HRESULT CBaseVideoFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (CheckInputType(in) != S_OK || out->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const GUID &i = in->subtype, &o = out->subtype;
  if (IsPlanar(i)) return IsPlanar(o) || o == MEDIASUBTYPE_YUY2 || IsRgb(o) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  if (i == MEDIASUBTYPE_YUY2) return o == MEDIASUBTYPE_YUY2 || IsRgb(o) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  if (IsRgb(i)) return IsRgb(o) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  // The check in CheckInputType above lets through only the three groups already handled; this
  // point is reached only when a derived filter overrides it to accept more.
  if (i == MEDIASUBTYPE_RGB555) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;  // a decoder's compressed input
}

HRESULT CBaseVideoFilter::GetMediaType(int position, CMediaType* mt) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  // Only VideoInfo2 types downstream of a DVD navigator or of a VideoInfo2
  // input.
  bool videoInfo2Only = false;
  IBaseFilter* filter = this;
  IPin* pin = m_pInput;
  // Climbs from filter to filter through the first input pin of each, until a filter has none or
  // nothing is connected to it. The limit of 64 ends the walk in any case.
  for (int depth = 0; depth < 64 && pin; ++depth) {
    IBaseFilter* up = GetUpstreamFilter(filter, pin);
    if (!up) break;
    if (GetFilterClsid(up) == CLSID_DVDNavigator) {
      videoInfo2Only = true;
      break;
    }
    filter = up;
    pin = FindFirstPinByDirection(up, PINDIR_INPUT);
  }
  const CMediaType& in = m_pInput->CurrentMediaType();
  if (in.formattype == FORMAT_VideoInfo2) videoInfo2Only = true;
  if (position < 0) return E_INVALIDARG;
  // Even indices stand for VideoInfo2, odd ones for VideoInfo. Position 3 normally gives index 3,
  // I420 as VideoInfo; when only VideoInfo2 is allowed it gives index 6, YUY2 as VideoInfo2, and
  // the positions end at 13.
  const int index = videoInfo2Only ? position * 2 : position;
  if (index > 27) return VFW_S_NO_MORE_ITEMS;
  const OutputFormat& f = kOutputFormats[index / 2];
  const bool videoInfo = index & 1;

  // Starts from the input's size, since m_w and m_h have already been through AdjustOutputSize and
  // would be adjusted twice.
  int w = m_win, h = m_hin, arx = int(m_arxin), ary = int(m_aryin);
  AdjustOutputSize(w, h, arx, ary);
  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof(bih);
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biPlanes = f.planes;
  bih.biBitCount = f.bits;
  bih.biCompression = f.compression;
  // For 720x576 in YV12, 720 * 576 * 12 / 8 gives 622080 bytes. The product is formed in 64 bits
  // because it counts bits before the division.
  bih.biSizeImage = DWORD(int64_t(w) * h * f.bits / 8);

  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(f.subtype);
  // Bit rate, error rate and frame time sit at the same place in both
  // layouts: copied from the input's block.
  auto copyRates = [&](BYTE* block) {
    // Two RECTs of 16 bytes come first in both layouts, hence offset 32; the two rates take 4
    // bytes each and the frame time 8. A shorter input block leaves the fields zero.
    if (in.pbFormat && in.cbFormat >= 48) memcpy(block + 32, in.pbFormat + 32, 16);
  };
  if (videoInfo) {
    mt->SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return E_OUTOFMEMORY;
    memset(vih, 0, sizeof(*vih));
    copyRates(reinterpret_cast<BYTE*>(vih));
    vih->bmiHeader = bih;
    // VideoInfo has no aspect field, so the ratio is put into the pixel densities. 720x576 shown
    // at 4:3 gives 720 * 3 = 2160 across and 576 * 4 = 2304 down, that is, pixels 16:15 wide.
    vih->bmiHeader.biXPelsPerMeter = LONG(w * ary);
    vih->bmiHeader.biYPelsPerMeter = LONG(h * arx);
  } else {
    mt->SetFormatType(&FORMAT_VideoInfo2);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    if (!vih) return E_OUTOFMEMORY;
    memset(vih, 0, sizeof(*vih));
    copyRates(reinterpret_cast<BYTE*>(vih));
    vih->bmiHeader = bih;
    vih->dwPictAspectRatioX = DWORD(arx);
    vih->dwPictAspectRatioY = DWORD(ary);
    if (IsOutputInterlaced()) vih->dwInterlaceFlags = AMINTERLACE_IsInterlaced;
  }
  FixVideoFormatBlock(mt);
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(f.subtype);
  return S_OK;
}

HRESULT CBaseVideoFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  BITMAPINFOHEADER bih;
  if (!ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bih)) return E_FAIL;
  request->cBuffers = m_cBuffers;
  request->cbBuffer = LONG(bih.biSizeImage);
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // More or larger buffers than requested are fine; fewer or smaller ones fail the connection.
  return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CBaseVideoFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  if (direction == PINDIR_INPUT) {
    m_w = m_h = 0;
    m_arx = m_ary = 0;
    ExtractVideoDimensions(mt, m_w, m_h, m_arx, m_ary);
    // The raw input values are kept before the adjustment, as GetMediaType derives its offers from
    // them.
    m_win = m_w, m_hin = m_h, m_arxin = m_arx, m_aryin = m_ary;
    int arx = int(m_arx), ary = int(m_ary);
    AdjustOutputSize(m_w, m_h, arx, ary);
    m_arx = DWORD(arx), m_ary = DWORD(ary);
    Reduce(m_arx, m_ary);
  } else if (direction == PINDIR_OUTPUT) {
    int w = 0, h = 0;
    DWORD arx = 0, ary = 0;
    ExtractVideoDimensions(mt, w, h, arx, ary);
    // The type spells the aspect ratio in its own terms (pixels per metre
    // times the size in VideoInfo): compare it in lowest terms.
    Reduce(arx, ary);
    // The size counts as settled only if the type matches the wanted one in full. Otherwise m_wout
    // and its companions keep their old values and the next ReconnectOutput sees the difference.
    if (w == m_w && h == m_h && arx == m_arx && ary == m_ary) m_wout = w, m_hout = h, m_arxout = arx, m_aryout = ary;
  }
  return CTransformFilter::SetMediaType(direction, mt);
}

HRESULT CBaseVideoFilter::Receive(IMediaSample* sample) {
  // MMX code leaves the x87 registers marked as in use, which would spoil later floating-point
  // work on this thread.
  _mm_empty();
  CAutoLock lock(&m_csReceive2);
  // Samples of other streams carry no picture and go downstream unchanged.
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  AM_MEDIA_TYPE* type = nullptr;
  // Applied before the transform, so that this very sample is already read with its new size and
  // subtype. The caller owns the returned type, hence the copy and the deletion.
  if (sample->GetMediaType(&type) == S_OK && type) {
    CMediaType copy(*type);
    DeleteMediaType(type);
    m_pInput->SetMediaType(&copy);
  }
  HRESULT hr = TransformSample(sample);
  // Other success codes become S_OK, because S_FALSE from Receive would tell the upstream pin to
  // stop sending.
  return FAILED(hr) ? hr : S_OK;
}

// Gives the caller a writable output sample, which the caller must release. The order matters: the
// size is settled first, then the buffer is fetched, then a type attached to that buffer is
// adopted, since CopyFrameToOutput lays out rows by the pin's current type.
HRESULT CBaseVideoFilter::AcquireOutputSample(int width, int height, IMediaSample** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // No downstream pin to ask: no renegotiation, no sample.
  if (!m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // S_FALSE, meaning that nothing had to change, passes as success.
  HRESULT hr = ReconnectOutput(width, height);
  if (FAILED(hr)) return hr;
  IMediaSample* sample = nullptr;
  if (FAILED(hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return hr;
  AM_MEDIA_TYPE* type = nullptr;
  if (sample->GetMediaType(&type) == S_OK && type) {
    CMediaType copy(*type);
    DeleteMediaType(type);
    m_pOutput->SetMediaType(&copy);
  }
  sample->SetDiscontinuity(FALSE);
  sample->SetSyncPoint(TRUE);
  if (GetPinFilterClsid(m_pOutput->GetConnected()) == CLSID_OverlayMixer) sample->SetDiscontinuity(TRUE);
  *out = sample;
  return S_OK;
}

// Returns S_FALSE if the wanted size and aspect ratio are already settled, and S_OK after a
// successful renegotiation with the connected pin.
HRESULT CBaseVideoFilter::ReconnectOutput(int width, int height) {
  const int oldW = m_w, oldH = m_h;
  if (width != m_w || height != m_h) {
    m_w = width, m_h = height;
  } else if (m_w == m_wout && m_h == m_hout && m_arx == m_arxout && m_ary == m_aryout) {
    return S_FALSE;
  }
  IPin* peer = m_pOutput->GetConnected();
  if (!peer) return E_FAIL;
  if (GetPinFilterClsid(peer) == CLSID_VideoRenderer) {
    // The old renderer cannot change sizes while connected.
    NotifyEvent(EC_ERRORABORT, 0, 0);
    return E_FAIL;
  }

  // The pin's type is edited in place; bih points into its format block and is valid only until
  // SetMediaType replaces that block.
  CMediaType& mt = static_cast<CBaseVideoOutputPin*>(m_pOutput)->EditableType();
  BITMAPINFOHEADER* bih = nullptr;
  const RECT rect = {0, 0, m_w, m_h};
  if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
    vih->rcSource = vih->rcTarget = rect;
    bih = &vih->bmiHeader;
    bih->biXPelsPerMeter = LONG(m_ary * DWORD(m_w));
    bih->biYPelsPerMeter = LONG(m_arx * DWORD(m_h));
  } else if (mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat);
    vih->rcSource = vih->rcTarget = rect;
    vih->dwPictAspectRatioX = m_arx;
    vih->dwPictAspectRatioY = m_ary;
    bih = &vih->bmiHeader;
  } else {
    m_w = oldW, m_h = oldH;
    return E_FAIL;
  }
  bih->biWidth = m_w;
  bih->biHeight = m_h;
  bih->biSizeImage = DWORD(int64_t(m_w) * m_h * bih->biBitCount / 8);

  peer->QueryAccept(&mt);  // asked as renderers expect; the answer is ReceiveConnection's
  HRESULT hr = peer->ReceiveConnection(m_pOutput, &mt);
  IMediaSample* sample = nullptr;
  // This buffer is fetched only to learn the type or row length the renderer chose; it is released
  // below without being written.
  if (SUCCEEDED(hr)) hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) {
    m_w = oldW, m_h = oldH;
    return E_FAIL;
  }
  AM_MEDIA_TYPE* type = nullptr;
  if (sample->GetMediaType(&type) == S_OK && type) {
    CMediaType copy(*type);
    DeleteMediaType(type);
    m_pOutput->SetMediaType(&copy);
  } else if (bih->biHeight != 0 && bih->biBitCount != 0) {
    // The renderer's row length in pixels, from the buffer it gave.
    bih->biWidth = LONG(int64_t(sample->GetSize()) / std::abs(bih->biHeight) * 8 / bih->biBitCount);
  }
  sample->Release();
  // Recorded as settled, so the next call with the same size returns S_FALSE at the top.
  m_wout = m_w, m_hout = m_h, m_arxout = m_arx, m_aryout = m_ary;
  NotifyEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(m_w, m_h), 0);
  return S_OK;
}

// Copies or converts one frame into an output buffer laid out by the output pin's type, whose
// biWidth is the row length in pixels. The pitch is that of the luma or packed rows; chroma rows
// take half of it. A negative height means the source rows are stored bottom-up.
HRESULT CBaseVideoFilter::CopyFrameToOutput(BYTE* out, long outSize, BYTE* const planes[3], int width, int height,
                                            int pitch, const GUID& subtype, bool interlaced) {
  const bool planar = IsPlanar(subtype);
  const int srcBits = SourceBits(subtype);
  if (!planar && subtype != MEDIASUBTYPE_YUY2 && !srcBits) return VFW_E_TYPE_NOT_ACCEPTED;
  const CMediaType& outType = m_pOutput->CurrentMediaType();
  BITMAPINFOHEADER bih;
  if (!ExtractBitmapInfoHeader(&outType, &bih) || !out || outSize < 0) return E_FAIL;
  const int64_t rowLength = bih.biWidth, bits = bih.biBitCount;
  const GUID& o = outType.subtype;

  BYTE* y = planes[0];
  BYTE* u = planes[1];
  BYTE* v = planes[2];
  // YV12 stores V before U; after the swap u and v mean the same for each planar source.
  if (subtype == MEDIASUBTYPE_YV12) std::swap(u, v);
  // Starts at the last row and walks backwards. With 576 rows and a pitch of 720, luma begins at
  // 720 * 575 = 414000 and each chroma plane at 360 * 287 = 103320, and the pitch becomes -720.
  if (height < 0) {
    height = -height;
    y += int64_t(pitch) * (height - 1);
    if (planar) {
      u += int64_t(pitch / 2) * (height / 2 - 1);
      v += int64_t(pitch / 2) * (height / 2 - 1);
    }
    pitch = -pitch;
  }
  if (width <= 0 || height <= 0 || rowLength <= 0) return E_FAIL;
  auto fits = [outSize](int64_t bytes) { return bytes >= 0 && bytes <= outSize; };

  const bool rgbOut = bih.biCompression == BI_RGB || bih.biCompression == BI_BITFIELDS;
  if (rgbOut && (planar || subtype == MEDIASUBTYPE_YUY2 || srcBits)) {
    const int64_t outPitch = bits * rowLength / 8;
    // With a height of zero or below, the type gives no usable row count, so it is taken from what
    // the buffer can hold.
    const int64_t rows = bih.biHeight > 0 ? bih.biHeight : (outPitch ? outSize / outPitch : 0);
    // Every row of the picture must lie inside the sample's buffer, also when
    // the renderer's height or stride is larger than the picture's.
    if (outPitch <= 0 || height > rows || !fits(rows * outPitch)) return VFW_E_BUFFER_OVERFLOW;
    BYTE* dst = out;
    int dstPitch = int(outPitch);
    // A positive height means a bottom-up image, so the top picture row goes to the last row in
    // memory. It is counted from the renderer's height, which keeps a shorter picture at the top
    // of the image.
    if (bih.biHeight > 0) dst = out + (bih.biHeight - 1) * outPitch, dstPitch = -dstPitch;
    bool ok;
    if (planar)
      ok = BlitI420ToRGB(width, height, dst, dstPitch, int(bits), y, u, v, pitch);
    else if (subtype == MEDIASUBTYPE_YUY2)
      ok = BlitYUY2ToRGB(width, height, dst, dstPitch, int(bits), y, pitch);
    else
      ok = BlitRGBToRGB(width, height, dst, dstPitch, int(bits), y, pitch, srcBits);
    // When the blitter declines the combination, the rows are zeroed so that no old buffer
    // contents are shown, and the call still succeeds.
    if (!ok)
      for (int r = 0; r < height; ++r) memset(dst + int64_t(r) * dstPitch, 0, size_t(outPitch));
    return S_OK;
  }
  if (planar && (o == kI420 || o == MEDIASUBTYPE_IYUV || o == MEDIASUBTYPE_YV12)) {
    // With rows of 720 and 576 lines, luma takes 414720 bytes, the chroma planes start at 414720
    // and 518400, and the whole needs 622080. YV12 output swaps the two chroma planes.
    const int64_t luma = rowLength * height;
    if (!fits(luma * 3 / 2) || rowLength > INT_MAX) return VFW_E_BUFFER_OVERFLOW;
    BYTE* first = out + luma;
    BYTE* second = out + luma * 5 / 4;
    if (o == MEDIASUBTYPE_YV12) std::swap(first, second);
    BlitI420ToI420(width, height, out, first, second, int(rowLength), y, u, v, pitch);
    return S_OK;
  }
  if ((planar || subtype == MEDIASUBTYPE_YUY2) && o == MEDIASUBTYPE_YUY2) {
    // YUY2 takes two bytes a pixel. The interlaced flag matters only for the planar source, whose
    // halved chroma rows have to be spread over the output lines.
    if (!fits(2 * rowLength * height)) return VFW_E_BUFFER_OVERFLOW;
    if (planar)
      BlitI420ToYUY2(width, height, out, int(2 * rowLength), y, u, v, pitch, interlaced);
    else
      BlitYUY2ToYUY2(width, height, out, int(2 * rowLength), y, pitch);
  }
  return S_OK;  // a known source into an output it has no copy for: nothing written
}

// For frames whose planes follow each other in one block. With a pitch of 720 and 576 rows, the
// second plane starts at 414720 and the third at 518400. Planes are passed in stored order, as
// CopyFrameToOutput does the YV12 swap, and packed formats use only the first pointer.
HRESULT CBaseVideoFilter::CopyContiguousFrameToOutput(BYTE* out, long outSize, BYTE* source, int width, int height,
                                                      int pitch, const GUID& subtype, bool interlaced) {
  // The sign of the height tells only the row direction; plane offsets need the plain count.
  const int64_t rows = std::abs(height);
  BYTE* planes[3] = {source, source + int64_t(pitch) * rows, nullptr};
  planes[2] = planes[1] + int64_t(pitch / 2) * (rows / 2);
  return CopyFrameToOutput(out, outSize, planes, width, height, pitch, subtype, interlaced);
}
