// The page preview of the print workspace. It owns the page model of the
// print job (the layout state of CPrintLayout, the printer's device context,
// the preview pictures), renders the current page into a bitmap scaled into
// its box and paints it. In the template mode the user arranges pictures
// here: a click selects a slot, files dropped from outside fill it, a slot's
// picture dragged onto another swaps (or with Ctrl copies) them, and Delete
// or the context menu empties it. Every such change is reported to the
// parent with WM_NOTIFY code 1 (an NMHDR followed by one 32-bit 0).
//
// The drawing routines also run on the printing worker's thread, while the
// modal progress dialog keeps the workspace from changing the model.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/items/dragdrop/dragdrop.h"
#include "ui/print/print_geometry.h"
#include "ui/print/print_layout.h"

class CImage;

class CPrintPreviewCtrl : public ATL::CWindowImpl<CPrintPreviewCtrl>, public CIDropTarget, public CPrintLayout {
 public:
  DECLARE_WND_CLASS_EX(L"QuillmartenPrintPreview", CS_DBLCLKS, -1)

  static constexpr int kChangeCode = 1;
  static constexpr UINT kRemoveCommand = 140;

  CPrintPreviewCtrl() = default;
  ~CPrintPreviewCtrl() override;

  // Box of the page: the rectangle's size; the window is made with it.
  HWND Create(HWND parent, const RECT& rect, DWORD style = 0, DWORD exStyle = 0, UINT id = 9999);

  void SetPrinterDC(HDC dc, bool resetMargins, bool* changed);
  void UpdatePageSize(bool* changed);
  PrintMode SetPrintMode(PrintMode mode);
  void Reset();
  void ReleaseImages();
  void Refresh();

  CImage* LoadPreviewImage(const wchar_t* path);
  void LoadPreviewImages(int count);
  // The picture at a position for printing, complete. Given the printer's
  // DC and the slot it is drawn in, a JPEG is decoded only as large as the
  // slot's printer pixels need (the library scales while it decodes); else whole.
  CImage* LoadPrintImage(int position, HDC dc = nullptr, const CPrintTemplateSlot* slot = nullptr);
  // LoadPrintImage's halves: the share of its full size the picture at a
  // position is decoded at for the slot (0: whole, as for all but JPEGs),
  // and its decode started at that share, not waited for.
  double GetPrintDecodeScale(int position, HDC dc, const CPrintTemplateSlot& slot);
  CImage* OpenPrintImage(int position, double scale);
  void GetPositionFileName(int position, wchar_t* buffer, int bufferChars);

  int HitTestSlot(POINT point);
  void RemoveSelectedPicture();
  void Select(int slot);
  bool SlotHasPicture(int slot) const;

  // Page rendering (print_render.cpp). Page -1: the current page.
  bool DrawPage(HDC dc, bool printing, int page);
  bool DrawTemplatePage(HDC dc, bool printing);
  bool DrawGridPage(HDC dc, bool printing, bool captions, int page);
  bool DrawPicture(bool printing, CImage* picture, int x, int y, int width, int height, HDC dc, int mode,
                   const wchar_t* caption, int angle, int cropX, int cropY, int cropWidth, int cropHeight);
  bool StretchBltWithFallback(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw,
                              int sh);
  void DrawSlotPlaceholder(int x, int y, int width, int height, int slot, HDC dc);
  void DrawSelectionFrame(int x, int y, int width, int height, HDC dc);

  // Drops and drags.
  STDMETHODIMP DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  bool HandleDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) override;
  bool ChooseDropEffect(DWORD keyState, DWORD* effect) override;
  virtual void StartDrag();  // runs the drag loop (tests watch it instead)
  bool FillDragData(IDataObject* data, bool preferCopy);

  // Tests replace the blit (a driver that refuses large blits).
  using StretchBltFunction = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, DWORD);
  static StretchBltFunction s_stretchBlt;

  HDC m_printerDC = nullptr;        // owned
  HBITMAP m_pageBitmap = nullptr;   // owned
  RECT m_clientRect = {};
  int m_maxPreviewWidth = 0, m_maxPreviewHeight = 0;
  int m_previewWidth = 0, m_previewHeight = 0;
  COLORREF m_backgroundColor = RGB(255, 255, 255);
  // The base of the placeholders' shades (the skin's accent colour).
  COLORREF m_accentColor = RGB(64, 128, 192);
  bool m_dragPending = false;
  int m_dragStartX = -1, m_dragStartY = -1;
  ATL::CSimpleArray<CImage*> m_images;  // one reference each; null for an empty position

  BEGIN_MSG_MAP(CPrintPreviewCtrl)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  COMMAND_ID_HANDLER(kRemoveCommand, OnRemoveCommand)
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnRemoveCommand(WORD, WORD, HWND, BOOL&);

  void NotifyChange();
  void SetSlotPicture(int slot, CImage* picture);  // takes the caller's reference
  void DropFile(const wchar_t* path);
  void DropSlot(int source, DWORD effect);
  void DrawMarginFrame(HDC dc);
  void DrawCaption(HDC dc, bool printing, int x, int y, int width, int height, const wchar_t* caption);
  void PreparePage(HDC dc, bool printing);
  int PickPage(int page) const;
  bool GetPositionPath(int position, wchar_t (&path)[MAX_PATH]);
  CImage* StartSmallerDecode(int position, HDC dc, const CPrintTemplateSlot& slot);
};
