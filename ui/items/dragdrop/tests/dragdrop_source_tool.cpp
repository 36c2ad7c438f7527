// Test tool: drags a CF_HDROP of one file, with "Preferred DropEffect" set to
// copy, from this process onto whatever window is at the given point. The
// exit code is the effect the target chose (or 0xFF on failure).
#include <windows.h>
#include <shlobj.h>

#include <cwchar>
#include <cstdlib>
#include <string>

#include "ui/items/dragdrop/dragdrop.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 0xFF;
  if (FAILED(OleInitialize(nullptr))) return 0xFF;
  int x = _wtoi(argv[1]), y = _wtoi(argv[2]);
  std::wstring name = argv[3];

  auto* data = new CIDataObject;
  data->AddRef();
  HGLOBAL files = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + (name.size() + 2) * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(GlobalLock(files));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  memcpy(header + 1, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(files);
  FORMATETC fe = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = GlobalMedium(files);
  data->SetData(&fe, &medium, TRUE);

  HGLOBAL preferred = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
  *static_cast<DWORD*>(GlobalLock(preferred)) = DROPEFFECT_COPY;
  GlobalUnlock(preferred);
  FORMATETC pe = {CLIPFORMAT(RegisterClipboardFormatW(L"Preferred DropEffect")), nullptr, DVASPECT_CONTENT, -1,
                  TYMED_HGLOBAL};
  STGMEDIUM pm = GlobalMedium(preferred);
  data->SetData(&pe, &pm, TRUE);

  auto* source = new CIDropSource;
  source->AddRef();
  SetCursorPos(x, y);
  DWORD effect = 0;
  HRESULT hr = DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
  ULONG left = data->Release() + source->Release();
  OleUninitialize();
  if (hr != DRAGDROP_S_DROP || left != 0) return 0xFF;
  return int(effect);
}
