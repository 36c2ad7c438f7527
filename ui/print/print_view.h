// The print workspace: the window the browser shows in place of its preview
// while the user prepares a print job. It holds the page preview, the three
// mode tabs (photo sizes, contact sheet, template), the command buttons, the
// option panel of the current mode and, right of the preview, the browser's
// own thumbnail view whose first item list is the print list. Panel edits
// re-lay the pages at once (UpdateLayoutFromControls); the print command
// checks the job and runs the printing dialog. Twelve settings live under
// the user's key from creation to destruction and after each print run.
#pragma once

#include <windows.h>

#include <algorithm>

#include <string>

#include "atl/atl.h"
#include "ui/print/print_preview.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/print/print_templates.h"
#include "ui/skin/edit_controls.h"
#include "ui/skin/skin_button.h"
#include "ui/viewer/image_view.h"

class CImage;
class CImageItems;
class CItemsViewCtrl;

// Control and command identifiers of the workspace.
namespace PrintId {
enum : int {
  kPreview = 9999, kTemplateList = 11000,
  kMarginLeft = 11001, kMarginTop = 11002, kMarginRight = 11003, kMarginBottom = 11004,
  kWidth = 11005, kHeight = 11006, kSpacingHorz = 11007, kSpacingVert = 11008,
  kPrintSize = 11009, kDrawMode = 11016, kPicturesPerPage = 11019, kPage = 11023,
  kReverse = 11025, kBestFit = 11028, kAllPages = 11031, kPageRange = 11033, kFrom = 11034, kTo = 11035,
  kCaptions = 11042, kSlotInfo = 1045, kCopies = 1187,
  kPreferences = 11026, kPrint = 11027, kCropOpen = 11037, kCropOk = 11038, kCropCancel = 11039,
  kRotateCw = 11040, kRotateCcw = 11041, kCrop = 348, kRemoveTemplates = 196, kCropView = 126,
};
// The mode tabs' captions, which are also their tooltips.
inline constexpr const wchar_t* kModeTabKeys[3] = {L"ID_PRINTING_SMART", L"ID_PRINTING_CONTACTSHEET",
                                                   L"ID_PRINTING_TEMPLATE"};
}  // namespace PrintId

class CPrintViewCtrl : public ATL::CWindowImpl<CPrintViewCtrl> {
 public:
  DECLARE_WND_CLASS_EX(L"QuillmartenPrintView", CS_HREDRAW | CS_VREDRAW, -1)

  CPrintViewCtrl();
  ~CPrintViewCtrl() override;
  CPrintViewCtrl(const CPrintViewCtrl&) = delete;
  CPrintViewCtrl& operator=(const CPrintViewCtrl&) = delete;

  // The browser's thumbnail view whose first list is the print list; set
  // before the window is made (not owned).
  CItemsViewCtrl* m_browserItemsView = nullptr;
  // The picture whose frames are printed instead of the list (the workspace
  // holds a reference), or null.
  void SetImage(CImage* image);
  // The height the workspace needs for its panel.
  // The height the workspace needs for its panel, its Print and
  // Preferences buttons included.
  int GetRequiredHeight() const {
    return std::max(m_panelBottom + 5, int(m_commandButtons[0].rect.bottom) + 5);
  }

  void RecalcLayout();
  void ReloadPrintItems();
  void UpdateLayoutFromControls();
  void UpdateControlsFromLayout();
  void SwitchPrintMode(PrintMode mode);
  void OnPrint();
  // The preferences dialog; on OK the printer's context is made again.
  void OnPreferences();
  // The selected slot's picture turned (90 clockwise, 270 counter-clockwise)
  // and cut in the crop editor (print_view_crop.cpp).
  void OnRotatePicture(int angle);
  void OnCropPicture();
  void OpenCropEditor();
  void OnCropOk();
  void OnCropCancel();
  bool IsCropEditorOpen() const;
  // The skin's colours and texts again (print_view_lists.cpp).
  bool ApplySkinColors(COLORREF background);
  void ReloadTexts();
  void ApplySkinToButtons();
  // Thumbnails of the loaded templates, drawn from their slots; the caller
  // owns the list.
  CImageItems* CreateTemplateThumbnails();
  bool LoadTemplates();
  void ApplyTemplate(int index);
  void OnPreviewChanged();
  void UpdateSlotSizeLabel();
  void FillPrintSizeList();
  void LoadSettings();
  void StoreSettingsFromPanel();
  void SaveSettings();
  HDC CreatePrinterDC();
  static std::wstring GetDefaultPrinterName();

