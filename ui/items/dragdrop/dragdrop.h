// OLE drag and drop and clipboard transfers of the browser.
//
// Four small COM classes carry every transfer: an in-memory data object
// (CIDataObject) with its format enumerator (CEnumFormatEtc), a drop source
// (CIDropSource) and an abstract drop target (CIDropTarget) that the trees,
// the items view and the print view derive from. CDragSourceHelper wraps the
// shell's drag-image helper. None of them knows about files or item lists:
// they move FORMATETC/STGMEDIUM pairs, match formats and choose the effect.
//
// All live on the user-interface thread (an OLE apartment), so reference
// counts are plain. Counts start at 0: the creator takes the first reference
// (an enumerator handed out by EnumFormatEtc or Clone already carries one).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <vector>

#include "atl/atl_com.h"

class CEnumFormatEtc : public IEnumFORMATETC {
 public:
  CEnumFormatEtc(const FORMATETC* formats, size_t count);
  explicit CEnumFormatEtc(const std::vector<FORMATETC>& formats);
  virtual ~CEnumFormatEtc() = default;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Next(ULONG count, FORMATETC* records, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumFORMATETC** out) override;

 private:
  ULONG m_refCount = 0;
  std::vector<FORMATETC> m_formats;  // copies; target-device pointers are shared, not owned
  LONG m_position = 0;
};

class CIDropSource : public IDropSource {
 public:
  virtual ~CIDropSource() = default;
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
  STDMETHODIMP GiveFeedback(DWORD effect) override;

 private:
  ULONG m_refCount = 0;
};

class CIDataObject : public IDataObject {
 public:
  CIDataObject() = default;
  // The drop source that starts the drag is accepted and not used.
  explicit CIDataObject(CIDropSource* dropSource);
  virtual ~CIDataObject();

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHODIMP GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHODIMP QueryGetData(FORMATETC* format) override;
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  // With `release` set the object takes over the caller's medium; otherwise it
  // keeps a duplicate. Always appends, even for a format it already holds.
  STDMETHODIMP SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override;
  STDMETHODIMP DUnadvise(DWORD) override;
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override;

 private:
  ULONG m_refCount = 0;
  // Entry i of m_media holds the data of entry i of m_formats; both are
  // owned and always of the same length.
  std::vector<FORMATETC> m_formats;
  std::vector<STGMEDIUM> m_media;
};

// Copies `source` into `dest` as the data object hands media out: global
// memory, GDI objects and metafiles are duplicated, a file name is copied,
// streams and storages are shared with one reference more, and the release
// object (when any) gets a reference of its own. False when a copy failed.
bool DuplicateMedium(STGMEDIUM* dest, const STGMEDIUM* source, CLIPFORMAT format);

// A medium of global memory (handed over or not, as the caller says).
inline STGMEDIUM GlobalMedium(HGLOBAL memory) {
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = memory;
  return medium;
}

class CIDropTarget : public IDropTarget {
 public:
  CIDropTarget() = default;
  CIDropTarget(const CIDropTarget&) = delete;
  CIDropTarget& operator=(const CIDropTarget&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  STDMETHODIMP DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  STDMETHODIMP DragLeave() override;
  STDMETHODIMP Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

  // Performs a drop of the medium got for `format`; may change the effect the
  // source is told. True when the base is to release the medium.
  virtual bool HandleDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) = 0;
  virtual ~CIDropTarget();
  // Narrows the allowed effects to the one the keys ask for: Ctrl+Shift link,
  // Ctrl copy, anything else move; none when that one is not allowed or no
  // accepted format is offered. True when an effect remains.
  virtual bool ChooseDropEffect(DWORD keyState, DWORD* effect);

  // Accepted formats, most preferred first (the concrete target fills them).
  void AddAcceptedFormat(const FORMATETC& format) { m_acceptedFormats.push_back(format); }
  void AddAcceptedFormat(CLIPFORMAT format, DWORD tymed = TYMED_HGLOBAL);
  // The shell's drag-image helper over `window`; the base releases it.
  void SetDropTargetHelper(IDropTargetHelper* helper) { m_helper = helper; }
  void SetTargetWindow(HWND window) { m_targetWindow = window; }

  // Registers `window` for drops with this target. The window holds a
  // reference of its own for as long as the target lives, so a target
  // embedded in a window object is never freed by a revocation.
  HRESULT RegisterWindow(HWND window);
  HRESULT RevokeWindow();

  bool IsDropAllowed() const { return m_allowDrop; }
  const FORMATETC* GetMatchedFormat() const {
    return m_matchedIndex < 0 ? nullptr : &m_acceptedFormats[size_t(m_matchedIndex)];
  }

 private:
  ULONG m_refCount = 0;
  bool m_allowDrop = false;
  CComPtr<IDropTargetHelper> m_helper;
  std::vector<FORMATETC> m_acceptedFormats;
  int m_matchedIndex = -1;  // into m_acceptedFormats; -1 while none is offered
  HWND m_targetWindow = nullptr;
  HWND m_registeredWindow = nullptr;
  bool m_holdsWindowReference = false;
};

class CDragSourceHelper {
 public:
  CDragSourceHelper();
  // Uses the given helper instead of the shell's (tests).
  explicit CDragSourceHelper(IDragSourceHelper* helper) : m_helper(helper) {}
  virtual ~CDragSourceHelper() = default;
  CDragSourceHelper(const CDragSourceHelper&) = delete;
  CDragSourceHelper& operator=(const CDragSourceHelper&) = delete;

  bool HasHelper() const { return m_helper != nullptr; }
  // Hands the bitmap (which the helper takes over) to the shell's helper with
  // the cursor's offset inside the dragged item's rectangle.
  HRESULT InitializeFromBitmap(HBITMAP bitmap, POINT cursor, const RECT& itemRect, IDataObject* data,
                               COLORREF colorKey);

 private:
  CComPtr<IDragSourceHelper> m_helper;
};
