// CQuillmartenShExt: the context-menu handler Explorer creates for files and
// folders. It keeps the dropped pictures and folders and offers to view,
// print or e-mail the pictures, or to browse the folder, with the program.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "atl/atl.h"
#include "atl/atl_dispatch.h"
#include "quillmarten_dll.h"

extern "C" const CLSID CLSID_QuillmartenShExt;
extern "C" const IID LIBID_QuillmartenDLLLib;

// The menu bitmap, loaded once when the module joins a process.
HBITMAP MenuBitmap();

class ATL_NO_VTABLE CQuillmartenShExt
    : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
      public ATL::CComCoClass<CQuillmartenShExt, &CLSID_QuillmartenShExt>,
      public IShellExtInit,
      public IContextMenu,
      public ATL::IDispatchImpl<IQuillmartenShExt, &IID_IQuillmartenShExt, &LIBID_QuillmartenDLLLib> {
 public:
  DECLARE_REGISTRY_INPROC(L"QuillmartenShExt Class", L"Apartment")

  BEGIN_COM_MAP(CQuillmartenShExt)
  COM_INTERFACE_ENTRY(IQuillmartenShExt)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IShellExtInit)
  COM_INTERFACE_ENTRY(IContextMenu)
  END_COM_MAP()

  // IShellExtInit
  STDMETHOD(Initialize)(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY progId) override;
  // IContextMenu
  STDMETHOD(QueryContextMenu)(HMENU menu, UINT index, UINT firstId, UINT lastId, UINT flags) override;
  STDMETHOD(InvokeCommand)(CMINVOKECOMMANDINFO* info) override;
  STDMETHOD(GetCommandString)(UINT_PTR offset, UINT type, UINT* reserved, CHAR* buffer, UINT bufferSize) override;

 private:
  bool FirstIsFolder() const;
  // The long text of an offset; empty when the offset names no entry.
  std::wstring CommandText(UINT_PTR offset) const;

  std::vector<std::wstring> m_paths;  // retained pictures and folders, in the order given
};
