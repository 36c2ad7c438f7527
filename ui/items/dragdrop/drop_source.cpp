/*
 * Answers OLE's questions during a drag, whether to go on, drop or cancel, and deletes itself once
 * its last reference is released.
 */
#include "ui/items/dragdrop/dragdrop.h"

STDMETHODIMP CIDropSource::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDropSource) {
    *object = static_cast<IDropSource*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CIDropSource::AddRef() { return ++m_refCount; }

STDMETHODIMP_(ULONG) CIDropSource::Release() {
  ULONG left = --m_refCount;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP CIDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
  // Escape wins over a released button: letting go while Escape is down cancels.
  if (escapePressed) return DRAGDROP_S_CANCEL;
  // Only the left and right buttons keep the drag going; with just MK_MBUTTON or Ctrl held, the
  // call falls through to the drop.
  if (keyState & (MK_LBUTTON | MK_RBUTTON)) return S_OK;
  return DRAGDROP_S_DROP;
}

STDMETHODIMP CIDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }
