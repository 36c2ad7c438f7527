/*
 * Collects subpicture samples into timed units and blends the units that are due into decoded
 * pictures. Samples pass from Receive to ReceiveSubpicture, which opens a unit or extends the
 * newest one and parses it; RenderSubpictures later draws from the same list and drops what has
 * expired. Property calls supply the palette, highlight and compositing flag that steer the
 * drawing. Streaming, property and rendering calls share this state, so each holds m_subpicLock
 * while touching it.
 */
#include "subpic_input_pin.h"

#include <uuids.h>

#include <cstring>

#include "dshow/guids.h"

namespace {

enum : DWORD { kSubpicPalette = 0, kSubpicHighlight = 1, kSubpicCompositing = 2 };

// The bytes in front of an SVCD subtitle's unit after its PES header.
constexpr long kSvcdHeader = 4;

}  // namespace

CSubpicInputPin::CSubpicInputPin(CMpeg2DecFilter* filter, HRESULT* phr)
    : CMpeg2DecInputPin(filter, phr, L"SubPicture"), m_decoder(filter) {
  // Entries 0-3 until a palette arrives: reserved, Y, then the two
  // colour-difference bytes.
  const BYTE defaults[4][4] = {{0, 0, 128, 128}, {0, 224, 128, 128}, {0, 128, 128, 128}, {0, 32, 128, 128}};
  // Fills 16 of the 64 bytes; entries 4-15 stay zero. Four are enough until m_paletteSet is true,
  // because DVD units then index the palette by the pixel value, 0-3, instead of by their colour
  // codes.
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
  // S_FALSE from the handler only means "not for the transform"; upstream
  // would read it as a request to stop sending.
  const HRESULT handled = ReceiveSubpicture(sample);
  return FAILED(handled) ? handled : S_OK;
}

HRESULT CSubpicInputPin::ReceiveSubpicture(IMediaSample* sample) {
  AM_MEDIA_TYPE* type = nullptr;
  // A sample carries a type only when the format changes. It is stored before the subtype is read
  // below, so this same sample is already handled under the new type. The returned structure
  // belongs to the caller, hence the delete.
  if (sample->GetMediaType(&type) == S_OK && type) {
    CMediaType mt(*type);
    SetMediaType(&mt);
    DeleteMediaType(type);
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_FALSE;
  long length = sample->GetActualDataLength();
  StripPacketHeaders(data, length);
  const GUID subtype = m_mt.subtype;
  if (subtype == MEDIASUBTYPE_SVCD_SUBPICTURE) {
    if (length <= kSvcdHeader) return S_FALSE;
    data += kSvcdHeader, length -= kSvcdHeader;
  }
  if (length <= 0) return S_FALSE;

  CAutoLock lock(&m_subpicLock);
  REFERENCE_TIME start = 0, stop = 0;
  // No time stamp means a continuation. Without a unit to continue, the bytes have no start time
  // and are dropped.
  if (FAILED(sample->GetTime(&start, &stop))) {
    if (m_units.empty()) return S_FALSE;
    m_units.back()->Append(data, size_t(length));
  } else {
    // Only the newest open unit is closed; a stop time found by parsing is kept. Since stop is
    // exclusive, a unit closed at 400000 is no longer due at 400000, when its successor begins.
    for (auto it = m_units.rbegin(); it != m_units.rend(); ++it)
      if ((*it)->stop == subpic::kOpenStop) {
        (*it)->stop = start;
        break;
      }
    std::unique_ptr<spu> unit;
    if (subtype == MEDIASUBTYPE_DVD_SUBPICTURE) unit = std::make_unique<dvdspu>(start, data, size_t(length));
    else if (subtype == MEDIASUBTYPE_CVD_SUBPICTURE) unit = std::make_unique<cvdspu>(start, data, size_t(length));
    else if (subtype == MEDIASUBTYPE_SVCD_SUBPICTURE) unit = std::make_unique<svcdspu>(start, data, size_t(length));
    else return E_FAIL;
    // The match is exact after conversion: startPTM 3600 gives 3600 * 10000 / 90 = 400000. The
    // move empties the pending slot, so one unit at most receives it.
    if (m_pendingHighlight && subpic::FromPts(m_pendingHighlight->startPTM) == start)
      unit->highlight = std::move(m_pendingHighlight);
    m_units.push_back(std::move(unit));
  }
  // The result is ignored because false may just mean that more pieces are to come; the unit stays
  // listed to collect them.
  m_units.back()->Parse();
  return S_FALSE;
}

STDMETHODIMP CSubpicInputPin::EndFlush() {
  CAutoLock lock(&m_subpicLock);
  // After this, untimed pieces are ignored until a timed one opens a new unit.
  m_units.clear();
  return S_OK;
}

bool CSubpicInputPin::SetHighlight(const subpic::SubpictureHighlight& h) {
  CAutoLock lock(&m_subpicLock);
  m_pendingHighlight.reset();
  bool changed = false;
  // A nonzero hliss sets the highlight on the units showing at its start time, or keeps it pending
  // for a unit yet to arrive. Zero clears it everywhere.
  if (h.hliss) {
    const REFERENCE_TIME at = subpic::FromPts(h.startPTM);
    for (auto& unit : m_units)
      if (unit->start <= at && at < unit->stop) {
        unit->highlight = std::make_unique<subpic::SubpictureHighlight>(h);
        changed = true;
      }
    if (!changed) m_pendingHighlight = std::make_unique<subpic::SubpictureHighlight>(h);
  } else {
    for (auto& unit : m_units) {
      changed |= unit->highlight != nullptr;
      unit->highlight.reset();
    }
  }
  return changed;
}

STDMETHODIMP CSubpicInputPin::Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                                  DWORD dataLength) {
  if (set != AM_KSPROPSETID_DvdSubPic)
    return CMpeg2DecInputPin::Set(set, id, instance, instanceLength, data, dataLength);
  switch (id) {
    case kSubpicPalette: {
      if (!data || dataLength < sizeof m_palette) return E_INVALIDARG;
      CAutoLock lock(&m_subpicLock);
      std::memcpy(m_palette, data, sizeof m_palette);
      m_paletteSet = true;
      return S_OK;
    }
    case kSubpicHighlight: {
      if (!data || dataLength < sizeof(subpic::SubpictureHighlight)) return E_INVALIDARG;
      subpic::SubpictureHighlight h;
      std::memcpy(&h, data, sizeof h);
      // The picture on screen is delivered again once the lock is given
      // back: the receive lock is always taken before the subpicture lock.
      if (SetHighlight(h)) m_decoder->RedeliverWorkFrame();
      return S_OK;
    }
    case kSubpicCompositing: {
      if (!data || dataLength < sizeof(LONG)) return E_INVALIDARG;
      CAutoLock lock(&m_subpicLock);
      m_compositing = *static_cast<const LONG*>(data);
      return S_OK;
    }
    default:
      return E_PROP_ID_UNSUPPORTED;
  }
}

