#include "subpic_input_pin.h"

#include <uuids.h>

#include <cstring>

#include "dshow/guids.h"

namespace {

enum : DWORD { kSubpicPalette = 0, kSubpicHighlight = 1, kSubpicCompositing = 2 };

}  // namespace

CSubpicInputPin::CSubpicInputPin(CMpeg2DecFilter* filter, HRESULT* phr)
    : CMpeg2DecInputPin(filter, phr, L"SubPicture") {
  // Entries 0-3 until a palette arrives: reserved, Y, then the two
  // colour-difference bytes.
  const BYTE defaults[4][4] = {{0, 0, 128, 128}, {0, 224, 128, 128}, {0, 128, 128, 128}, {0, 32, 128, 128}};
  std::memcpy(m_palette, defaults, sizeof defaults);
}

HRESULT CSubpicInputPin::CheckMediaType(const CMediaType* mt) {
  const GUID& major = mt->majortype;
  const GUID& sub = mt->subtype;
  const bool wrapping = major == MEDIATYPE_DVD_ENCRYPTED_PACK || major == MEDIATYPE_MPEG2_PACK ||
                        major == MEDIATYPE_MPEG2_PES || major == MEDIATYPE_Video;
  const bool kind = sub == MEDIASUBTYPE_DVD_SUBPICTURE || sub == MEDIASUBTYPE_CVD_SUBPICTURE ||
                    sub == MEDIASUBTYPE_SVCD_SUBPICTURE;
  return wrapping && kind ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CSubpicInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return S_FALSE;
}

STDMETHODIMP CSubpicInputPin::Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                                  DWORD dataLength) {
  if (set != AM_KSPROPSETID_DvdSubPic)
    return CMpeg2DecInputPin::Set(set, id, instance, instanceLength, data, dataLength);
  CAutoLock lock(&m_subpicLock);
  switch (id) {
    case kSubpicPalette:
      if (!data || dataLength < sizeof m_palette) return E_INVALIDARG;
      std::memcpy(m_palette, data, sizeof m_palette);
      m_paletteSet = true;
      return S_OK;
    case kSubpicHighlight:
      return data ? S_OK : E_INVALIDARG;
    case kSubpicCompositing:
      if (!data || dataLength < sizeof(LONG)) return E_INVALIDARG;
      m_compositing = *static_cast<const LONG*>(data);
      return S_OK;
    default:
      return E_PROP_ID_UNSUPPORTED;
  }
}

STDMETHODIMP CSubpicInputPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != AM_KSPROPSETID_DvdSubPic) return CMpeg2DecInputPin::QuerySupported(set, id, support);
  if (!support) return E_POINTER;
  if (id > kSubpicCompositing) return E_PROP_ID_UNSUPPORTED;
  *support = KSPROPERTY_SUPPORT_SET;
  return S_OK;
}

bool CSubpicInputPin::HasAnythingToRender(REFERENCE_TIME) { return false; }

void CSubpicInputPin::RenderSubpictures(REFERENCE_TIME, BYTE* [3], int, int) {}
