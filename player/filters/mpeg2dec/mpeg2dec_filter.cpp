// The filter's construction, pins, media types, settings, property sets and
// streaming overrides. Decoding and delivery: mpeg2dec_output.cpp.
#include "mpeg2dec_filter.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <cmath>
#include <cstring>
#include <new>

#include "graph_helpers.h"
#include "media_helpers.h"
#include "mpeg2_dec.h"
#include "subpic_input_pin.h"

namespace {

// The key lies under HKEY_CURRENT_USER, so each Windows user keeps separate settings. LoadSettings
// and SaveSettings must use the same path, and after a change of path values saved earlier are no
// longer found.
const wchar_t kSettingsKey[] = L"Software\\Tolvane\\Filters\\MPEG Video Decoder";

// {A0DD28E1-61C0-4539-A7E6-14544AFF092E}: the version query of two outside
// renderers; its first method after IUnknown answers the version.
const IID kVersionQuery = {0xA0DD28E1, 0x61C0, 0x4539, {0xA7, 0xE6, 0x14, 0x54, 0x4A, 0xFF, 0x09, 0x2E}};
struct IVersionQuery : public IUnknown {
  virtual DWORD STDMETHODCALLTYPE GetVersion() = 0;
};

// In memory the first field reads 49 34 32 30, the characters I420 as a little-endian number; the
// rest is the common tail of FourCC subtypes. CheckTransform tests it beside IYUV, a second name
// for the same plane layout.
const GUID kI420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Copies the bit pattern instead of converting the number, so a float setting survives a REG_DWORD
// without loss: 1.0f becomes 0x3F800000. Copying with memcpy avoids reading a float through a
// DWORD pointer, which the aliasing rules forbid.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// The inverse of FloatBits: 0x3F800000 gives 1.0f again. A plain cast from DWORD would give
// 1065353216.0 instead.
float BitsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

// The base video filter's output pin that hands quality messages to the
// decoder, which keeps them (they do not travel upstream).
class CMpeg2DecOutputPin : public CBaseVideoOutputPin {
 public:
  CMpeg2DecOutputPin(CMpeg2DecFilter* filter, HRESULT* phr)
      : CBaseVideoOutputPin(nullptr, filter, phr, L"Output"), m_decoder(filter) {}
  STDMETHODIMP Notify(IBaseFilter*, Quality q) override { return m_decoder->AlterQuality(q); }

 private:
  // A plain back pointer without a reference count: the filter owns its pins, and a counted
  // reference from pin to filter would keep the filter alive for good.
  CMpeg2DecFilter* m_decoder;
};

}  // namespace

// ---------------------------------------------------------------- input pin

CMpeg2DecInputPin::CMpeg2DecInputPin(CTransformFilter* filter, HRESULT* phr, LPCWSTR name)
    : CDecoderInputPin(nullptr, filter, phr, name) {}

// The property set is offered on the pin itself, where a DVD source looks for rate changes. The
// static_cast picks the right base subobject before GetInterface adds the reference.
STDMETHODIMP CMpeg2DecInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CDecoderInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Takes the same lock as the write in Set, since the rate can be changed on an application thread
// while another thread reads it.
LONG CMpeg2DecInputPin::Rate() {
  CAutoLock lock(&m_rateLock);
  return m_rate;
}

STDMETHODIMP CMpeg2DecInputPin::Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLength) {
  if (set != AM_KSPROPSETID_TSRateChange) return E_NOTIMPL;
  switch (id) {
    case kRateSimpleRateChange: {
      // A rate is accepted after the caller has set kRateCorrectTS to a nonzero value; until then
      // the request is refused and m_rate keeps its value.
      if (!m_correctTS) return E_PROP_ID_UNSUPPORTED;
      if (!data || dataLength < sizeof(RateChange)) return E_INVALIDARG;
      CAutoLock lock(&m_rateLock);
      // Of the structure only the rate is kept; its other content is not read here.
      m_rate = static_cast<const RateChange*>(data)->rate;
      return S_OK;
    }
    case kRateUseRateVersion:
      if (!data || dataLength < sizeof(WORD)) return E_INVALIDARG;
      // The answer is the whole effect, as no version is stored: 0x0101 and below are accepted,
      // 0x0102 and above refused.
      return *static_cast<const WORD*>(data) < 0x0102 ? S_OK : E_PROP_ID_UNSUPPORTED;
    case kRateCorrectTS:
      if (!data || dataLength < sizeof(LONG)) return E_INVALIDARG;
      // Stored as given; Set tests it for nonzero before it takes a rate.
      m_correctTS = *static_cast<const LONG*>(data);
      return S_OK;
    default:
      return E_PROP_ID_UNSUPPORTED;
  }
}

