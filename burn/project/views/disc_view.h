// CDiscRecordViewCtrl: the browser's disc view, in which the user builds the
// burn project and chooses where it goes. The project's folders as a tree
// on the left and the selected folder's contents as a list on the right, in
// a skinned splitter, above a space meter 40 pixels high; and the recorder
// selector ("Image Recorder" first, then every CD/DVD recorder found on the
// ASPI host adapters), which the browser shows in its own bar.
//
// Creating the window starts a new data project (the tree and controller
// get the views) and scans for recorders once, under the wait cursor. The
// view starts no burn: the browser's burn command reads the selector.
// Everything runs on the interface thread.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <vector>

#include "atl/atl.h"
#include "ui/skin/skin_bkgnd.h"
#include "ui/skin/skin_ctrl.h"
#include "ui/skin/splitter.h"
#include "views/custom_controls.h"
#include "views/project_views.h"
#include "views/space_meter.h"

class CProjectItem;

struct RecorderEntry {
  enum Kind { kImageRecorder, kDrive };
  Kind kind = kImageRecorder;
  uint8_t hostAdapter = 0;
  uint8_t target = 0;
};

// The text of a list cell by the column's sub-item, which stays with the
// column when the user drags the headers into another order: the data
// columns (name, size, type, modified, path) or the audio ones (track,
// title, length, location).
std::wstring ListCellText(const CProjectItem& item, int subItem, int row, bool audio);

class CDiscRecordViewCtrl : public CSkinCtrl, public WTL::CMessageFilter {
 public:
  enum : UINT { kTreeId = 10001, kListId = 10002, kSelectorId = 10021 };
  static constexpr int kMeterHeight = 40;

  CDiscRecordViewCtrl() = default;
  ~CDiscRecordViewCtrl() override;
  CDiscRecordViewCtrl(const CDiscRecordViewCtrl&) = delete;
  CDiscRecordViewCtrl& operator=(const CDiscRecordViewCtrl&) = delete;

  HWND Create(HWND parent, const RECT& rect, UINT id);
  HWND m_hWnd = nullptr;
  // The user was told this run that no recorder was found (once a run).
  static bool noRecorderTold;

  void RecalcLayout();
  RecorderEntry GetSelectedRecorder() const;
  // The browser's Escape: ends a name being edited in the list or the tree
  // without taking it. False when no editor is open.
  bool CancelLabelEdit();
  const std::vector<RecorderEntry>& Recorders() const { return recorders_; }
  HWND TreeView() const { return tree_.m_hWnd; }
  HWND ListView() const { return list_.m_hWnd; }
  HWND Selector() const { return selector_; }
  CSpaceMeter& SpaceMeter() { return meter_; }
  CCustomHeaderCtrl& ListHeader() { return header_; }
  CSplitterXWindowT<true>& Splitter() { return splitter_; }
  IDropTarget* ListDropTarget() const { return list_.DropTarget(); }
  IDropTarget* TreeDropTarget() const { return tree_.DropTarget(); }

  // --- CSkinCtrl ---
  void SetBounds(const RECT& rect) override;
  void GetBounds(RECT* rect) override;
  void Focus(bool set) override;
  void FillMenus() override {}
  bool CreateInSkinWindow(HWND) override { return false; }
  HMENU CreateMenuBar() override { return nullptr; }
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList*) override { return false; }
  bool ApplySkinColors(COLORREF) override { return true; }
  void ReloadTexts() override;
  HWND GetHwnd() override { return m_hWnd; }
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override;

  // --- CMessageFilter: every message passes ---
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }

  // The view's background (the skin's disc-view colour when the browser
  // gives it).
  COLORREF background = GetSysColor(COLOR_WINDOW);

  // Seams: the context menus (the chosen command, 0 for none) and the
  // program's icons (resource ids 389 project, 390 drive, 391 image
  // recorder; a stock icon where the program has none).
  static UINT (*TrackMenu)(HMENU menu, HWND owner, POINT screen);
  static HICON (*LoadProgramIcon)(int id);

  // The notification handlers (public so that the browser and the tests
  // reach them as the views' notifications do).
  LRESULT OnListGetDispInfo(NMLVDISPINFOW* info);
  LRESULT OnListKeyDown(NMLVKEYDOWN* key);
  LRESULT OnListEndLabelEdit(NMLVDISPINFOW* info);
  LRESULT OnListDoubleClick();
  LRESULT OnListContextMenu();
  LRESULT OnTreeSelChanged(NMTREEVIEWW* info);
  LRESULT OnTreeEndLabelEdit(NMTVDISPINFOW* info);
  LRESULT OnTreeContextMenu();

 private:
  LRESULT OnCreate();
  void OnDestroy();
  void OnSize(int width, int height);
  void OnPaint(HDC given);
  LRESULT OnNotify(NMHDR* header, bool* handled);
  LRESULT OnTreeNotify(NMHDR* header, bool* handled);
  LRESULT OnListNotify(NMHDR* header, bool* handled);
  void ScanRecorders();
  // The splitter's bar, the background and the meter's elements from the
  // loaded skin (disc_view_skin.cpp).
  void ApplySkin();
  void SendCommand(UINT id);
  POINT MenuPoint() const;

  CSplitterXWindowT<true> splitter_;
  CProjectTreeViewCtrl tree_;
  CCustomHeaderCtrl header_;
  CProjectListViewCtrl list_;
  CSpaceMeter meter_;
  // The skin's elements the meter draws (its look points at them).
  CSkinBkgnd meterFrame_, meterBar_, meterFill_;
  HIMAGELIST treeImages_ = nullptr;
  HIMAGELIST selectorImages_ = nullptr;
  HWND selector_ = nullptr;
  std::vector<RecorderEntry> recorders_;
  RECT layout_{};
  HFONT selectorFont_ = nullptr;
  bool registeredTargets_ = false;
  // Set while an edit of the list or the tree is cancelled: the end
  // notification then renames nothing, whatever text it is handed (Wine's
  // list and tree views hand over the typed text of a cancelled edit too).
  bool cancelingListEdit_ = false;
  bool cancelingTreeEdit_ = false;
};
