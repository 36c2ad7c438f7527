// Moving files with the tree: dragging folders out, dropping files, folders
// and zip entries in, and copy, cut and paste of folders.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "app/files/file_operations.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "seams/seams.h"
#include "ui/items/foldertree/folders_tree.h"
#include "ui/items/foldertree/transfer_blocks.h"
#include "ui/items/foldertree/tree_util.h"
#include "ui/items/items.h"

using namespace foldertree;

namespace {

// Programs that register this name all get the same id, so asking once and keeping the answer is
// enough.
CLIPFORMAT PreferredDropEffectFormat() {
  static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT));
  return format;
}

FORMATETC HGlobalFormat(CLIPFORMAT format) { return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// Takes over `block` whatever happens: with TRUE, a successful SetData hands it to the data
// object, and after a failure it is freed here. Callers must not touch it afterwards. A null block
// gives false, so an allocation's result can be passed in unchecked.
bool SetGlobalData(IDataObject* data, CLIPFORMAT format, HGLOBAL block) {
  if (!block) return false;
  FORMATETC fe = HGlobalFormat(format);
  STGMEDIUM medium = GlobalMedium(block);
  if (FAILED(data->SetData(&fe, &medium, TRUE))) {
    GlobalFree(block);
    return false;
  }
  return true;
}

// `inner` is `outer` or a folder below it.
bool IsSameOrInside(const std::wstring& outer, const std::wstring& inner) {
  if (_wcsicmp(outer.c_str(), inner.c_str()) == 0) return true;
  // The prefix must end at a path separator: `C:\a` holds `C:\a\b` but not `C:\ab`. A root such as
  // `C:\` already ends in its backslash, so there the prefix alone decides.
  return inner.size() > outer.size() && _wcsnicmp(outer.c_str(), inner.c_str(), outer.size()) == 0 &&
         (inner[outer.size()] == L'\\' || outer.back() == L'\\');
}

}  // namespace

// Stores the path as a one-entry CF_HDROP list, then the preferred effect that OnPaste reads to
// tell a cut from a copy. After a false result `data` may hold the path alone, so callers do not
// offer it.
bool CFoldersTreeViewCtrl::FillTransferData(const wchar_t* path, IDataObject* data, bool copy) {
  if (!path || !data) return false;
  if (!SetGlobalData(data, CF_HDROP, MakeDropFilesBlock({path}))) return false;
  HGLOBAL effect = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DWORD));
  if (!effect) return false;
  *static_cast<DWORD*>(GlobalLock(effect)) = copy ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  GlobalUnlock(effect);
  return SetGlobalData(data, PreferredDropEffectFormat(), effect);
}

LRESULT CFoldersTreeViewCtrl::OnBeginDrag(int, LPNMHDR header, BOOL&) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
  wchar_t path[MAX_PATH];
  if (!GetNodePath(info->itemNew.hItem, path) || !IsDirectory(path)) return 0;
  auto* source = new CIDropSource;
  // These references keep both objects alive through the drag loop, which returns only when the
  // drag is over.
  source->AddRef();
  auto* data = new CIDataObject(source);
  data->AddRef();
  if (FillTransferData(path, data, false)) {
    DWORD effect = DROPEFFECT_NONE;
    // Whatever the target did is done; the outcome needs nothing more here.
    DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
  }
  data->Release();
  source->Release();
  // The drag may have passed over this very tree and armed the hover timer in DragOver. Resetting
  // the flag lets the next drag arm it again.
  KillTimer(kFolderTreeHoverTimer);
  m_hoverArmed = false;
  return 0;
}

void CFoldersTreeViewCtrl::ClearDropHighlight() {
  if (m_dropNode) SetItemState(m_dropNode, 0, TVIS_DROPHILITED);
  SelectDropTarget(nullptr);
  m_dropNode = nullptr;
}

