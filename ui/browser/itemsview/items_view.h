// CItemsViewCtrl: the skinned child window that shows the items of one or
// more item lists as thumbnails, tiles, details rows or a path list. The
// browser's thumbnail area, the properties list, the thumbnail tray, the print
// view's list and the items pane's drop-down list are all instances of it.
//
// The view numbers the items of all its lists consecutively (the running
// index, CLockedItemsList) and keeps three flat per-item arrays (state word,
// size word, label rectangle). The owner drives it by direct calls and learns
// of what the user did only through WM_NOTIFY (NMITEMSVIEW, sent
// synchronously to the notify window).
//
// Threads: everything runs on the window's thread except the thumbnail
// scheduler and its jobs (thumbnails/), which read and write the per-item
// arrays under the item lock and never paint: they set IIS_REDRAW and timer 3,
// and the window's thread repaints. Lock order: paint lock, then item lock,
// then the list set's lock, then a list's own lock.
//
// Painting goes through a back buffer that holds a band of the content larger
// than the window; idle time fills it one row of cells at a time.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "atl/atl.h"
#include <set>
#include <string>

#include "ui/browser/itemsview/in_place_edit.h"
#include "ui/browser/itemsview/items_layout.h"
#include "ui/browser/itemsview/items_view_defs.h"
#include "ui/browser/itemsview/locked_items_list.h"
#include "ui/items/dragdrop/dragdrop.h"
#include "ui/skin/skin_ctrl.h"

class CImage;
class CItems;
class CHeaderIcons;
class ShellIcon;
struct ThumbnailJob;
struct ThumbnailShared;
struct HeaderIconAsk;

// One column of the details mode.
struct CItemsViewColumn {
  int32_t width = 0;
  int32_t format = 0;  // 0 title left-aligned, 1 right-aligned
  std::wstring title;
  std::wstring key;    // "name", "size" or "modified"
};

// Owner callbacks; each takes the owner's user word last.
using ItemTextCallback = void (*)(int index, wchar_t* buffer, int size, void* user);
using GroupTitleCallback = void (*)(CItems* list, int listIndex, wchar_t* buffer, int size, void* user);
using TooltipTextCallback = bool (*)(int index, wchar_t* buffer, int size, void* user);
using ReleaseListCallback = void (*)(CItems* list, void* user);

class CItemsViewCtrl : public CSkinCtrl, public WTL::CIdleHandler, public CIDropTarget, private CItemsLayoutItems {
 public:
  CItemsViewCtrl();
  ~CItemsViewCtrl() override;
  CItemsViewCtrl(const CItemsViewCtrl&) = delete;
  CItemsViewCtrl& operator=(const CItemsViewCtrl&) = delete;

  // Creates the window (child, visible, clip siblings and children).
  HWND Create(HWND parent, const RECT& rect, UINT id);
  // The same with a window style of the caller's (a pop-up list: id 0).
  HWND Create(HWND parent, const RECT& rect, UINT id, DWORD style);
  HWND m_hWnd = nullptr;