STDMETHODIMP CMpeg2DecInputPin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLength,
                                    DWORD* returned) {
  if (set != AM_KSPROPSETID_TSRateChange) return E_PROP_SET_UNSUPPORTED;
  switch (id) {
    case kRateMaxFullDataRate:
      if (!data || dataLength < sizeof(LONG)) return E_INVALIDARG;
      *static_cast<LONG*>(data) = 80000;
      // The returned size is optional for the caller, so a null pointer is skipped rather than
      // treated as an error.
      if (returned) *returned = sizeof(LONG);
      return S_OK;
    case kRateQueryFullFrameRate:
      // This property is a pair of LONG values, so a buffer with room for one is refused before
      // anything is written.
      if (!data || dataLength < 2 * sizeof(LONG)) return E_INVALIDARG;
      static_cast<LONG*>(data)[0] = 80000;
      static_cast<LONG*>(data)[1] = 80000;
      if (returned) *returned = 2 * sizeof(LONG);
      return S_OK;
    default:
      return E_PROP_ID_UNSUPPORTED;
  }
}

STDMETHODIMP CMpeg2DecInputPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != AM_KSPROPSETID_TSRateChange) return E_PROP_SET_UNSUPPORTED;
  if (!support) return E_POINTER;
  switch (id) {
    case kRateSimpleRateChange: *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET; return S_OK;
    case kRateMaxFullDataRate: *support = KSPROPERTY_SUPPORT_GET; return S_OK;
    case kRateUseRateVersion: *support = KSPROPERTY_SUPPORT_SET; return S_OK;
    case kRateQueryFullFrameRate: *support = KSPROPERTY_SUPPORT_GET; return S_OK;
    case kRateQueryLastRateSegPTS: *support = KSPROPERTY_SUPPORT_GET; return S_OK;
    case kRateCorrectTS: *support = KSPROPERTY_SUPPORT_SET; return S_OK;
    default: return E_PROP_ID_UNSUPPORTED;
  }
}

// ---------------------------------------------------------------- closed captions

CClosedCaptionOutputPin::CClosedCaptionOutputPin(CMpeg2DecFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(nullptr, filter, lock, phr, L"~CC") {}

// Major type and subtype must both match the single type GetMediaType offers; the format block is
// not looked at.
HRESULT CClosedCaptionOutputPin::CheckMediaType(const CMediaType* mt) {
  return mt->majortype == MEDIATYPE_AUXLine21Data && mt->subtype == MEDIASUBTYPE_Line21_GOPPacket
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CClosedCaptionOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  // Position 0 is the single entry. The success code for any later position ends the type
  // enumeration without reporting a failure.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_AUXLine21Data);
  mt->SetSubtype(&MEDIASUBTYPE_Line21_GOPPacket);
  mt->SetFormatType(&FORMAT_None);
  return S_OK;
}

// Overwrites whatever the downstream pin asked for. With one buffer at most one caption sample is
// in flight, and the alignment is 1 because the standard allocator refuses 0.
HRESULT CClosedCaptionOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 1;
  request->cbBuffer = 2048;
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant less than was asked, so the granted count and size
  // are compared with the request.
  return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// Sends one block of user data as a GOP packet. The data must begin with the four mark bytes and
// hold at least one byte more; other user data, or an unconnected pin, gives S_FALSE, which is a
// success code, so a skipped caption does not look like a failure to the caller.
HRESULT CClosedCaptionOutputPin::DeliverUserData(const BYTE* data, DWORD length) {
  static const BYTE kMark[4] = {0x43, 0x43, 0x01, 0xF8};
  if (length <= 4 || !data || std::memcmp(data, kMark, 4) != 0 || !IsConnected()) return S_FALSE;
  IMediaSample* sample = nullptr;
  // Waits while the single buffer is still held downstream. A failure here, for instance during a
  // flush or after a stop, drops this caption.
  if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) return S_FALSE;
  BYTE* out = nullptr;
  sample->GetPointer(&out);
  // The buffer holds 2048 bytes: longer user data is not sent whole.
  const long room = sample->GetSize();
  // The four bytes of start code count too: with a 2048-byte buffer, 2044 bytes of user data still
  // fit and 2045 do not. The sample must be released on this path as well, or the one buffer would
  // never return to the allocator.
  if (!out || long(length) + 4 > room) {
    sample->Release();
    return S_FALSE;
  }
  // The MPEG user data start code, put back in front because the incoming data starts after it, at
  // the mark.
  const BYTE code[4] = {0, 0, 1, 0xB2};
  std::memcpy(out, code, 4);
  std::memcpy(out + 4, data, length);
  sample->SetActualDataLength(long(length) + 4);
  const HRESULT hr = Deliver(sample);
  // Gives up this function's own reference; a receiver that keeps the sample holds one of its own.
  sample->Release();
  return hr;
}