// Makes the node under the cursor both the highlighted one and m_contextNode, which
// TransferIntoFolder uses as its target. The effect is only ever lowered to none, never raised.
// Off any node it returns false and leaves the earlier highlight and target as they were.
bool CFoldersTreeViewCtrl::HighlightDropNode(POINT screen, DWORD* effect) {
  POINT client = screen;
  ScreenToClient(&client);
  UINT flags = 0;
  HTREEITEM node = HitTest(client, &flags);
  if (!node) return false;
  if (m_dropNode && m_dropNode != node) SetItemState(m_dropNode, 0, TVIS_DROPHILITED);
  SelectDropTarget(node);
  m_dropNode = node;
  m_contextNode = node;
  if (!IsDropTargetItem(node)) *effect = DROPEFFECT_NONE;
  return true;
}

STDMETHODIMP CFoldersTreeViewCtrl::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  // The base class answers first, so that it cannot overwrite the refusal made below.
  HRESULT hr = CIDropTarget::DragEnter(data, keyState, point, effect);
  // A drop may follow without any DragOver (Wine's drag loop does so when
  // the button is already up): the node under the cursor is the target now.
  DWORD allowed = *effect;
  if (HighlightDropNode(POINT{point.x, point.y}, &allowed) && allowed == DROPEFFECT_NONE) *effect = DROPEFFECT_NONE;
  return hr;
}

STDMETHODIMP CFoldersTreeViewCtrl::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  POINT client = {point.x, point.y};
  ScreenToClient(&client);
  UINT flags = 0;
  if (HitTest(client, &flags)) {
    // Let the cursor settle before the highlight follows it.
    qm::seams::SleepMs(100);
    // `point` is out of date after the wait, so the cursor is asked again.
    POINT now;
    GetCursorPos(&now);
    if (HighlightDropNode(now, effect)) {
      ScreenToClient(&now);
      RECT area;
      GetClientRect(&area);
      // Within 20 pixels of the top or bottom edge the tree scrolls one node at a time. In a
      // client area 300 high, y = 290 is past 280 and brings the next visible node into view.
      if (now.y < area.top + 20) {
        if (HTREEITEM previous = GetNextItem(m_dropNode, TVGN_PREVIOUSVISIBLE)) EnsureVisible(previous);
      } else if (now.y > area.bottom - 20) {
        if (HTREEITEM next = GetNextVisibleItem(m_dropNode)) EnsureVisible(next);
      }
      // DragOver comes again and again, and setting a running timer anew restarts its delay.
      // Without the flag it might never fire.
      if (!m_hoverArmed) {
        SetTimer(kFolderTreeHoverTimer, kFolderTreeHoverDelay);
        m_hoverArmed = true;
      }
    }
  }
  ChooseDropEffect(keyState, effect);
  return S_OK;
}

STDMETHODIMP CFoldersTreeViewCtrl::DragLeave() {
  ClearDropHighlight();
  // With no context node, a later transfer falls back to the selected node instead of the one last
  // dragged over.
  m_contextNode = nullptr;
  KillTimer(kFolderTreeHoverTimer);
  m_hoverArmed = false;
  return CIDropTarget::DragLeave();
}

STDMETHODIMP CFoldersTreeViewCtrl::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  // The drop lands on the node under the cursor; a node that takes no drops
  // gets nothing.
  DWORD allowed = *effect;
  // The refusal must be in place before the base class handles the drop.
  if (HighlightDropNode(POINT{point.x, point.y}, &allowed) && allowed == DROPEFFECT_NONE) *effect = DROPEFFECT_NONE;
  HRESULT hr = CIDropTarget::Drop(data, keyState, point, effect);
  ClearDropHighlight();
  return hr;
}

// The outcome travels in *effect, as the return value is true on every path: the chosen effect
// after a successful transfer, none after a failed one.
bool CFoldersTreeViewCtrl::HandleDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) {
  KillTimer(kFolderTreeHoverTimer);
  m_hoverArmed = false;
  const DWORD chosen = *effect;
  // A link, no effect or a combination of effects transfers nothing and leaves *effect alone.
  if (chosen != DROPEFFECT_COPY && chosen != DROPEFFECT_MOVE) return true;
  *effect = DROPEFFECT_NONE;
  if (TransferIntoFolder(format, medium, chosen == DROPEFFECT_COPY, true)) {
    ClearDropHighlight();
    m_contextNode = nullptr;
    *effect = chosen;
  }
  return true;
}

// Shared by drops and pastes. False means that there is no existing target or the data could not
// be read. True does not promise that each file arrived: skipped, failed and cancelled entries
// still end in true, as does a format not handled here. The medium is only read and stays the
// caller's to release.
bool CFoldersTreeViewCtrl::TransferIntoFolder(const FORMATETC* format, STGMEDIUM& medium, bool copy, bool fromDrop) {
  HTREEITEM node = m_contextNode;
  if (!node) {
    node = GetSelectedItem();
    m_contextNode = node;
  }
  wchar_t target[MAX_PATH];
  if (!node || !GetNodePath(node, target) || !Exists(target)) return false;
  if (!format || medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) return true;

  if (format->cfFormat == CF_HDROP) {
    WaitCursor wait;
    std::vector<std::wstring> files;
    if (!ReadDropFilesBlock(medium.hGlobal, &files)) return false;
    // The loop is left only by `break` or by running out, so FTN_ENDOPERATION always follows this.
    Notify(FTN_BEGINOPERATION);
    // Both live outside the loop, so what one TransferFile call stores in them is there for the
    // next file.
    bool cancelled = false;
    int choice = 0;
    for (const std::wstring& file : files) {
      const wchar_t* name = PathFindFileNameW(file.c_str());
      wchar_t folder[MAX_PATH], ignored[MAX_PATH];
      SplitPath(folder, ignored, file.c_str());
      const bool sameFolder = _wcsicmp(folder, target) == 0;
      if (IsDirectory(file.c_str())) {
        // A folder cannot go into itself or below itself, and moving it to
        // where it is does nothing.
        if (IsSameOrInside(file, target) || (sameFolder && !copy)) continue;
        // An operation that failed or was aborted reports nothing to the tree, and the next entry
        // is tried.
        if (!RunShellOperation(nullptr, copy ? FO_COPY : FO_MOVE, file.c_str(), target, 0)) continue;
        // Moving `C:\a\b` into `D:\c` gives `D:\c\b`. A move is reported only once the old folder
        // is gone; if it still exists, its node stays.
        const std::wstring moved = Join(target, name);
        if (copy) {
          // The pointers refer to this function's own strings, so the message has to be sent, not
          // posted.
          SendMessage(WM_FOLDERCREATED, reinterpret_cast<WPARAM>(target), reinterpret_cast<LPARAM>(name));
          Notify(FTN_FOLDERCREATED, target, name);
        } else if (!Exists(file.c_str())) {
          // The watcher may miss the change (Wine's subtree watches do):
          // the tree follows the move itself; the watcher's later reports
          // then find nothing left to do.
          SendMessage(WM_FOLDERMOVED, reinterpret_cast<WPARAM>(file.c_str()),
                      reinterpret_cast<LPARAM>(moved.c_str()));
          Notify(FTN_FOLDERMOVED, nullptr, file.c_str(), moved.c_str());
        }
      } else if (sameFolder) {
        // Dropping a file on its own folder leaves it alone, while pasting it there makes a
        // duplicate.
        if (!fromDrop) theApp.DuplicateFile(m_hWnd, file.c_str());
      } else {
        bool failed = false;
        theApp.TransferFile(m_hWnd, file.c_str(), Join(target, name).c_str(), &cancelled, &choice, copy, &failed);
        if (failed) ShowTransferFailure(m_hWnd, copy, file, GetLastError());
      }
      // Entries already transferred stay where they went.
      if (cancelled) break;
    }
    Notify(FTN_ENDOPERATION);
    return true;
  }

  if (format->cfFormat == CLIPFORMAT(CF_QM_ZIP)) {
    std::vector<std::wstring> strings;
    // The first string is the key that opens the list and each later one is an entry to extract,
    // so three strings mean one list and two extractions. `copy` plays no part here.
    if (!ReadZipBlock(medium.hGlobal, &strings) || strings.empty()) return false;
    CItems* list = theApp.OpenItems(kZipItems, strings[0].c_str(), nullptr);
    if (!list) return false;
    // The archive is reached through the list, so the list is released only after the last
    // extraction.
    CSharedZipArchive* archive = static_cast<CZipItemsData*>(list)->archive;
    for (size_t i = 1; i < strings.size() && archive; i++) {
      theApp.ExtractZipEntries(archive, strings[i].c_str(), target, false, true);
    }
    theApp.ItemsCache().Release(list);
    return true;
  }
  return true;
}