STDMETHODIMP CSubpicInputPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != AM_KSPROPSETID_DvdSubPic) return CMpeg2DecInputPin::QuerySupported(set, id, support);
  if (!support) return E_POINTER;
  // Relies on the property ids running from 0 without gaps, with compositing the last.
  if (id > kSubpicCompositing) return E_PROP_ID_UNSUPPORTED;
  *support = KSPROPERTY_SUPPORT_SET;
  return S_OK;
}

bool CSubpicInputPin::HasAnythingToRender(REFERENCE_TIME t) {
  if (!IsConnected()) return false;
  CAutoLock lock(&m_subpicLock);
  for (const auto& unit : m_units)
    if (unit->start <= t && t < unit->stop && (unit->forced || m_compositing)) return true;
  return false;
}

void CSubpicInputPin::RenderSubpictures(REFERENCE_TIME t, BYTE* planes[3], int pitch, int height) {
  const bool forcedSubtitles = m_decoder->IsForcedSubtitles();  // the settings lock, outside ours
  CAutoLock lock(&m_subpicLock);
  // Removal is final: a later call with an earlier t cannot bring a unit back. Units with an open
  // stop survive.
  m_units.remove_if([t](const std::unique_ptr<spu>& unit) { return unit->stop <= t; });
  const subpic::Picture picture = {{planes[0], planes[1], planes[2]}, pitch, height};
  // Oldest first, so where units overlap the newer one is blended on top.
  for (const auto& unit : m_units) {
    if (unit->start > t || t >= unit->stop) continue;
    // With compositing off, a unit needs to be forced and also have either the forced-subtitles
    // setting or a highlight.
    if (!m_compositing && !(unit->forced && (forcedSubtitles || unit->highlight))) continue;
    unit->Render(t, picture, m_palette, m_paletteSet);
  }
}