// ---------------------------------------------------------------- filter

CMpeg2DecFilter::CMpeg2DecFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseVideoFilter(nullptr, outer, phr, CLSID_Mpeg2DecFilter, 1) {
  // A failure in the base constructor ends the work here, with m_loaded not yet set by
  // LoadSettings.
  if (phr && FAILED(*phr)) return;
  HRESULT hr = S_OK;
  // The base class's two pins are replaced by this filter's own. Deleting first avoids a leak if
  // the base has already made them, and deleting null does nothing.
  delete m_pInput;
  m_pInput = new (std::nothrow) CMpeg2DecInputPin(this, &hr, L"Video");
  delete m_pOutput;
  m_pOutput = new (std::nothrow) CMpeg2DecOutputPin(this, &hr);
  m_subpicPin = new (std::nothrow) CSubpicInputPin(this, &hr);
  // The caption pin shares the filter's state lock. Its name begins with a tilde, which tells the
  // filter graph manager not to render the pin by itself.
  m_ccPin = new (std::nothrow) CClosedCaptionOutputPin(this, &m_csFilter, &hr);
  // One byte for each (V, U) pair, 256 * 256 = 65536. The tables must exist before SetHue and
  // SetSaturation below, which fill them.
  m_uTable.reset(new (std::nothrow) BYTE[65536]);
  m_vTable.reset(new (std::nothrow) BYTE[65536]);
  // Allocation and pin errors are gathered into one check. An error code from a pin takes
  // precedence over E_OUTOFMEMORY.
  if (!m_pInput || !m_pOutput || !m_subpicPin || !m_ccPin || !m_uTable || !m_vTable || FAILED(hr)) {
    if (phr) *phr = FAILED(hr) ? hr : E_OUTOFMEMORY;
    return;
  }
  // Defaults come first and LoadSettings last, so a value missing from the registry keeps its
  // default. Passing through the setters also builds the colour tables: contrast 1 with brightness
  // 0 leaves luma unchanged, and hue 0 with saturation 1 leaves chroma unchanged within 16..235.
  SetDeinterlaceMethod(0);
  SetBrightness(0.0f);
  SetContrast(1.0f);
  SetHue(0.0f);
  SetSaturation(1.0f);
  SetForcedSubtitles(true);
  SetPlanarYUV(true);
  SetInterlaced(false);
  LoadSettings();
  m_rate = 10000;
  m_rateStart = 0;
}

CMpeg2DecFilter::~CMpeg2DecFilter() {
  // m_loaded is set once construction has reached LoadSettings. A filter that failed earlier
  // therefore does not overwrite the user's saved settings.
  if (m_loaded) SaveSettings();
  // Only the two extra pins are deleted here; m_pInput and m_pOutput belong to the base class,
  // whose destructor deletes them.
  delete m_subpicPin;
  delete m_ccPin;
  FreeWorkFrames();
}

STDMETHODIMP CMpeg2DecFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMpeg2DecFilter) return GetInterface(static_cast<IMpeg2DecFilter*>(this), ppv);
  return CBaseVideoFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Indices 0 and 1 are the transform filter's usual input and output; the extra pins follow. The
// pointers are returned without an added reference.
CBasePin* CMpeg2DecFilter::GetPin(int n) {
  switch (n) {
    case 0: return m_pInput;
    case 1: return m_pOutput;
    case 2: return m_subpicPin;
    case 3: return m_ccPin;
    default: return nullptr;
  }
}

namespace {

// MPEG-1 and MPEG-2 video stored in AVI files, as the AVI splitter offers
// it: frames with their headers in band, under the file's four-character
// code. Under Wine no other decoder on the machine takes these.
bool IsAviMpegVideo(const CMediaType& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return false;
  // Data1 is filled in by the loop; the other fields are the common tail of FourCC subtypes. For
  // "mpg1" the bytes 6D 70 67 31 make Data1 0x3167706D. The comparison is case-sensitive, so
  // all-lower and all-upper spellings are listed separately and a mixed one such as "Mpg1" does
  // not match.
  GUID tagged = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  for (const char* code : {"mpg1", "MPG1", "mpg2", "MPG2"}) {
    std::memcpy(&tagged.Data1, code, 4);
    if (mt.subtype == tagged) return true;
  }
  return false;
}

}  // namespace

