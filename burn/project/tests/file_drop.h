// A shell-style drag source for the tests: a real IDataObject that offers
// CF_HDROP with the given paths, as the shell's own does.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

// Serves a fixed list of paths to a drop target as the shell would, building a fresh CF_HDROP
// memory block for each successful GetData call. DragAndDrop passes the object through DragEnter,
// DragOver and Drop in that order. Enumeration and change notification are refused, so a target
// has to ask for CF_HDROP directly. References are counted but reaching zero deletes nothing, so
// the object must outlive whatever the target still holds.
class FileDropObject : public IDataObject {
 public:
  explicit FileDropObject(std::vector<std::wstring> paths) : paths_(std::move(paths)) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IDataObject || iid == IID_IUnknown) {
      *out = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }  // lives on the test's stack
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    // Starts at one for the extra null that ends the list: paths of 4 and 5 characters need 1 + 5
    // + 6 = 12 wide characters.
    size_t chars = 1;
    for (const auto& p : paths_) chars += p.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(drop + 1);
    for (const auto& p : paths_) {
      // copy writes no terminator; the zeroed block already holds it, and the + 1 below steps over
      // it.
      p.copy(text, p.size());
      text += p.size() + 1;
    }
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no release object set, the receiver owns the block and frees it through
    // ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    ++gets;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    return format && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  int gets = 0;

 private:
  std::vector<std::wstring> paths_;
  ULONG references_ = 1;
};

// Drags `data` over a drop target and drops it at a screen point, as the
// system's drag loop does; the effects the target answered.
struct DropResult {
  DWORD enter = 0, over = 0, drop = 0;
};
inline DropResult DragAndDrop(IDropTarget* target, IDataObject* data, POINT screen) {
  DropResult r;
  POINTL at{screen.x, screen.y};
  // The effect goes in as what the source allows and comes back as the target's answer, so it is
  // set anew before each call.
  r.enter = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragEnter(data, MK_LBUTTON, at, &r.enter);
  r.over = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragOver(MK_LBUTTON, at, &r.over);
  r.drop = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->Drop(data, 0, at, &r.drop);
  return r;
}
