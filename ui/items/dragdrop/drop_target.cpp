/*
 * Receives drags from OLE for a window and settles what a drop there would do. DragEnter finds the
 * first accepted format the data offers and remembers its index, which Drop uses to fetch the data
 * unless DragLeave has cleared it. DragEnter, DragOver and Drop pass their effect through
 * ChooseDropEffect, and Drop calls HandleDrop only if an effect remains. Formats have to be added
 * before the drag enters.
 */
#include "ui/items/dragdrop/dragdrop.h"

CIDropTarget::~CIDropTarget() = default;

STDMETHODIMP CIDropTarget::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDropTarget) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CIDropTarget::AddRef() { return ++m_refCount; }

STDMETHODIMP_(ULONG) CIDropTarget::Release() {
  ULONG left = --m_refCount;
  if (left == 0) delete this;
  return left;
}

void CIDropTarget::AddAcceptedFormat(CLIPFORMAT format, DWORD tymed) {
  FORMATETC record = {format, nullptr, DVASPECT_CONTENT, -1, tymed};
  m_acceptedFormats.push_back(record);
}

STDMETHODIMP CIDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  if (!data) return E_INVALIDARG;
  if (m_helper) {
    POINT pt = {point.x, point.y};
    m_helper->DragEnter(m_targetWindow, data, &pt, *effect);
  }
  m_matchedIndex = -1;
  for (size_t i = 0; i < m_acceptedFormats.size(); ++i) {
    m_allowDrop = data->QueryGetData(&m_acceptedFormats[i]) == S_OK;
    if (m_allowDrop) {
      m_matchedIndex = int(i);
      break;
    }
  }
  ChooseDropEffect(keyState, effect);
  return S_OK;
}

STDMETHODIMP CIDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  if (m_helper) {
    POINT pt = {point.x, point.y};
    m_helper->DragOver(&pt, *effect);
  }
  ChooseDropEffect(keyState, effect);
  return S_OK;
}

STDMETHODIMP CIDropTarget::DragLeave() {
  if (m_helper) m_helper->DragLeave();
  m_allowDrop = false;
  m_matchedIndex = -1;
  return S_OK;
}

STDMETHODIMP CIDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  if (!data) return E_INVALIDARG;
  if (m_helper) {
    POINT pt = {point.x, point.y};
    m_helper->Drop(data, &pt, *effect);
  }
  if (ChooseDropEffect(keyState, effect) && m_allowDrop && m_matchedIndex >= 0) {
    FORMATETC& format = m_acceptedFormats[size_t(m_matchedIndex)];
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) == S_OK) {
      // True from HandleDrop means the medium is finished with and is freed here; on false it
      // stays the handler's to release.
      if (HandleDrop(&format, medium, effect)) ReleaseStgMedium(&medium);
    }
  }
  m_allowDrop = false;
  m_matchedIndex = -1;
  return S_OK;
}

// Reads the allowed effects from *effect and overwrites them with the single chosen one, so the
// mask must be refilled before each call. There is no fallback: Ctrl+Shift against copy and move
// (1 | 2) wants link (4), and 3 & 4 is 0, which gives DROPEFFECT_NONE.
bool CIDropTarget::ChooseDropEffect(DWORD keyState, DWORD* effect) {
  DWORD allowed = *effect;
  if (!m_allowDrop) {
    *effect = DROPEFFECT_NONE;
    return false;
  }
  DWORD wanted;
  if ((keyState & MK_CONTROL) && (keyState & MK_SHIFT)) {
    wanted = DROPEFFECT_LINK;
  } else if (keyState & MK_CONTROL) {
    wanted = DROPEFFECT_COPY;
  } else {
    wanted = DROPEFFECT_MOVE;
  }
  *effect = (allowed & wanted) ? wanted : DROPEFFECT_NONE;
  return *effect != DROPEFFECT_NONE;
}

HRESULT CIDropTarget::RegisterWindow(HWND window) {
  m_targetWindow = window;
  // This extra reference, taken once however often a window is registered, keeps OLE's release on
  // revocation from reaching zero and deleting a target embedded in another object.
  if (!m_holdsWindowReference) {
    AddRef();
    m_holdsWindowReference = true;
  }
  HRESULT hr = RegisterDragDrop(window, this);
  if (SUCCEEDED(hr)) m_registeredWindow = window;
  return hr;
}

HRESULT CIDropTarget::RevokeWindow() {
  if (!m_registeredWindow) return S_FALSE;
  HRESULT hr = RevokeDragDrop(m_registeredWindow);
  m_registeredWindow = nullptr;
  return hr;
}