HRESULT CMpeg2DecFilter::CheckInputType(const CMediaType* mt) {
  // The size test guarantees that the fixed part of the structure, including the first four bytes
  // of the sequence header, can be read.
  if (mt->formattype == FORMAT_MPEG2_VIDEO && mt->pbFormat && mt->cbFormat >= sizeof(MPEG2VIDEOINFO)) {
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt->pbFormat);
    const BYTE* header = reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
    // An absent header is accepted. One that is present must begin with the start code prefix 00
    // 00 01, so the length test comes first and header[2] is not read as part of a shorter header.
    if (info->cbSequenceHeader > 0 &&
        (info->cbSequenceHeader < 3 || header[0] != 0 || header[1] != 0 || header[2] != 1))
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const GUID& major = mt->majortype;
  const GUID& sub = mt->subtype;
  const bool mpeg2 = sub == MEDIASUBTYPE_MPEG2_VIDEO &&
                     (major == MEDIATYPE_DVD_ENCRYPTED_PACK || major == MEDIATYPE_MPEG2_PACK ||
                      major == MEDIATYPE_MPEG2_PES || major == MEDIATYPE_Video);
  const bool mpeg1 = major == MEDIATYPE_Video && (sub == MEDIASUBTYPE_MPEG1Packet || sub == MEDIASUBTYPE_MPEG1Payload);
  return mpeg2 || mpeg1 || IsAviMpegVideo(*mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpeg2DecFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  // The base class decides first; the planar setting can only narrow its answer.
  const HRESULT hr = CBaseVideoFilter::CheckTransform(in, out);
  if (FAILED(hr)) return hr;
  const bool planar = out->subtype == MEDIASUBTYPE_YV12 || out->subtype == kI420 || out->subtype == MEDIASUBTYPE_IYUV;
  // The setting is read at each type check. SetPlanarYUV itself renegotiates nothing, so an
  // existing connection keeps its type until types are checked again.
  if (planar && !IsPlanarYUV()) return VFW_E_TYPE_NOT_ACCEPTED;
  return hr;
}

bool CMpeg2DecFilter::UpstreamIsDvdNavigator() {
  // GetConnected adds no reference, so the CComPtr takes its own while the owner is looked up. An
  // unconnected input gives null and the answer false.
  CComPtr<IPin> up = m_pInput->GetConnected();
  return up && GetPinFilterClsid(up) == CLSID_DVDNavigator;
}

HRESULT CMpeg2DecFilter::CheckConnect(PIN_DIRECTION direction, IPin* pin) {
  // The restriction to known renderers applies to the output side when the DVD Navigator feeds the
  // input. Because the input connection is what is examined, an output connected before the input
  // is not restricted by this test.
  if (direction == PINDIR_OUTPUT && UpstreamIsDvdNavigator()) {
    static const CLSID kEvr = GuidFromString(L"{FA10746C-9B63-4b6c-BC49-FC300EA5F256}");
    static const CLSID kOutside1 = GuidFromString(L"{04FE9017-F873-410E-871E-AB91661A4EF7}");
    static const CLSID kOutside2 = {0x760A8F35, 0x97E7, 0x479D, {0xAA, 0xF5, 0xDA, 0x9E, 0xFF, 0x95, 0xD7, 0x51}};
    static const CLSID kVersioned1 = GuidFromString(L"{93A22E7A-5091-45ef-BA61-6DA26156A5D0}");
    static const CLSID kVersioned2 = GuidFromString(L"{9852A670-F845-491b-9BE6-EBD841B8A613}");
    IBaseFilter* down = GetPinOwnerFilter(pin);
    const CLSID clsid = GetFilterClsid(down);
    bool allowed = clsid == CLSID_OverlayMixer || clsid == CLSID_VideoMixingRenderer ||
                   clsid == CLSID_VideoMixingRenderer9 || clsid == kEvr || clsid == kOutside1 || clsid == kOutside2;
    if (!allowed && (clsid == kVersioned1 || clsid == kVersioned2)) {
      // Zero stands for no answer: a renderer without the version interface stays below 564 and is
      // refused.
      DWORD version = 0;
      CComPtr<IVersionQuery> query;
      if (down && SUCCEEDED(down->QueryInterface(kVersionQuery, reinterpret_cast<void**>(&query))))
        version = query->GetVersion();
      allowed = version >= 564;
    }
    if (!allowed) return E_FAIL;
  }
  return CBaseVideoFilter::CheckConnect(direction, pin);
}

HRESULT CMpeg2DecFilter::StartStreaming() {
  HRESULT hr = CBaseVideoFilter::StartStreaming();
  if (FAILED(hr)) return hr;
  CAutoLock lock(&m_csReceive2);
  // Each streaming run gets a new decoder, so no reference pictures or parse state carry over from
  // the run before. m_csReceive2 guards the pointer, which StopStreaming resets under the same
  // lock.
  m_decoder.reset(new (std::nothrow) mpeg2::CMpeg2Dec);
  if (!m_decoder || !m_decoder->Usable()) {
    m_decoder.reset();
    return E_OUTOFMEMORY;
  }
  // Runs after the new decoder is in place and while m_csReceive2 is still held.
  ResetDecoder();
  return S_OK;
}

HRESULT CMpeg2DecFilter::StopStreaming() {
  {
    // Taking the lock waits for any thread that is using the decoder under it. The inner scope
    // ends before the base call, so the base class runs without this lock held by this function.
    CAutoLock lock(&m_csReceive2);
    m_decoder.reset();
  }
  return CBaseVideoFilter::StopStreaming();
}

HRESULT CMpeg2DecFilter::BeginFlush() {
  // Captions travel on a separate connection, so the flush is passed on to it here; EndFlush does
  // the same, which keeps begin and end paired on that pin.
  if (m_ccPin->IsConnected()) m_ccPin->DeliverBeginFlush();
  return CBaseVideoFilter::BeginFlush();
}

HRESULT CMpeg2DecFilter::EndFlush() {
  if (m_ccPin->IsConnected()) m_ccPin->DeliverEndFlush();
  return CBaseVideoFilter::EndFlush();
}

HRESULT CMpeg2DecFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    CAutoLock lock(&m_csReceive2);
    if (m_ccPin->IsConnected()) m_ccPin->DeliverNewSegment(start, stop, rate);
    // Lateness measured in the old segment says nothing about the new one.
    m_late = false;
  }
  return CBaseVideoFilter::NewSegment(start, stop, rate);
}