  CPrintPreviewCtrl m_preview;
  CItemsViewCtrl m_templateList;
  HWND m_tooltip = nullptr;
  CImageView m_cropView;
  CPrintTemplateSlot m_savedSlot = {};  // the selected slot as the crop editor found it
  CSkinTabButton m_modeTabs[3];
  CSkinButton m_commandButtons[7];
  std::wstring m_printerName;
  HFONT m_headerFont = nullptr, m_panelFont = nullptr;
  HBRUSH m_panelBrush = nullptr;
  CPrintTemplates m_templates;
  int m_rowHeight = 16, m_headerHeight = 20;
  bool m_controlsReady = false;
  int m_copies = 1;
  int m_printRange = 0;
  int m_fromPage = 1, m_toPage = 1;
  int m_printSize = 0;
  int m_unit = 0;
  bool m_reverse = false;
  DEVMODEW* m_devMode = nullptr;  // owned (malloc)
  RECT m_clientRect = {};
  int m_drawModeSetting = 0;
  int m_imageWidthSetting = 0, m_imageHeightSetting = 0, m_spaceHorzSetting = 0, m_spaceVertSetting = 0;
  int m_contactImageWidthSetting = 0, m_contactImageHeightSetting = 0;
  int m_contactSpacingHorzSetting = 0, m_contactSpacingVertSetting = 0;
  int m_layoutTop = 0, m_panelBottom = 0;
  CIntegerEdit m_copiesEdit;
  CDoubleEdit m_widthEdit, m_heightEdit, m_marginLeftEdit, m_marginTopEdit, m_marginRightEdit, m_marginBottomEdit,
      m_spacingHorzEdit, m_spacingVertEdit;
  CIntegerEdit m_picturesPerPageEdit, m_pageEdit, m_fromEdit, m_toEdit;
  HWND m_printSizeCombo = nullptr, m_drawModeCombo = nullptr;

  BEGIN_MSG_MAP(CPrintViewCtrl)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, OnMouse)
  MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
  COMMAND_ID_HANDLER(PrintId::kPrint, OnPrintCommand)
  COMMAND_ID_HANDLER(PrintId::kPreferences, OnPreferencesCommand)
  COMMAND_ID_HANDLER(PrintId::kRemoveTemplates, OnRemoveTemplatesCommand)
  COMMAND_HANDLER(PrintId::kRotateCw, 0, OnRotateCommand)
  COMMAND_HANDLER(PrintId::kRotateCcw, 0, OnRotateCommand)
  COMMAND_HANDLER(PrintId::kCrop, 0, OnCropCommand)
  COMMAND_ID_HANDLER(PrintId::kCropOpen, OnCropEditorCommand)
  COMMAND_ID_HANDLER(PrintId::kCropOk, OnCropEditorCommand)
  COMMAND_ID_HANDLER(PrintId::kCropCancel, OnCropEditorCommand)
  MESSAGE_HANDLER(WM_COMMAND, OnPanelCommand)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnPrintCommand(WORD, WORD, HWND, BOOL&) {
    OnPrint();
    return 0;
  }
  LRESULT OnPreferencesCommand(WORD, WORD, HWND, BOOL&) {
    OnPreferences();
    return 0;
  }
  LRESULT OnRemoveTemplatesCommand(WORD, WORD, HWND, BOOL&) {
    OnRemoveTemplates();
    return 0;
  }
  LRESULT OnRotateCommand(WORD, WORD id, HWND, BOOL&) {
    OnRotatePicture(id == PrintId::kRotateCw ? 90 : 270);
    return 0;
  }
  LRESULT OnCropCommand(WORD, WORD, HWND, BOOL&) {
    OnCropPicture();
    return 0;
  }
  LRESULT OnCropEditorCommand(WORD, WORD id, HWND, BOOL&) {
    if (id == PrintId::kCropOpen) OpenCropEditor();
    if (id == PrintId::kCropOk) OnCropOk();
    if (id == PrintId::kCropCancel) OnCropCancel();
    return 0;
  }
  LRESULT OnPanelCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);

  void CreatePanel(PrintMode mode);
  void DestroyPanel();
  void SetFieldUnits();
  CPrintTemplateSlot* SelectedSlot();
  void CreateTemplateList();
  void ShowTemplateThumbnails();
  void OnRemoveTemplates();
  void ShowCopiesCaptions(bool on);
  static void PrintItemTextCallback(int index, wchar_t* buffer, int size, void* user);
  static void TemplateItemLabelCallback(int index, wchar_t* buffer, int size, void* user);
  void CreateTooltip(const std::wstring& text);
  void DestroyTooltip();
  int HotTab() const;
  int HotButton() const;
  void UpdateTooltip(int previousTab, int previousButton);
  void CloseCropEditor();
  HWND MakeControl(const wchar_t* cls, int id, DWORD style);
  int FieldTwips(const CDoubleEdit& edit) const;
  void ShowTwips(CDoubleEdit& edit, int twips);
  bool IsChecked(int id) const;
  void SetChecked(int id, bool checked);
  int ComboSelection(HWND combo) const;
  void Information(const std::wstring& text);
  void DrawPanels(HDC dc);
  void DrawListCaptions(HDC dc);
  // A visible panel control's rectangle in the workspace; false when hidden.
  bool VisibleControlRect(int id, RECT* rect);
  static COLORREF PanelColour();
  static COLORREF PanelTextColour();
  static COLORREF PanelHeadingColour();

  CImage* m_multiPageImage = nullptr;  // one reference
  bool m_cropEditing = false;           // the crop editor opened on the selected slot
};