  // --- CSkinCtrl ---
  void SetBounds(const RECT& rect) override;
  void GetBounds(RECT* rect) override;
  void Focus(bool set) override;
  void FillMenus() override {}
  bool CreateInSkinWindow(HWND) override { return false; }
  HMENU CreateMenuBar() override { return nullptr; }
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList*) override { return false; }
  bool ApplySkinColors(COLORREF background) override;
  void ReloadTexts() override {}
  HWND GetHwnd() override { return m_hWnd; }
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override;

  // --- CIdleHandler: paints one more row of the pending band ---
  BOOL OnIdle() override;

  // --- Configuration (set before Create where the comment says so) ---
  HWND notifyWindow = nullptr;  // before Create; the parent otherwise
  COLORREF colorBackground = RGB(255, 255, 255);
  COLORREF colorText = RGB(0, 0, 0);
  COLORREF colorText2 = RGB(128, 128, 128);        // size and date lines
  COLORREF colorListLabel = RGB(0, 0, 0);          // label column of list rows
  COLORREF colorSeparator = RGB(255, 255, 255);    // between details rows
  COLORREF colorPathSelText = RGB(255, 255, 255);  // path list's selected row
  COLORREF colorPathSelFill = RGB(0, 0, 128);
  COLORREF colorInsertMark = RGB(0, 0, 0);
  ItemTextCallback itemTextCallback = nullptr;
  GroupTitleCallback groupTitleCallback = nullptr;
  TooltipTextCallback tooltipCallback = nullptr;
  ReleaseListCallback releaseCallback = nullptr;
  void* callbackUser = nullptr;
  int groupHeaderElement = -1;  // index into the skin's background elements
  uint32_t options = 0;         // 0x2 hides file-name extensions
  int workerLimit = 0;          // concurrent thumbnail jobs; 0: 3
  // Back-buffer size rule: -2 twice the screen in the scroll direction, -1
  // screen width x twice its height, 0 1.5 client heights (remade at every
  // size change), anything else the screen.
  int bufferRule = -2;
  CItemsLayout layout;  // margins, spacing and box may be set before Create

  // --- Model and layout ---
  void SetViewMode(int mode);
  int GetViewMode() const { return layout.mode; }
  uint32_t SetViewStyle(uint32_t style, uint32_t mask);
  uint32_t GetViewStyle() const { return layout.style; }
  void SetThumbnailSize(int width, int height);
  void CreateFonts(int delta);
  void SetSelectionColor(COLORREF color);
  COLORREF GetSelectionColor() const { return m_selectionColor; }
  void SetRedraw(bool on, bool relayout);
  bool IsRedrawOn() const { return m_redraw; }
  void Refresh(bool repaintBuffer);
  void SetActive(bool active);
  bool IsActive() const { return m_active; }
  bool IsLabelEditing() const { return m_labelEditing; }
  void CalcItemSize();
  void UpdateScrollBars(bool reset);
  void HitTest(ItemsHitTest& hit);
  bool GetItemPosition(int index, int* x, int* y, int* list = nullptr);
  int GetCollectionHeight(int list) const { return layout.CollectionHeight(list); }
  int GetContentExtent() const { return layout.GetContentExtent(); }
  void GetItemText(int index, wchar_t* buffer, int size);
  CItems* GetFirstItems();
  int GetRunningIndex(CItems* list, int localIndex);
  int GetItemCount() const { return m_itemCount; }
  int GetListCount() { return m_lists.GetCount(); }
  CLockedItemsList& Lists() { return m_lists; }
  // The scroll position in the scroll direction: x with IVS_HORIZONTAL, else y.
  int GetScrollPos() const { return layout.Horizontal() ? m_scrollX : m_scrollY; }
  int GetScrollMax() const { return m_scrollMax; }
  int GetFocusItem() const { return m_focus; }
  int GetAnchorItem() const { return m_anchor; }
  int GetFocusList() const { return m_focusList; }
  RECT GetExpandedLabelRect() const { return m_expandedLabel; }

  // --- Item state (under the item lock) ---
  uint32_t GetItemState(int index);
  uint32_t GetItemSizeWord(int index) { return SizeWord(index); }
  RECT GetItemLabelRect(int index) { return LabelRect(index); }
  void SetItemState(int index, uint32_t bits, bool repaint);
  void ClearItemState(int index, uint32_t bits, bool repaint);
  void GetSelectedItems(std::vector<int>& items);
  int GetSelectedCount();

  // --- Focus and selection ---
  int SetFocusItem(int index, bool select, bool force);
  void SelectAll();
  void ClearSelection();
  void InvertSelection();
  void DeselectAll(int except);
  void EnsureVisible(int index);
  void NotifySelectionChanged();
  void NotifyActivate(int item, int second);

  // --- Adding and removing items ---
  // Called before a folder is listed (and then added): the thumbnails the
  // catalog holds for the files a listing sorted this way shows first are
  // read on a worker while the listing runs, for the first paint to take.
  // Only name order is guessed; anything else reads nothing ahead.
  void ReadAheadFolder(const wchar_t* folder, int32_t sortBy, int32_t sortOrder);
  void AddItems(CItems* list);
  void ReloadItems(int scrollX, int scrollY);
  void RemoveAllItems();
  bool RemoveItemsAt(int listIndex);
  void RemoveExtraItems(bool keep);
  int InsertItem(const wchar_t* path, int32_t kind, const void* location, const CTagCatalog* value, int position,
                 bool startLoader);
  void OnItemInserted(CItems* list, int localIndex, bool startLoader);
  bool DeleteItem(const wchar_t* name, const void* location, const CTagCatalog* value);
  void DeleteItemOf(CItems* list, int localIndex);
  bool DeleteItemByName(int listIndex, const wchar_t* name);
  bool DeleteSelectedItems();

  // --- Painting ---
  void RepaintBuffer(bool relayout);
  void PaintRange(HDC dc, const RECT& content, RECT* painted, int firstIndex, int* firstOut, int* lastOut);
  void DrawItem(HDC dc, int index, POINT position, bool selectionOnly);
  void DrawItemLabel(HDC dc, int index, int x, int y, bool truncate);
  void DrawSelectionFrame(int index, HDC dc, int x, int y, bool erase);
  void DrawIconCell(HDC dc, HICON icon, const RECT& rect, int width, int height, bool dimmed);
  void RedrawItem(int index, bool selectionOnly);
  void RedrawRect(const RECT& content);
  CImage* GetItemThumbnail(int index);
  void UpdateVisibleRange();
  bool ScrollTo(int position);
  int GetFirstVisibleItem() const { return m_visibleFirst; }
  int GetLastVisibleItem() const { return m_visibleLast; }
  int GetFirstPaintedItem() const { return m_paintedFirst; }
  int GetLastPaintedItem() const { return m_paintedLast; }
  // Window pixels of the back buffer (tests and benchmarks read them).
  HDC BufferDC() const { return m_bufferDC; }
  int BufferOrigin() const { return m_bufferOrigin; }
  RECT BufferRect() const { return m_bufferRect; }
  RECT ValidRange() const { return m_valid; }
  RECT PendingBand() const { return m_pending; }

  // --- Thumbnail making ---
  bool StartThumbnailThread();
  // No new thumbnail work starts until the thread is started again (a hidden preview).
  void StopThumbnailWork() { m_thumbnailsWanted = false; }
  int GetMaxThumbnailJobs() const { return workerLimit != 0 ? workerLimit : 3; }
  bool IsLoadingThumbnails();
  void CountFinishedThumbnails();
  // With the item lock held: an item just settled and waits to be repainted.
  // The first one arms the repaint timer; later ones leave it running, so a
  // stream of settling items cannot keep pushing the repaint back.
  void ArmRepaintLocked();
  int GetFinishedCount() const { return m_finished; }
  void RefreshThumbnail(int index);
  bool IsThumbnailThreadRunning() const { return m_thumbnailThread.load() != nullptr; }
  // Entry of the scheduler thread (the view is the argument); returns 0.
  static DWORD WINAPI ThumbnailThread(void* view);
  bool AllThumbnailsDone() const { return m_allDone; }
  // Waits (pumping nothing) until the scheduler and its jobs ended; tests.
  bool WaitForThumbnails(DWORD timeoutMs);
  // A folder's group header icon is still being asked on a worker.
  bool HeaderIconsPending() const;

  // --- Input (items_view_input.cpp) ---
  void EditLabel(int selStart, int selEnd);
  bool IsEditingLabel() const { return m_editor.m_hWnd != nullptr; }
  HWND GetEditor() const { return m_editor.m_hWnd; }
  void StartScrollAnimation();
  // Stops the scroll thread and waits for it; true.
  bool StopScrollAnimation();
  bool IsScrolling() const { return m_scrollThread != nullptr; }
  int GetScrollSpeed() const { return m_speed; }
  static DWORD WINAPI ScrollAnimationThread(void* view);

  // --- Details columns, clipboard and drag and drop ---
  // The owner fills the columns (the view frees them when its window goes).
  std::vector<std::unique_ptr<CItemsViewColumn>> columns;
  int GetColumnEdge(int column) const;
  // Asked on every drag-over; false refuses the drop. Null: drops allowed.
  bool (*dropPermission)(CItemsViewCtrl* view, void* user) = nullptr;
  bool FillDataObject(const std::vector<int>& selected, IDataObject* data, bool copy);
  void OnCopy(UINT command);
  void OnPaste();
  void ClearCutState();
  bool RegisterDropTarget();
  bool ChooseDropEffect(DWORD keyState, DWORD* effect) override;
  STDMETHODIMP DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  STDMETHODIMP DragLeave() override;
  bool HandleDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) override;
  void SetDropHighlight(int index);
  int GetDropHighlight() const { return m_dropHighlight; }
  void SetInsertPoint(int index, bool after);
  int GetInsertPoint() const { return m_insertPoint; }
  void DrawInsertPoint(int index, bool after, COLORREF color);
  bool InsertItemByName(const wchar_t* path, int listPosition, int localIndex, bool startLoader);
  // Carries out a drop or a paste; the effect becomes what happened (copy,
  // move, link for files added to a list without touching them, or none).
  bool DropItems(FORMATETC* format, STGMEDIUM& medium, DWORD* effect, bool fromDrag);
  // Runs the OLE drag (DoDragDrop by default); tests give their own.
  HRESULT (*dragRunner)(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) = nullptr;
  // Whether the view's own drag is running (its drop lands on itself).
  void SetDragArmed(bool armed) { m_dragArmed = armed; }
  // A left-button press is being tracked (a drag may start from it).
  bool IsDragArmed() const { return m_dragArmed; }
  int HitTestColumnBorder(int x, int y);
  bool SetColumnWidth(int x, int column, bool redraw);
  bool BeginDrag();

  static constexpr UINT kCommandCopy = 57634;   // ID_EDIT_COPY
  static constexpr UINT kCommandCut = 57635;    // ID_EDIT_CUT
  static constexpr UINT kCommandPaste = 57637;  // ID_EDIT_PASTE
  static constexpr UINT kEditorId = 101;

 private:
  friend class CThumbnailScheduler;
  friend struct ThumbnailJob;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnCreate();
  void OnDestroy();
  void OnSize(int width, int height);
  void OnPaint();
  void OnTimer(UINT_PTR id);
  void OnSetFocus();
  void OnKillFocus();
  void OnLButtonDown(POINT point);
  void OnLButtonUp(POINT point);
  void OnLButtonDblClk(POINT point);
  void OnRButtonDown(POINT point);
  void OnMouseMove(UINT message, WPARAM flags, POINT point);
  void OnMouseHover(POINT point);
  void OnMouseLeave();
  void OnKeyDown(UINT key);
  void OnChar(wchar_t character);
  void OnMouseWheel(int delta);
  void OnScroll(int request, int position, int source);
  void OnScrollButtonClick(int id);
  void OnJoystickTimer();
  void OnSlowClickTimer();
  LRESULT OnEndLabelEdit(WPARAM wParam, LPARAM lParam);
  LRESULT OnScrollStep(UINT message, WPARAM wParam);
  bool OnCommand(UINT id);
  void OnDrawClipboard(WPARAM wParam, LPARAM lParam);
  void PaintColumnHeader(HDC dc);
  bool DropFiles(const std::vector<std::wstring>& paths, bool printList, int highlight, int point, bool after,
                 int listPosition, DWORD effect, DWORD* done);
  bool DropTagEntries(const std::vector<std::pair<int32_t, int32_t>>& pairs, int point, bool after, int listPosition,
                      DWORD* done);
  void SyncColumnRights();
  void TakeFocus();
  void SelectOnly(int item);
  void Unselect(int item);
  // Arms a drag from a press at `point` on `item` (-1: none), which gets
  // IIS_PRESSED: items that come or go before the drag starts keep it on the
  // item pressed.
  void ArmDrag(POINT point, int item);
  // The item IIS_PRESSED marks (-1: none), unmarked.
  int TakePressedItem();
  void TrackHoverItem(POINT point);
  void ShowTooltip(const wchar_t* text);
  void HideTooltip();
  void TrackRubberBand(POINT start);
  void EndRubberBand();
  enum { kBandSelect, kBandUnselect, kBandToggle };
  // Applies a band (content coordinates) in a mode; the items it met.
  std::set<int> ApplyRubberBand(const RECT& band, int mode, const std::set<int>& snapshot);
  // Messages between the scroll thread and the window's thread.
  static constexpr UINT kMessageScrollTo = WM_USER + 20;     // wParam: target; 1 when there
  static constexpr UINT kMessageScrollBy = WM_USER + 21;     // wParam: signed step; 1 when moved
  static constexpr UINT kMessageScrollEnded = WM_USER + 22;  // the scroll thread ended

  // CItemsLayoutItems
  uint32_t SizeWord(int index) override;
  RECT LabelRect(int index) override;

  void Notify(int code, int item, int second, CItems* list = nullptr);
  int ItemCountLocked();
  void SyncLayoutCounts();
  void ReadFrameEdges();
  bool IsHighlighted(int index, uint32_t state) const;
  void MakeBuffer(int width, int height);
  void FreeBuffer();
  void PaintBand(HDC dc, int y0, int y1);
  void CopyBufferToWindow(HDC windowDC);
  // The scroll direction (x with IVS_HORIZONTAL, else y): the scroll
  // position, the page and the buffer's length along it, a rectangle's near
  // and far edges in it, a band of content between two positions along it
  // (across the buffer's breadth), and the buffer's origin as a point.
  int& ScrollPosition() { return layout.Horizontal() ? m_scrollX : m_scrollY; }
  int PageLength() const { return layout.Horizontal() ? layout.clientWidth : layout.clientHeight; }
  int BufferLength() const { return layout.Horizontal() ? m_bufferRect.right : m_bufferRect.bottom; }
  LONG& Near(RECT& r) const { return layout.Horizontal() ? r.left : r.top; }
  LONG& Far(RECT& r) const { return layout.Horizontal() ? r.right : r.bottom; }
  RECT ScrollBand(int from, int to) const;
  // The pending band runs from the valid range's far end to `end` (empty
  // when that is no band).
  void SetPendingAfterValid(int end);
  // Under the paint lock: the buffer follows a new scroll position.
  void ShiftBuffer(int position);
  POINT BufferShift() const { return layout.Horizontal() ? POINT{m_bufferOrigin, 0} : POINT{0, m_bufferOrigin}; }
  void DrawGroupHeader(HDC dc, int list, const RECT& band);
  // The list's group header icon: asked of the shell once, when the list is
  // added (or at its first header), then kept until the list is removed.
  HICON GroupHeaderIcon(CItems* list);
  // Asks `list`'s header icon on a thumbnail worker when it is a folder's
  // (drawn once it comes), else here. The worker is started by
  // StartHeaderIconAsks, after the list's first paint: the shell's icon
  // call is long, and running beside that paint it slowed the paint's
  // catalog reads about twofold.
  void AskGroupHeaderIcon(CItems* list);
  void StartHeaderIconAsks();
  // Takes the header icons the workers have brought; repaints if any.
  void TakeHeaderIcons();
  void DrawThumbnailCell(HDC dc, int index, int x, int y, bool selectionOnly, bool highlighted, bool cut);
  // The memory DC a range paint lends the cells it draws on this thread (one per paint, not one per cell).
  static thread_local HDC s_cellDC;
  void DrawDetailsRow(HDC dc, int index, int x, int y, bool cut);
  void DrawPathRow(HDC dc, int index, int x, int y, bool highlighted);
  void DrawTileLines(HDC dc, int index, int x, int y, bool highlighted, const wchar_t* text);
  void DrawTextBox(HDC dc, const wchar_t* text, RECT rect, UINT format, bool highlighted);
  bool ItemFileFacts(int index, int64_t* size, FILETIME* time);
  ShellIcon ItemIcon(int index, bool large);
  void StoreLabelRect(int index, const RECT& rect);
  void ResetItemArrays();
  void AppendItemEntries(int count);
  void RemoveItemEntry(int index);
  void ReleaseList(CItems* list);
  int CountBefore(int listIndex);
  void SetFocusDeleted(int removed, bool wasLastOfList);

  CLockedItemsList m_lists;
  int m_itemCount = 0;
  // Per-item arrays, one entry per running index, under the item lock.
  std::vector<uint32_t> m_states;
  std::vector<uint32_t> m_sizes;
  std::vector<RECT> m_labels;

  int m_focus = -1, m_anchor = -1, m_dropHighlight = -1, m_slowClick = -1;
  int m_focusList = 0;
  RECT m_expandedLabel{};
  COLORREF m_selectionColor = RGB(51, 153, 255);
  bool m_redraw = true;
  bool m_focusChangePending = false;
  bool m_active = true;
  int m_scrollX = 0, m_scrollY = 0, m_scrollMax = 0;
  bool m_scrollForward = true;

  // Fonts.
  HFONT m_font = nullptr, m_boldFont = nullptr, m_headerFont = nullptr;

  // Painting (under the paint lock).
  ATL::CComAutoCriticalSection m_paintLock;
  bool m_backBuffer = false;
  HDC m_bufferDC = nullptr;
  HBITMAP m_bufferBitmap = nullptr;
  HGDIOBJ m_bufferOldBitmap = nullptr;
  RECT m_bufferRect{};
  int m_bufferOrigin = 0;
  RECT m_valid{};
  RECT m_pending{};
  int m_paintedFirst = -1, m_paintedLast = -1;
  // Read by the scheduler thread to hold off-screen jobs back.
  std::atomic<int> m_visibleFirst{-1};
  std::atomic<int> m_visibleLast{-1};
  bool m_suppressExpansion = false;
  bool m_labelEditing = false;
  CImage* m_highlightImage = nullptr;
  POINT m_bandStart{-1, -1}, m_bandEnd{-1, -1};

  // Input.
  bool m_dragArmed = false;
  POINT m_dragPoint{-1, -1};
  int m_resizingColumn = -1;
  int64_t m_doubleClickTime = 0;
  POINT m_lastHover{-1, -1};
  HWND m_tooltip = nullptr;
  bool m_autoScroll = false;
  int m_insertPoint = -1;
  bool m_insertAfter = true;
  HWND m_nextClipboardViewer = nullptr;
  CInPlaceEdit m_editor;
  // Scroll animation, shared with the scroll thread.
  std::atomic<int> m_speed{0};
  std::atomic<bool> m_animForward{true};
  std::atomic<DWORD> m_startTick{0};
  std::atomic<int> m_holdTime{100};
  std::atomic<int> m_target{-1};
  std::atomic<int> m_joystick{0};
  std::atomic<bool> m_scrollStop{false};
  HANDLE m_scrollThread = nullptr;  // under the thread lock

  // Thumbnail making: the parts its threads share live in m_shared, which
  // a job still running after the view is gone keeps alive.
  std::shared_ptr<ThumbnailShared> m_shared;
  std::unique_ptr<CHeaderIcons> m_headerIcons;
  uint64_t m_headerIconToken = 0;
  // Asked header icons whose workers are not started yet (owned).
  std::vector<HeaderIconAsk*> m_headerAsks;
  ATL::CComAutoCriticalSection m_threadLock;
  std::atomic<HANDLE> m_thumbnailThread{nullptr};  // under the thread lock
  std::atomic<bool> m_thumbnailsWanted{true};
  std::atomic<bool> m_allDone{false};
  std::atomic<bool> m_rescan{false};
  std::atomic<bool> m_repaintPending{false};
  std::atomic<int> m_finished{0};
};