HRESULT CMpeg2DecFilter::AlterQuality(Quality q) {
  // Late counts 100 ns units, so the threshold is 100 ms. Between 0 and 100 ms the flag keeps its
  // value, which stops it flickering: 150 ms late sets it, a following 40 ms leaves it set, and 0
  // or early clears it.
  if (q.Late > 1000000)
    m_late = true;
  else if (q.Late <= 0)
    m_late = false;
  return S_OK;
}

// ---------------------------------------------------------------- settings

HRESULT CMpeg2DecFilter::SetDeinterlaceMethod(int method) {
  CAutoLock lock(&m_settingsLock);
  m_deinterlaceMethod = method;
  return S_OK;
}

int CMpeg2DecFilter::GetDeinterlaceMethod() {
  CAutoLock lock(&m_settingsLock);
  return m_deinterlaceMethod;
}

HRESULT CMpeg2DecFilter::SetBrightness(float brightness) {
  CAutoLock lock(&m_settingsLock);
  m_brightness = brightness;
  // The table depends on brightness and contrast together, so both setters rebuild it while
  // holding the settings lock, and ColourTables cannot copy a half-built table.
  BuildLumaTable();
  return S_OK;
}

HRESULT CMpeg2DecFilter::SetContrast(float contrast) {
  CAutoLock lock(&m_settingsLock);
  m_contrast = contrast;
  BuildLumaTable();
  return S_OK;
}

HRESULT CMpeg2DecFilter::SetHue(float hue) {
  CAutoLock lock(&m_settingsLock);
  m_hue = hue;
  // Hue and saturation share the two chroma tables, so a change to either rebuilds all 65536
  // entries of both.
  BuildChromaTables();
  return S_OK;
}

HRESULT CMpeg2DecFilter::SetSaturation(float saturation) {
  CAutoLock lock(&m_settingsLock);
  m_saturation = saturation;
  BuildChromaTables();
  return S_OK;
}

float CMpeg2DecFilter::GetBrightness() {
  CAutoLock lock(&m_settingsLock);
  return m_brightness;
}

float CMpeg2DecFilter::GetContrast() {
  CAutoLock lock(&m_settingsLock);
  return m_contrast;
}

float CMpeg2DecFilter::GetHue() {
  CAutoLock lock(&m_settingsLock);
  return m_hue;
}

float CMpeg2DecFilter::GetSaturation() {
  CAutoLock lock(&m_settingsLock);
  return m_saturation;
}

HRESULT CMpeg2DecFilter::SetForcedSubtitles(bool forced) {
  CAutoLock lock(&m_settingsLock);
  m_forcedSubtitles = forced;
  return S_OK;
}

bool CMpeg2DecFilter::IsForcedSubtitles() {
  CAutoLock lock(&m_settingsLock);
  return m_forcedSubtitles;
}

HRESULT CMpeg2DecFilter::SetPlanarYUV(bool planar) {
  CAutoLock lock(&m_settingsLock);
  m_planarYUV = planar;
  return S_OK;
}

bool CMpeg2DecFilter::IsPlanarYUV() {
  CAutoLock lock(&m_settingsLock);
  return m_planarYUV;
}

HRESULT CMpeg2DecFilter::SetInterlaced(bool interlaced) {
  CAutoLock lock(&m_settingsLock);
  m_interlaced = interlaced;
  return S_OK;
}

bool CMpeg2DecFilter::IsInterlaced() {
  CAutoLock lock(&m_settingsLock);
  return m_interlaced;
}

// Y[i] = clamp(((C * (i - 16)) >> 9) + B + 16), C = trunc(512 c), B = trunc(b).
void CMpeg2DecFilter::BuildLumaTable() {
  const int c = int(m_contrast * 512), b = int(m_brightness);
  for (int i = 0; i < 256; ++i) {
    // Contrast pivots on video black, 16, which it leaves in place. With contrast 1.5 c is 768:
    // input 116 gives (768 * 100 >> 9) + 16 = 166, and input 235 gives 328 + 16 = 344, limited to
    // 255. The limit must come before the cast, since BYTE(344) would wrap to 88.
    const int y = ((c * (i - 16)) >> 9) + b + 16;
    m_lumaTable[i] = BYTE(y < 0 ? 0 : y > 255 ? 255 : y);
  }
}

