// OLE drag and drop of the disc view's two project views: file lists
// (CF_HDROP) from the shell are added to the project; project items dragged
// from the list or the tree are moved to a folder, or, dropped on a file
// row of the list, reorder the listed folder's files.
//
// Project items travel in the private format "VQPROJECT" as one shareable
// memory block (pointer-sized words, native order):
//
//   offset          content
//   0               stamp: kBlockMagic
//   8               process id of the program that made the block
//   16              the project's generation (CProjectTree::Generation)
//   24              n, the number of items
//   32              the source folder (CProjectNode*)
//   32 + p          the item array's address (the block's own offset 32 + 2p)
//   32 + 2p         n item references (CProjectItem*), in drag order
//
// with p the size of a pointer. The references mean something only inside
// the program and the project that made them: a reader takes a block only
// when its stamp, process id and generation are its own, its size holds
// the n items, the source folder is still a folder of the project and every
// item is still an entry of that folder.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include <atomic>
#include <cstdint>
#include <vector>

class CProjectItem;
class CProjectNode;

constexpr uint64_t kBlockMagic = 0x54434A4F52505156ull;  // "VQPROJCT"

// The private format's number (registered once).
CLIPFORMAT ProjectClipboardFormat();

// The block of a drag: built by the data object, read back by the drop
// targets.
HGLOBAL MakeProjectBlock(CProjectNode* source, const std::vector<CProjectItem*>& items);
// The source folder and items of a block this program made for the current
// project; false (nothing out) for any other block.
bool ReadProjectBlock(HGLOBAL block, CProjectNode** source, std::vector<CProjectItem*>* items);

class CProjectDataObject : public IDataObject {
 public:
  CProjectDataObject();
  void AddItem(CProjectItem* item) { items_.push_back(item); }
  void SetSourceFolder(CProjectNode* node) { source_ = node; }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  STDMETHODIMP QueryGetData(FORMATETC* format) override;
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  virtual ~CProjectDataObject() = default;
  bool Matches(const FORMATETC* format) const;

  std::atomic<ULONG> references_{1};
  FORMATETC offered_;
  std::vector<CProjectItem*> items_;
  CProjectNode* source_ = nullptr;
};

HRESULT CreateEnumFormatEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out);

class CProjectDropSource : public IDropSource {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP QueryContinueDrag(BOOL escape, DWORD keys) override;
  STDMETHODIMP GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  virtual ~CProjectDropSource() = default;
  std::atomic<ULONG> references_{1};
};

class CProjectDropTargetBase : public IDropTarget {
 public:
  enum Kind { kNothing = 0, kFiles = 1, kItems = 2 };
  CProjectDropTargetBase() : format_(ProjectClipboardFormat()) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP DragEnter(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;
  STDMETHODIMP DragOver(DWORD keys, POINTL at, DWORD* effect) override;
  STDMETHODIMP DragLeave() override;
  STDMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;

  virtual bool DragOverAt(int x, int y) = 0;
  virtual bool DropAt(int x, int y, IDataObject* data) = 0;
  virtual void LeaveTarget() = 0;
  int DataKind() const { return kind_; }

 protected:
  virtual ~CProjectDropTargetBase() = default;
  // Adds the shell's dropped paths to `target` (none: the listed folder).
  static bool AddDroppedFiles(IDataObject* data, CProjectNode* target);
  // Moves the block's items to `target`; false when the block is not ours.
  bool MoveDroppedItems(IDataObject* data, CProjectNode* target);

  std::atomic<ULONG> references_{1};
  CLIPFORMAT format_;
  int kind_ = kNothing;
};

class CProjectListViewDropTarget : public CProjectDropTargetBase {
 public:
  explicit CProjectListViewDropTarget(HWND list) : list_(list) {}
  void SetWindow(HWND list) { list_ = list; }
  bool DragOverAt(int x, int y) override;
  bool DropAt(int x, int y, IDataObject* data) override;
  void LeaveTarget() override;

 private:
  int RowAt(int x, int y) const;
  CProjectItem* ItemOfRow(int row) const;
  void Reorder(int row);
  void SetDropHighlight(int row);
  HWND list_;
};

class CProjectTreeViewDropTarget : public CProjectDropTargetBase {
 public:
  explicit CProjectTreeViewDropTarget(HWND tree) : tree_(tree) {}
  void SetWindow(HWND tree) { tree_ = tree; }
  bool DragOverAt(int x, int y) override;
  bool DropAt(int x, int y, IDataObject* data) override;
  void LeaveTarget() override;

 private:
  HTREEITEM EntryAt(int x, int y) const;
  HWND tree_;
};

// Seam: the drag loop (DoDragDrop by default); the effect that came back.
extern HRESULT (*RunDragLoop)(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect);

// The drags the views start: the list's selected rows, or a tree folder.
void DragSelectedRows(HWND list);
void DragTreeFolder(HWND tree, HTREEITEM entry);