LRESULT CFoldersTreeViewCtrl::OnCopyOrCut(WORD, WORD id, HWND, BOOL&) {
  HTREEITEM node = CommandItem();
  wchar_t path[MAX_PATH];
  if (!node || !GetNodePath(node, path)) return 0;
  auto* data = new CIDataObject;
  data->AddRef();
  const bool copy = id == ID_FOLDERTREE_COPY;
  if (FillTransferData(path, data, copy) && SUCCEEDED(OleSetClipboard(data))) {
    // OnDrawClipboard compares against this number to recognise the tree's own change.
    m_clipboardSequence = GetClipboardSequenceNumber();
  }
  data->Release();
  // The node is dimmed last: a clipboard message arriving before the number is stored clears all
  // cut marks and would take this one too.
  if (!copy) SetItemState(node, TVIS_CUT, TVIS_CUT);
  return 0;
}

LRESULT CFoldersTreeViewCtrl::OnPaste(WORD, WORD, HWND, BOOL&) {
  CComPtr<IDataObject> data;
  if (FAILED(OleGetClipboard(&data)) || !data) return 0;
  // Data that names no preferred effect is copied, which leaves the source in place.
  bool copy = true;
  FORMATETC effectFormat = HGlobalFormat(PreferredDropEffectFormat());
  STGMEDIUM effectMedium = {};
  if (data->GetData(&effectFormat, &effectMedium) == S_OK) {
    if (effectMedium.tymed == TYMED_HGLOBAL && GlobalSize(effectMedium.hGlobal) >= sizeof(DWORD)) {
      if (auto* value = static_cast<DWORD*>(GlobalLock(effectMedium.hGlobal))) {
        // The value is a set of bits: 2 (move) makes this a move, while 5 (copy and link) stays a
        // copy.
        if (*value & DROPEFFECT_MOVE) copy = false;
        GlobalUnlock(effectMedium.hGlobal);
      }
    }
    ReleaseStgMedium(&effectMedium);
  }
  FORMATETC dropFormat = HGlobalFormat(CF_HDROP);
  STGMEDIUM medium = {};
  if (data->GetData(&dropFormat, &medium) == S_OK) {
    if (medium.tymed == TYMED_HGLOBAL) TransferIntoFolder(&dropFormat, medium, copy, false);
    // GetData leaves the medium to its caller, so it is released whether or not the transfer
    // worked.
    ReleaseStgMedium(&medium);
  }
  return 0;
}

void CFoldersTreeViewCtrl::ClearCutState() {
  std::vector<HTREEITEM> nodes;
  CollectItems(GetRootItem(), nodes);
  // The cut node is not remembered anywhere, so the whole tree is searched for the mark.
  for (HTREEITEM node : nodes) {
    if (GetItemState(node, TVIS_CUT)) SetItemState(node, 0, TVIS_CUT);
  }
}

LRESULT CFoldersTreeViewCtrl::OnDrawClipboard(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The clipboard holds something new: a cut is no longer pending. Our own
  // cut's change (when it arrives after the node was dimmed) is not one.
  if (GetClipboardSequenceNumber() != m_clipboardSequence) ClearCutState();
  // Each viewer has to pass the message on, or those behind it never hear of the change.
  if (m_nextViewer) ::SendMessageW(m_nextViewer, message, wParam, lParam);
  return 0;
}

LRESULT CFoldersTreeViewCtrl::OnChangeCbChain(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // wParam is the window leaving the chain and lParam the one after it. If the next viewer leaves,
  // its successor takes its place; otherwise the message travels on.
  if (reinterpret_cast<HWND>(wParam) == m_nextViewer) {
    m_nextViewer = reinterpret_cast<HWND>(lParam);
  } else if (m_nextViewer) {
    ::SendMessageW(m_nextViewer, message, wParam, lParam);
  }
  return 0;
}