// (U, V) rotated by the hue angle and scaled by the saturation, limited to
// 16..235; index V * 256 + U.
void CMpeg2DecFilter::BuildChromaTables() {
  // Without both tables the setters still store their values; there is just nothing to fill.
  if (!m_uTable || !m_vTable) return;
  const double angle = m_hue * 3.1415926 / 180;
  const int s = int(m_saturation * 512);
  // Sine and cosine are scaled by 4096 and the saturation by 512, which the shifts by 12 and 9
  // below take out again, so the loop needs integer arithmetic only.
  const int f = int(std::sin(angle) * 4096), g = int(std::cos(angle) * 4096);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) {
      const int k = v * 256 + u;
      // The rotation is about 128, the colourless point, so grey stays grey at any hue or
      // saturation. With hue 0 and saturation 2, s is 1024: U = 148 gives 20, then 40, then 168,
      // while U = 200 gives 272 and is limited to 235.
      int nu = ((s * ((f * (v - 128) + g * (u - 128)) >> 12)) >> 9) + 128;
      int nv = ((s * ((g * (v - 128) - f * (u - 128)) >> 12)) >> 9) + 128;
      m_uTable[k] = BYTE(nu < 16 ? 16 : nu > 235 ? 235 : nu);
      m_vTable[k] = BYTE(nv < 16 ? 16 : nv > 235 ? 235 : nv);
    }
}

void CMpeg2DecFilter::ColourTables(BYTE luma[256], const BYTE** u, const BYTE** v) {
  CAutoLock lock(&m_settingsLock);
  // Luma is copied out into the caller's array, while U and V are handed out as pointers to tables
  // the filter owns. The caller must not free them or use them after the filter is gone.
  std::memcpy(luma, m_lumaTable, 256);
  *u = m_uTable.get();
  *v = m_vTable.get();
}

void CMpeg2DecFilter::LoadSettings() {
  // Set before the key is opened, so a first run that finds no key still saves its settings at the
  // end and thereby creates it.
  m_loaded = true;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  auto read = [&](const wchar_t* name, DWORD& value) {
    DWORD type = 0, size = sizeof value;
    // A value counts only if it is a REG_DWORD of exactly four bytes. A missing, longer or
    // differently typed one gives false, and the setting keeps its default.
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof value;
  };
  DWORD v;
  if (read(L"DeinterlaceMethod", v)) SetDeinterlaceMethod(int(v));
  // The three other colour settings are stored the same way, as float bit patterns. They go
  // through the setters, which rebuild the tables.
  if (read(L"Brightness", v)) SetBrightness(BitsFloat(v));
  if (read(L"Contrast", v)) SetContrast(BitsFloat(v));
  if (read(L"Hue", v)) SetHue(BitsFloat(v));
  if (read(L"Saturation", v)) SetSaturation(BitsFloat(v));
  if (read(L"ForcedSubtitles", v)) SetForcedSubtitles(v != 0);
  if (read(L"PlanarYUV", v)) SetPlanarYUV(v != 0);
  if (read(L"Interlaced", v)) SetInterlaced(v != 0);
  RegCloseKey(key);
}

void CMpeg2DecFilter::SaveSettings() {
  HKEY key;
  // Opens the key if it exists and creates it otherwise. If neither works, the settings of this
  // session are not kept.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  auto write = [&](const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  };
  // Value names and encodings must match those in LoadSettings, or a saved setting silently falls
  // back to its default on the next load.
  write(L"DeinterlaceMethod", DWORD(GetDeinterlaceMethod()));
  write(L"Brightness", FloatBits(GetBrightness()));
  write(L"Contrast", FloatBits(GetContrast()));
  write(L"Hue", FloatBits(GetHue()));
  write(L"Saturation", FloatBits(GetSaturation()));
  write(L"ForcedSubtitles", IsForcedSubtitles() ? 1 : 0);
  write(L"PlanarYUV", IsPlanarYUV() ? 1 : 0);
  write(L"Interlaced", IsInterlaced() ? 1 : 0);
  RegCloseKey(key);
}
