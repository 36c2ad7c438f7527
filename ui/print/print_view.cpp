/*
 * Runs the print panel, where tabs, fields and buttons set up the page that m_preview shows.
 * OnCreate builds the lasting controls, and SwitchPrintMode then swaps one mode's fields for the
 * next's. Field edits arrive as commands and go on to UpdateLayoutFromControls unless they concern
 * only copies or page numbers; tabs, buttons, the template list and the preview report by
 * notification. m_controlsReady holds back layout updates while fields are being built or torn
 * down. RecalcLayout walks m_layoutTop down the panel to place the fields, and painting puts each
 * label by the position of its visible field.
 */
#include "ui/print/print_view.h"

#include <commctrl.h>
#include <winspool.h>
#include <windowsx.h>

#include <algorithm>

#include "app/application.h"
#include "imaging/image.h"
#include "platform/seams/seams.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

// Skin buttons of the command buttons, in button order: print, preferences,
// rotate left, rotate right, crop, OK, Cancel.
constexpr int kButtonSkins[7] = {112, 113, 114, 115, 116, 117, 118};
// The index into these tables is the button's id, set in OnCreate, and RecalcLayout and OnNotify
// use the same numbers. A new or moved button therefore means changing all three tables and those
// index ranges together.
const wchar_t* const kButtonCaptions[7] = {L"ID_PRINTING_MSG2", L"ID_PRINTING_PREFERENCE", L"ID_PRINTING_ROTATECCW",
                                           L"ID_PRINTING_ROTATECW", L"ID_IMAGE_CROP", L"ID_OK", L"ID_CANCEL"};
const UINT kButtonCommands[7] = {PrintId::kPrint, PrintId::kPreferences, PrintId::kRotateCcw, PrintId::kRotateCw,
                                 PrintId::kCrop, PrintId::kCropOk, PrintId::kCropCancel};
// What the length fields show after their numbers.
const wchar_t* UnitSuffix(int unit) { return unit == kUnitCm ? L" cm" : unit == kUnitMm ? L" mm" : L"\""; }


}  // namespace

CPrintViewCtrl::CPrintViewCtrl() = default;

// Gives back the reference that SetImage took. OnDestroy sets m_devMode to null after freeing it,
// so a second free here does nothing; it matters when the window was not destroyed first or never
// existed.
CPrintViewCtrl::~CPrintViewCtrl() {
  if (m_multiPageImage) theApp.ReleaseImage(m_multiPageImage);
  free(m_devMode);
}

// Can run again after a skin change: the old panel brush is deleted before a new one is made.
// OnPaint and OnCtlColorStatic both use m_panelBrush, so it has to stay alive as long as the
// window paints.
void CPrintViewCtrl::ApplySkinToButtons() {
  const SkinRecords& skin = theApp.GetSkin().records;
  for (auto& tab : m_modeTabs) tab.SetInfo(skin.tabButton, false);
  for (int i = 0; i < 7; i++) {
    m_commandButtons[i].SetInfo(skin.buttons[kButtonSkins[i]], false);
    m_commandButtons[i].caption = theApp.GetLocalizedText(kButtonCaptions[i]);
  }
  if (m_panelBrush) DeleteObject(m_panelBrush);
  m_panelBrush = CreateSolidBrush(PanelColour());
}

// The panel takes the skin's pane colours, as the browser's folder pane
// does: the system's button face would stand out of a dark skin.
COLORREF CPrintViewCtrl::PanelColour() { return theApp.GetSkin().records.values.folderBk; }
COLORREF CPrintViewCtrl::PanelTextColour() { return theApp.GetSkin().records.values.folderText; }
COLORREF CPrintViewCtrl::PanelHeadingColour() { return theApp.GetSkin().records.values.propertiesTitle; }

// The new image gains its reference before the old one loses its own, so setting the same image
// twice cannot drop the last reference in between. The preview gets the bare pointer and no
// reference is taken for it here, so both pointers must change together. Null clears the image.
void CPrintViewCtrl::SetImage(CImage* image) {
  if (image) theApp.AddImageRef(image);
  if (m_multiPageImage) theApp.ReleaseImage(m_multiPageImage);
  m_multiPageImage = image;
  m_preview.m_multiPageImage = image;
  // Before the controls are ready there is nothing to read a layout from; OnCreate does this
  // update itself at its end.
  if (m_hWnd && m_controlsReady) UpdateLayoutFromControls();
}

// --- Creation and destruction --------------------------------------------------

LRESULT CPrintViewCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // Tab ids are the PrintMode values 0 to 2, which lets OnNotify cast the id straight to a mode.
  // Button ids also start at 0, so the two sets overlap and are told apart by their notification
  // code.
  for (int i = 0; i < 3; i++) {
    m_modeTabs[i].id = UINT(i);
    m_modeTabs[i].owner = m_hWnd;
    m_modeTabs[i].notifyWindow = m_hWnd;
    m_modeTabs[i].caption = theApp.GetLocalizedText(PrintId::kModeTabKeys[i]);
  }
  for (int i = 0; i < 7; i++) {
    m_commandButtons[i].id = UINT(i);
    m_commandButtons[i].owner = m_hWnd;
    m_commandButtons[i].notifyWindow = m_hWnd;
  }
  ApplySkinToButtons();
  // The structure must carry its own size before the call. The fonts are made ahead of the
  // controls because MakeControl and the edit fields are given m_panelFont as they are created.
  NONCLIENTMETRICSW metrics = {sizeof(metrics)};
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  m_panelFont = CreateFontIndirectW(&metrics.lfMessageFont);
  LOGFONTW header = metrics.lfMessageFont;
  header.lfWeight = FW_BOLD;
  m_headerFont = CreateFontIndirectW(&header);
  HDC dc = GetDC();
  RECT measure = {};
  HGDIOBJ old = SelectObject(dc, m_panelFont);
  DrawTextW(dc, L"Xg", -1, &measure, DT_CALCRECT | DT_SINGLELINE);
  // The row height is the text height plus 3, so text 15 pixels high gives rows of 18.
  // RecalcLayout, the labels and the captions all measure in these rows. The bold heading font is
  // measured separately, since its height may differ.
  m_rowHeight = measure.bottom - measure.top + 3;
  SelectObject(dc, m_headerFont);
  measure = {};
  DrawTextW(dc, L"Xg", -1, &measure, DT_CALCRECT | DT_SINGLELINE);
  m_headerHeight = measure.bottom - measure.top + 10;
  // The DC's own font goes back in before release, so that neither panel font is left selected
  // when OnDestroy deletes them.
  SelectObject(dc, old);
  ReleaseDC(dc);

  m_preview.m_picturesPerPage = 1;
  m_preview.m_currentPage = 1;
  // Settings come first, so the default printer is asked for only when they name none, and the
  // preview's printer DC is made from the final name.
  LoadSettings();
  if (m_printerName.empty()) m_printerName = GetDefaultPrinterName();
  RECT box = {280, 30, 680, 330};
  m_preview.Create(m_hWnd, box, 0, 0, PrintId::kPreview);
  m_preview.SetPrinterDC(CreatePrinterDC(), true, nullptr);
  CreateTemplateList();

  // Created with an empty rectangle, as the panel fields are: RecalcLayout gives it its place. It
  // belongs to no single mode and is not in DestroyPanel's lists, so the number typed survives a
  // change of tab. It has to exist before SwitchPrintMode, whose layout pass places it.
  RECT none = {};
  m_copiesEdit.Create(m_hWnd, none, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                      PrintId::kCopies);
  m_copiesEdit.SetFont(m_panelFont);
  m_copiesEdit.SetRange(1, 9999);
  m_copiesEdit.SetValue(1, true);
  SwitchPrintMode(Smart);
  // SwitchPrintMode sets this too, but returns early when the mode is already the one asked for.
  m_controlsReady = true;
  ReloadPrintItems();
  UpdateLayoutFromControls();
  return 0;
}

// Puts things away in the reverse sense of OnCreate. The settings are read from the panel while
// its mode is still set, and only then does the mode become None. Copy counts shown as captions in
// Smart mode are switched off first, as they are on leaving that mode by a tab.
LRESULT CPrintViewCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  DestroyTooltip();
  if (m_preview.m_printMode == Smart) ShowCopiesCaptions(false);
  StoreSettingsFromPanel();
  SaveSettings();
  m_preview.m_printMode = None;
  free(m_devMode);
  m_devMode = nullptr;
  m_templates.Free();
  if (m_panelBrush) DeleteObject(m_panelBrush);
  m_panelBrush = nullptr;
  if (m_panelFont) DeleteObject(m_panelFont);
  if (m_headerFont) DeleteObject(m_headerFont);
  m_panelBrush = nullptr;
  m_panelFont = m_headerFont = nullptr;
  return 0;
}

// Null when no printer is named, so callers must accept a missing DC. A null m_devMode makes
// CreateDCW use the driver's default settings.
HDC CPrintViewCtrl::CreatePrinterDC() {
  if (m_printerName.empty()) return nullptr;
  return CreateDCW(nullptr, m_printerName.c_str(), nullptr, m_devMode);
}

// The first call has no buffer and fails on purpose, leaving the needed length with its
// terminator; 0 means there is no default printer. For a printer called "Lab" the length is 4, the
// string is made 5 long, and the resize cuts it back to 3 so that no null characters stay in the
// name.
std::wstring CPrintViewCtrl::GetDefaultPrinterName() {
  DWORD length = 0;
  GetDefaultPrinterW(nullptr, &length);
  if (length == 0) return L"";
  std::wstring name(length + 1, L'\0');
  if (!GetDefaultPrinterW(name.data(), &length)) return L"";
  name.resize(wcslen(name.c_str()));
  return name;
}

// --- Modes and panels -----------------------------------------------------------

HWND CPrintViewCtrl::MakeControl(const wchar_t* cls, int id, DWORD style) {
  HWND control = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, m_hWnd,
                                 reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
  ::SendMessageW(control, WM_SETFONT, WPARAM(m_panelFont), FALSE);
  return control;
}

// Asking for the current mode does nothing, so a click on the active tab keeps the fields as they
// are. Otherwise the order matters: cancel the crop, store the old fields, destroy them, set the
// new mode, build its fields, then lay out and let the fields follow the layout.
void CPrintViewCtrl::SwitchPrintMode(PrintMode mode) {
  if (m_preview.m_printMode == mode) return;
  SendMessageW(WM_COMMAND, PrintId::kCropCancel, 0);
  // Creating and filling edit fields sends EN_CHANGE, and OnPanelCommand would otherwise compute a
  // layout from a half-built panel.
  m_controlsReady = false;
  if (m_templateList.m_hWnd) {
    m_templateList.RemoveAllItems();
    ::ShowWindow(m_templateList.m_hWnd, SW_HIDE);
  }
  // Hidden for the change; RecalcLayout shows it again in the Smart and ContactSheet modes if it
  // is a child of this window.
  if (m_browserItemsView && m_browserItemsView->m_hWnd) ::ShowWindow(m_browserItemsView->m_hWnd, SW_HIDE);
  // Must come before DestroyPanel, after which there are no fields left to read.
  StoreSettingsFromPanel();
  if (m_preview.m_printMode == Smart) ShowCopiesCaptions(false);
  DestroyPanel();
  m_preview.SetPrintMode(mode);
  // State 0 marks the tab of the new mode and 1 the other two. With ContactSheet chosen, only the
  // tab whose index equals that value gets 0.
  for (int i = 0; i < 3; i++) m_modeTabs[i].SetState(i == int(mode) ? 0 : 1);
  CreatePanel(mode);
  if (mode == Template) {
    m_printRange = m_fromPage = m_toPage = 0;
    // Rotate left, rotate right and crop start in state 3, the one OnPreviewChanged gives them
    // when the selected slot has no picture.
    for (int i = 2; i <= 4; i++) m_commandButtons[i].SetState(3);
    // The first pass sizes the template list before it is filled, and the second settles the
    // layout once the templates are loaded and the list may be showing.
    RecalcLayout();
    LoadTemplates();
    if (m_templateList.m_hWnd && !m_multiPageImage) ::ShowWindow(m_templateList.m_hWnd, SW_SHOW);
    RecalcLayout();
  } else {
    // Matches the "all pages" radio button, which CreatePanel has just checked. The sizes and
    // spacings then go from the new fields to the preview in twips, with negative spacing raised
    // to 0.
    m_printRange = 0;
    m_preview.m_imageWidth = FieldTwips(m_widthEdit);
    m_preview.m_imageHeight = FieldTwips(m_heightEdit);
    m_preview.m_spacingHorz = std::max(FieldTwips(m_spacingHorzEdit), 0);
    m_preview.m_spacingVert = std::max(FieldTwips(m_spacingVertEdit), 0);
    if (mode == Smart) FillPrintSizeList();
    ReloadPrintItems();
    // Switched on after the items are reloaded; both ways out of Smart mode, another tab or
    // closing the window, switch it off again.
    if (mode == Smart) ShowCopiesCaptions(true);
    RecalcLayout();
  }
  m_controlsReady = true;
  UpdateControlsFromLayout();
}

// Builds the fields of one mode and expects DestroyPanel to have removed the previous ones. The
// margins are common to all modes, Template adds the slot line and crop view, and the other two
// add sizes, spacings and the page range. Everything starts at zero size for RecalcLayout to
// place.
void CPrintViewCtrl::CreatePanel(PrintMode mode) {
  const DWORD edit = WS_TABSTOP | ES_AUTOHSCROLL;
  RECT none = {};
  auto makeLength = [&](CDoubleEdit& field, int id, double minimum, double maximum) {
    field.Create(m_hWnd, none, nullptr, WS_CHILD | WS_VISIBLE | edit, WS_EX_CLIENTEDGE, id);
    field.SetFont(m_panelFont);
    field.SetRange(minimum, maximum);
    field.SetUnit(UnitSuffix(m_unit));
  };
  auto makeInteger = [&](CIntegerEdit& field, int id, int minimum, int maximum) {
    field.Create(m_hWnd, none, nullptr, WS_CHILD | WS_VISIBLE | edit, WS_EX_CLIENTEDGE, id);
    field.SetFont(m_panelFont);
    field.SetRange(minimum, maximum);
    field.SetValue(1, true);
  };
  bool templ = mode == Template;
  // In Template mode these four fields accept negative numbers and a far wider range; in the
  // others a margin lies between 0 and 1000 units.
  makeLength(m_marginLeftEdit, PrintId::kMarginLeft, templ ? -100000 : 0, templ ? 100000 : 1000);
  makeLength(m_marginTopEdit, PrintId::kMarginTop, templ ? -100000 : 0, templ ? 100000 : 1000);
  makeLength(m_marginRightEdit, PrintId::kMarginRight, templ ? -100000 : 0, templ ? 100000 : 1000);
  makeLength(m_marginBottomEdit, PrintId::kMarginBottom, templ ? -100000 : 0, templ ? 100000 : 1000);
  if (templ) {
    m_drawModeCombo = MakeControl(L"COMBOBOX", PrintId::kDrawMode, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
    MakeControl(L"STATIC", PrintId::kSlotInfo, SS_LEFT);
    SetDlgItemTextW(PrintId::kSlotInfo, theApp.GetLocalizedText(L"ID_PRINTING_MSG1").c_str());
    // The crop editor, hidden until a slot's picture is turned or cut: the
    // whole picture in view, its box free of the edges while it is moved.
    m_cropView.SetViewFlags(kViewMarqueeNoSnap, kViewMarqueeNoSnap);
    m_cropView.SetBackgroundColor(PanelColour(), false);
    m_cropView.Create(m_hWnd, none, WS_CHILD | WS_CLIPSIBLINGS, PrintId::kCropView);
    m_cropView.ZoomShrinkToFit();
  } else {
    bool smart = mode == Smart;
    makeLength(m_widthEdit, PrintId::kWidth, 0.01, 1000);
    makeLength(m_heightEdit, PrintId::kHeight, 0.01, 1000);
    makeLength(m_spacingHorzEdit, PrintId::kSpacingHorz, 0, 1000);
    makeLength(m_spacingVertEdit, PrintId::kSpacingVert, 0, 1000);
    // Settings hold thousandths of the number shown: 3500 appears as 3.5. Smart and ContactSheet
    // keep separate settings, so a size changed in one mode does not carry over to the other.
    m_widthEdit.SetValue((smart ? m_imageWidthSetting : m_contactImageWidthSetting) / 1000.0, true);
    m_heightEdit.SetValue((smart ? m_imageHeightSetting : m_contactImageHeightSetting) / 1000.0, true);
    m_spacingHorzEdit.SetValue((smart ? m_spaceHorzSetting : m_contactSpacingHorzSetting) / 1000.0, true);
    m_spacingVertEdit.SetValue((smart ? m_spaceVertSetting : m_contactSpacingVertSetting) / 1000.0, true);
    makeInteger(m_pageEdit, PrintId::kPage, 1, 1);
    // WS_GROUP on the first button starts the radio group, so that Windows clears one of the pair
    // when the other is clicked.
    MakeControl(L"BUTTON", PrintId::kAllPages, BS_AUTORADIOBUTTON | WS_GROUP);
    MakeControl(L"BUTTON", PrintId::kPageRange, BS_AUTORADIOBUTTON);
    SetChecked(PrintId::kAllPages, true);
    // At least 1, so that an empty page set cannot give the fields a range from 1 to 0.
    int pages = std::max(m_preview.GetPageCount(), 1);
    makeInteger(m_fromEdit, PrintId::kFrom, 1, pages);
    makeInteger(m_toEdit, PrintId::kTo, 1, pages);
    if (smart) {
      m_printSizeCombo = MakeControl(L"COMBOBOX", PrintId::kPrintSize, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
      m_drawModeCombo = MakeControl(L"COMBOBOX", PrintId::kDrawMode, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
      makeInteger(m_picturesPerPageEdit, PrintId::kPicturesPerPage, 1, 9999);
      MakeControl(L"BUTTON", PrintId::kReverse, BS_AUTOCHECKBOX);
      MakeControl(L"BUTTON", PrintId::kBestFit, BS_AUTOCHECKBOX);
      SetChecked(PrintId::kReverse, m_reverse);
      SetChecked(PrintId::kBestFit, m_preview.m_bestFit);
    } else {
      MakeControl(L"BUTTON", PrintId::kCaptions, BS_AUTOCHECKBOX);
      SetChecked(PrintId::kCaptions, m_preview.m_showCaptions);
    }
  }
  // Null in ContactSheet mode, which has no drawing mode list. List positions stand for the mode
  // values, as OnPreviewChanged selects by a slot's mode directly, so the order of the keys must
  // not change. The sixth entry, Custom, is offered only in Template mode and is its starting
  // choice.
  if (m_drawModeCombo) {
    static const wchar_t* const kModes[6] = {L"ID_PRINTING_CROPROTATE", L"ID_PRINTING_CENTERROTATE",
                                             L"ID_PRINTING_CROPTOFIT", L"ID_PRINTING_STRETCHTOFIT",
                                             L"ID_PRINTING_STRETCH", L"ID_PRINTING_CUSTOM"};
    for (int i = 0; i < (templ ? 6 : 5); i++) {
      ::SendMessageW(m_drawModeCombo, CB_ADDSTRING, 0, LPARAM(theApp.GetLocalizedText(kModes[i]).c_str()));
    }
    ::SendMessageW(m_drawModeCombo, CB_SETCURSEL, templ ? 5 : m_drawModeSetting, 0);
  }
}

// For a change of unit while a panel is up; fields created later get their suffix in CreatePanel.
void CPrintViewCtrl::SetFieldUnits() {
  for (CDoubleEdit* field : {&m_widthEdit, &m_heightEdit, &m_marginLeftEdit, &m_marginTopEdit, &m_marginRightEdit,
                             &m_marginBottomEdit, &m_spacingHorzEdit, &m_spacingVertEdit}) {
    field->SetUnit(UnitSuffix(m_unit));
  }
}

// Works for any mode: a field without a window or an id with no control is skipped, so no mode
// needs its own list. A control added to CreatePanel must also be added here, or it stays behind
// and its id is taken twice when the mode comes back.
void CPrintViewCtrl::DestroyPanel() {
  for (CDoubleEdit* field : {&m_widthEdit, &m_heightEdit, &m_marginLeftEdit, &m_marginTopEdit, &m_marginRightEdit,
                             &m_marginBottomEdit, &m_spacingHorzEdit, &m_spacingVertEdit}) {
    if (field->m_hWnd) field->DestroyWindow();
  }
  for (CIntegerEdit* field : {&m_picturesPerPageEdit, &m_pageEdit, &m_fromEdit, &m_toEdit}) {
    if (field->m_hWnd) field->DestroyWindow();
  }
  for (int id : {PrintId::kReverse, PrintId::kBestFit, PrintId::kCaptions, PrintId::kAllPages, PrintId::kPageRange,
                 PrintId::kSlotInfo, PrintId::kPrintSize, PrintId::kDrawMode}) {
    if (HWND control = GetDlgItem(id)) ::DestroyWindow(control);
  }
  // Other methods test these handles to learn whether the mode has such a list, so a stale one
  // would send messages to a destroyed window.
  m_printSizeCombo = m_drawModeCombo = nullptr;
  if (m_cropView.m_hWnd) {
    // The picture is taken out of the crop view while its window still exists.
    m_cropView.ClearDisplay(false);
    ::DestroyWindow(m_cropView.m_hWnd);
  }
}

// Called for a new list and able to refill one already in use. A new combo box has no selection
// and answers -1, so the stored m_printSize applies; a filled one keeps its choice. Positions are
// 0 for full page, 1 to 5 for the photo sizes and 6 for custom, whatever the unit: 4R is 3 in
// inches, cm and mm alike.
void CPrintViewCtrl::FillPrintSizeList() {
  if (!m_printSizeCombo) return;
  int selection = int(::SendMessageW(m_printSizeCombo, CB_GETCURSEL, 0, 0));
  if (selection < 0) selection = m_printSize;
  ::SendMessageW(m_printSizeCombo, CB_RESETCONTENT, 0, 0);
  // The photo sizes in the unit shown, keys named whole so that the
  // language file can be checked against them.
  static const wchar_t* const kSizeKeys[3][5] = {
      {L"ID_PRINTING_INCH_WALLET", L"ID_PRINTING_INCH_3R", L"ID_PRINTING_INCH_4R", L"ID_PRINTING_INCH_5R",
       L"ID_PRINTING_INCH_8R"},
      {L"ID_PRINTING_CM_WALLET", L"ID_PRINTING_CM_3R", L"ID_PRINTING_CM_4R", L"ID_PRINTING_CM_5R", L"ID_PRINTING_CM_8R"},
      {L"ID_PRINTING_MM_WALLET", L"ID_PRINTING_MM_3R", L"ID_PRINTING_MM_4R", L"ID_PRINTING_MM_5R", L"ID_PRINTING_MM_8R"}};
  const int unit = m_unit == kUnitCm ? 1 : m_unit == kUnitMm ? 2 : 0;
  ::SendMessageW(m_printSizeCombo, CB_ADDSTRING, 0, LPARAM(theApp.GetLocalizedText(L"ID_PRINTING_FULLPAGE").c_str()));
  for (const wchar_t* key : kSizeKeys[unit]) {
    ::SendMessageW(m_printSizeCombo, CB_ADDSTRING, 0, LPARAM(theApp.GetLocalizedText(key).c_str()));
  }
  ::SendMessageW(m_printSizeCombo, CB_ADDSTRING, 0, LPARAM(theApp.GetLocalizedText(L"ID_PRINTING_CUSTOM").c_str()));
  ::SendMessageW(m_printSizeCombo, CB_SETCURSEL, selection, 0);
}

// --- Print items and templates --------------------------------------------------

void CPrintViewCtrl::ReloadPrintItems() {
  // Images go first in every mode, since the lists they match by index are about to be read again
  // or rebuilt.
  m_preview.ReleaseImages();
  if (m_preview.m_printMode == Template) {
    wchar_t path[MAX_PATH];
    for (int i = 0; i < m_preview.m_printItems.GetCount(); i++) {
      path[0] = 0;
      m_preview.m_printItems.GetItemPath(path, MAX_PATH, i);
      // An empty slot still adds a null image, which keeps image i belonging to item i. With
      // pictures in slots 0 and 2 of three, the list becomes image, null, image.
      m_preview.m_images.Add(path[0] ? m_preview.LoadPreviewImage(path) : nullptr);
    }
    return;
  }
  // Outside Template mode the items are a copy of the browser view's first list. They end up empty
  // when there is no view or that list is not a CPrintItems.
  m_preview.m_printItems.RemoveAll();
  if (!m_browserItemsView) return;
  CLockedItemsList& lists = m_browserItemsView->Lists();
  auto* list = dynamic_cast<CPrintItems*>(lists.GetAt(0));
  if (list) {
    // The list stays locked for the whole copy, so the count and the indexes refer to the same
    // contents. The path is cleared for each item, so a call that writes nothing leaves an empty
    // path and not the previous item's.
    list->Lock();
    wchar_t path[MAX_PATH];
    for (int j = 0; j < list->GetCount(); j++) {
      path[0] = 0;
      list->GetItemPath(path, MAX_PATH, j);
      m_preview.m_printItems.AddFile(path, -1);
      // The copies list may be shorter than the item list; items past its end keep the count that
      // AddFile gave them.
      if (size_t(j) < list->copies.size()) m_preview.m_printItems.copies[size_t(j)] = list->copies[size_t(j)];
    }
    list->Unlock();
  }
}

// Fills three lists side by side: slot i, item i and image i belong together, and other code
// indexes all three by slot number. A template with four slots thus gives four slots, four empty
// paths and four null images. An index outside the list, such as -1 for no focus, leaves the page
// as it was.
void CPrintViewCtrl::ApplyTemplate(int index) {
  if (index < 0 || index >= m_templates.GetSize()) return;
  m_preview.Reset();
  const CPrintTemplate& slots = m_templates[index];
  for (int i = 0; i < slots.GetSize(); i++) {
    m_preview.m_slots.Add(slots[i]);
    m_preview.m_printItems.AddFile(L"", -1);
    m_preview.m_images.Add(nullptr);
  }
  m_preview.Refresh();
}

// Brings the panel in line with the slot now selected in the preview. With no slot, -1 clears the
// drawing mode list. The rotate and crop buttons get state 0 only for a slot that holds a picture,
// and state 3 otherwise.
void CPrintViewCtrl::OnPreviewChanged() {
  int slot = m_preview.m_selectedSlot;
  if (m_drawModeCombo) {
    ::SendMessageW(m_drawModeCombo, CB_SETCURSEL, slot < 0 ? WPARAM(-1) : WPARAM(m_preview.m_slots[slot].mode), 0);
  }
  UpdateSlotSizeLabel();
  int state = m_preview.SlotHasPicture(slot) ? 0 : 3;
  for (int i = 2; i <= 4; i++) m_commandButtons[i].SetState(state);
  UpdateLayoutFromControls();
}

void CPrintViewCtrl::UpdateSlotSizeLabel() {
  int slot = m_preview.m_selectedSlot;
  if (slot < 0 || slot >= m_preview.m_slots.GetSize()) {
    SetDlgItemTextW(PrintId::kSlotInfo, theApp.GetLocalizedText(L"ID_PRINTING_MSG1").c_str());
    return;
  }
  static const wchar_t* const kUnitKeys[3] = {L"ID_UNIT_INCH", L"ID_UNIT_CM", L"ID_UNIT_MM"};
  // Slots are measured in twips, so dividing by the twips in one unit gives the shown length: at
  // 1440 twips to the inch, a slot of 5760 by 8640 reads 4.0 X 6.0.
  double factor = TwipsPerUnit(m_unit);
  wchar_t text[128];
  _snwprintf(text, 128, L"%0.1f X %0.1f %s", m_preview.m_slots[slot].width / factor,
             m_preview.m_slots[slot].height / factor, theApp.GetLocalizedText(kUnitKeys[m_unit % 3]).c_str());
  // _snwprintf writes no terminator when the text fills the buffer, as a long translated unit name
  // could make it do.
  text[127] = 0;
  SetDlgItemTextW(PrintId::kSlotInfo, text);
}

// --- Messages -------------------------------------------------------------------

LRESULT CPrintViewCtrl::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  m_clientRect = {0, 0, LOWORD(lParam), HIWORD(lParam)};
  RecalcLayout();
  return 0;
}

// The tabs and buttons are drawn on the panel and have no windows, so each mouse message is
// offered to them by hand. The hot tab and button are noted beforehand so that UpdateTooltip can
// compare them with the state afterwards.
LRESULT CPrintViewCtrl::OnMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  MSG msg = {m_hWnd, message, wParam, lParam};
  if (m_tooltip && ::IsWindow(m_tooltip)) ::SendMessageW(m_tooltip, TTM_RELAYEVENT, 0, LPARAM(&msg));
  int hotTab = HotTab(), hotButton = HotButton();
  bool used = false;
  // The |= form calls each tab even after one has used the message, so a tab the pointer has left
  // also gets to see it. Buttons are asked only when no tab used it.
  for (auto& tab : m_modeTabs) used |= tab.OnMouseMessage(msg);
  if (!used) {
    for (auto& button : m_commandButtons) used |= button.OnMouseMessage(msg);
  }
  UpdateTooltip(hotTab, hotButton);
  handled = used;
  return 0;
}

// Check boxes, radio buttons and the slot line take the panel's colours. The brush stays owned by
// this class, since Windows does not delete what is returned here. Other controls fall through to
// default handling.
LRESULT CPrintViewCtrl::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
  switch (id) {
    case PrintId::kReverse: case PrintId::kBestFit: case PrintId::kAllPages: case PrintId::kPageRange:
    case PrintId::kCaptions: case PrintId::kSlotInfo: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, PanelTextColour());
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(m_panelBrush);
    }
    default:
      handled = FALSE;
      return 0;
  }
}

// Sorts notifications by sender. The template list applies the newly focused template, the preview
// reports a changed slot, and tabs and buttons report as this window itself. For those last two
// the code decides: id 2 with -100 is the third tab, while id 2 with NM_CLICK is the rotate left
// button.
LRESULT CPrintViewCtrl::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header->hwndFrom == m_templateList.m_hWnd && header->idFrom == UINT_PTR(PrintId::kTemplateList)) {
    if (header->code == IVN_FOCUSCHANGED && m_preview.m_printMode == Template) {
      ApplyTemplate(reinterpret_cast<NMITEMSVIEW*>(lParam)->item);
    }
    return 0;
  }
  if (header->hwndFrom == m_preview.m_hWnd && header->code == UINT(CPrintPreviewCtrl::kChangeCode)) {
    OnPreviewChanged();
    return 0;
  }
  if (header->hwndFrom == m_hWnd && header->code == UINT(-100) && header->idFrom < 3) {
    SwitchPrintMode(PrintMode(header->idFrom));
    return 0;
  }
  if (header->hwndFrom == m_hWnd && header->code == UINT(NM_CLICK) && header->idFrom < 7) {
    UINT command = kButtonCommands[header->idFrom];
    // Sent and not posted, so the command has finished before the drawing mode list is set to
    // Custom for a rotate or crop.
    SendMessageW(WM_COMMAND, command, 0);
    if (header->idFrom >= 2 && header->idFrom <= 4 && m_drawModeCombo) {
      ::SendMessageW(m_drawModeCombo, CB_SETCURSEL, Custom, 0);
    }
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CPrintViewCtrl::OnPanelCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  int id = LOWORD(wParam), code = HIWORD(wParam);
  // Lets through clicks (0), a list selection (1) and edited text. Focus changes and other
  // notifications are left to default handling, so tabbing through the fields does not recompute
  // the layout.
  if (code != 0 && code != 1 && code != EN_CHANGE && code != CBN_SELCHANGE) {
    handled = FALSE;
    return 0;
  }
  switch (id) {
    case PrintId::kCopies:
      // Copies and page numbers are only noted, as neither changes how pictures are arranged on
      // the page.
      m_copies = m_copiesEdit.m_hWnd ? int(m_copiesEdit.GetValue()) : 0;
      break;
    case PrintId::kAllPages:
    case PrintId::kPageRange:
      m_printRange = IsChecked(PrintId::kPageRange) ? 1 : 0;
      UpdateLayoutFromControls();
      break;
    case PrintId::kFrom:
    case PrintId::kTo:
      m_fromPage = int(m_fromEdit.GetValue());
      m_toPage = int(m_toEdit.GetValue());
      break;
    case PrintId::kRotateCw:
    case PrintId::kRotateCcw:
    case PrintId::kCrop:
    case PrintId::kPreferences:
      break;
    default:
      // The remaining fields shape the page. During a mode change the flag is off and their first
      // EN_CHANGE messages are ignored.
      if (m_controlsReady) UpdateLayoutFromControls();
      break;
  }
  return 0;
}

// --- Layout and painting --------------------------------------------------------

void CPrintViewCtrl::RecalcLayout() {
  if (!m_hWnd) return;
  const int r = m_rowHeight;
  int width = m_clientRect.right;
  // A third of the width within limits: a panel 450 wide gives tabs of 150, one of 900 stops at
  // 200, and one of 200 keeps 80 even though the last tab then runs past the edge.
  int tabWidth = std::clamp(width / 3, 80, 200);
  for (int i = 0; i < 3; i++) {
    int height = m_modeTabs[i].rect.bottom - m_modeTabs[i].rect.top;
    m_modeTabs[i].rect = {i * tabWidth, 0, (i + 1) * tabWidth, height > 0 ? height : 22};
  }
  m_layoutTop = m_headerHeight + 25;
  // OK and Cancel belong to the crop editor, which places them.
  for (int i = 2; i <= 4; i++) m_commandButtons[i].rect = {};
  auto place = [&](HWND control, int left, int right, int rows = 1) {
    if (control) ::SetWindowPos(control, nullptr, left, m_layoutTop - 2, right - left, r * rows + 4, SWP_NOZORDER);
  };
  auto next = [&](int gap) { m_layoutTop += r + gap; };
  PrintMode mode = m_preview.m_printMode;
  auto pageRows = [&]() {
    place(m_spacingHorzEdit.m_hWnd, 75, 125);
    place(m_spacingVertEdit.m_hWnd, 190, 240);
    next(25);
    place(m_marginTopEdit.m_hWnd, 75, 125);
    place(m_marginBottomEdit.m_hWnd, 190, 240);
    next(6);
    place(m_marginLeftEdit.m_hWnd, 75, 125);
    place(m_marginRightEdit.m_hWnd, 190, 240);
    next(25);
    place(GetDlgItem(PrintId::kAllPages), 75, 135);
    next(2);
    place(GetDlgItem(PrintId::kPageRange), 75, 145);
    place(m_fromEdit.m_hWnd, 145, 170);
    place(m_toEdit.m_hWnd, 190, 220);
    next(6);
  };
  if (mode == Smart) {
    // For a combo box the height includes the dropped list, hence 11 rows for a control that looks
    // one row high.
    place(m_printSizeCombo, 75, 255, 11);
    next(6);
    place(m_widthEdit.m_hWnd, 75, 125);
    place(m_heightEdit.m_hWnd, 190, 240);
    next(6);
    place(GetDlgItem(PrintId::kReverse), 75, 90);
    next(6);
    place(m_picturesPerPageEdit.m_hWnd, 75, 105);
    place(GetDlgItem(PrintId::kBestFit), 135, 150);
    next(6);
    place(m_drawModeCombo, 75, 255, 11);
    next(25);
    pageRows();
  } else if (mode == ContactSheet) {
    place(m_widthEdit.m_hWnd, 75, 125);
    place(m_heightEdit.m_hWnd, 190, 240);
    next(6);
    place(GetDlgItem(PrintId::kCaptions), 75, 90);
    next(25);
    pageRows();
  } else if (mode == Template) {
    place(m_drawModeCombo, 75, 255, 11);
    m_layoutTop += r + 6;
    int x = 75;
    // Crop comes first, then rotate left and rotate right. The skin's picture gives the size, with
    // 24 pixels as the least, so a skin without pictures still leaves something to click.
    for (int i : {4, 2, 3}) {
      int w = m_commandButtons[i].stateRects[0].right - m_commandButtons[i].stateRects[0].left;
      int h = m_commandButtons[i].GetHeight();
      m_commandButtons[i].rect = {x, m_layoutTop, x + std::max(w, 24), m_layoutTop + std::max(h, 24)};
      x = m_commandButtons[i].rect.right + 3;
    }
    m_layoutTop += std::max(m_commandButtons[4].GetHeight(), 24) + 6;
    place(GetDlgItem(PrintId::kSlotInfo), 75, 225);
    next(25);
    place(m_marginTopEdit.m_hWnd, 75, 125);
    place(m_marginBottomEdit.m_hWnd, 190, 240);
    next(6);
    place(m_marginLeftEdit.m_hWnd, 75, 125);
    place(m_marginRightEdit.m_hWnd, 190, 240);
    next(25);
  }
  place(m_copiesEdit.m_hWnd, 75, 105);
  m_layoutTop += r;
  // Grows only, so moving from a tall panel to a short one keeps the lists and the preview from
  // jumping in height.
  m_panelBottom = std::max(m_panelBottom, m_layoutTop + 5);
  m_layoutTop += r;
  int x = 75;
  for (int i : {0, 1}) {
    int w = m_commandButtons[i].stateRects[0].right - m_commandButtons[i].stateRects[0].left;
    int h = m_commandButtons[i].GetHeight();
    m_commandButtons[i].rect = {x, m_layoutTop, x + std::max(w, 60), m_layoutTop + std::max(h, 22)};
    x = m_commandButtons[i].rect.right + 5;
  }
  m_layoutTop += m_commandButtons[0].rect.bottom - m_commandButtons[0].rect.top;

  // The limits are set before the page size is worked out, and the lists are placed after it
  // because they start where the preview ends. A panel bottom of 380 allows a page 355 high; from
  // 425 on it stays at 400.
  m_preview.m_maxPreviewWidth = 400;
  m_preview.m_maxPreviewHeight = std::clamp(m_panelBottom - 25, 200, 400);
  m_preview.UpdatePageSize(nullptr);
  m_preview.Refresh();
  if (mode == Smart || mode == ContactSheet) {
    if (m_pageEdit.m_hWnd) {
      ::SetWindowPos(m_pageEdit.m_hWnd, nullptr, 325, 30 + m_preview.m_previewHeight + 40 - 2, 30, r + 4,
                     SWP_NOZORDER);
    }
    // The view can have another parent, and then it is left where it is. Otherwise it fills what
    // remains right of the page: with a preview 283 wide it starts at 577, and a panel 1000 wide
    // leaves it 415. A narrow panel gives 0 and not a negative width.
    if (m_browserItemsView && m_browserItemsView->m_hWnd &&
        ::GetParent(m_browserItemsView->m_hWnd) == m_hWnd) {
      int left = 290 + m_preview.m_previewWidth + 4;
      ::SetWindowPos(m_browserItemsView->m_hWnd, nullptr, left, 30, std::max(width - 8 - left, 0),
                     m_panelBottom + 5 - 30, SWP_NOZORDER | SWP_SHOWWINDOW);
    }
  } else {
    if (m_browserItemsView && m_browserItemsView->m_hWnd) ::ShowWindow(m_browserItemsView->m_hWnd, SW_HIDE);
    if (m_templateList.m_hWnd) {
      int left = 290 + m_preview.m_previewWidth + 4;
      ::SetWindowPos(m_templateList.m_hWnd, nullptr, left, 30, std::max(width - 8 - left, 0), m_panelBottom + 5 - 30,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  // No erase is asked for, since OnPaint covers the whole client area itself.
  InvalidateRect(nullptr, FALSE);
}

// Draws into a bitmap and copies it over in one go, which avoids flicker. WM_PRINTCLIENT brings
// its own DC in wParam, so BeginPaint and EndPaint must be left out for it.
LRESULT CPrintViewCtrl::OnPaint(UINT message, WPARAM wParam, LPARAM, BOOL&) {
  PAINTSTRUCT paint = {};
  HDC target = message == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wParam) : BeginPaint(&paint);
  RECT client;
  GetClientRect(&client);
  HDC memory = CreateCompatibleDC(target);
  // At least 1 by 1, so an empty client area still gets a usable bitmap.
  HBITMAP bitmap = CreateCompatibleBitmap(target, std::max<int>(client.right, 1), std::max<int>(client.bottom, 1));
  HGDIOBJ old = SelectObject(memory, bitmap);
  FillRect(memory, &client, m_panelBrush ? m_panelBrush : GetSysColorBrush(COLOR_BTNFACE));
  DrawPanels(memory);
  BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected in a DC, so the old one goes back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  if (message != WM_PRINTCLIENT) EndPaint(&paint);
  return 0;
}

// Gives the rectangle in this window's coordinates. On false the rectangle is left unset and must
// not be used.
bool CPrintViewCtrl::VisibleControlRect(int id, RECT* rect) {
  HWND control = GetDlgItem(id);
  if (!control || !::IsWindowVisible(control)) return false;
  ::GetWindowRect(control, rect);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
  return true;
}

// Beside the page and above the lists: the page total after the page field,
// the drag hint and the item count over the print list, the template
// caption over the template list.
void CPrintViewCtrl::DrawListCaptions(HDC dc) {
  RECT field;
  if (VisibleControlRect(PrintId::kPage, &field)) {
    RECT of = {field.right + 10, field.top, field.right + 130, field.bottom};
    std::wstring total = LocalizedFormat(L"ID_PRINTING_OF", {std::to_wstring(m_preview.GetPageCount())});
    DrawTextW(dc, total.c_str(), -1, &of, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  }
  HWND list = nullptr;
  if (m_browserItemsView && m_browserItemsView->m_hWnd && ::IsWindowVisible(m_browserItemsView->m_hWnd) &&
      ::GetParent(m_browserItemsView->m_hWnd) == m_hWnd) {
    list = m_browserItemsView->m_hWnd;
  } else if (m_templateList.m_hWnd && ::IsWindowVisible(m_templateList.m_hWnd)) {
    list = m_templateList.m_hWnd;
  }
  if (!list) return;
  RECT box;
  ::GetWindowRect(list, &box);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&box), 2);
  RECT above = {box.left, box.top - m_rowHeight - 4, box.right, box.top - 2};
  // Returns before the item count, which reads m_browserItemsView; that may be null when the
  // template list is showing.
  if (list == m_templateList.m_hWnd) {
    DrawTextW(dc, theApp.GetLocalizedText(L"ID_PRINTING_SELECT_TEMPLATE").c_str(), -1, &above,
              DT_SINGLELINE | DT_BOTTOM | DT_LEFT | DT_END_ELLIPSIS);
    return;
  }
  std::wstring count =
      LocalizedFormat(L"ID_THUMBNAIL_NUM_ITEMS", {std::to_wstring(m_browserItemsView->GetItemCount())});
  DrawTextW(dc, count.c_str(), -1, &above, DT_SINGLELINE | DT_BOTTOM | DT_RIGHT);
  SIZE counted = {};
  GetTextExtentPoint32W(dc, count.c_str(), int(count.size()), &counted);
  // The hint gets only what the count leaves: for a list ending at 900 and a count 80 wide it
  // stops at 810 and is cut with an ellipsis if longer.
  above.right -= counted.cx + 10;
  DrawTextW(dc, theApp.GetLocalizedText(L"ID_PRINTING_DRAGNDROP_ARRANGE").c_str(), -1, &above,
            DT_SINGLELINE | DT_BOTTOM | DT_LEFT | DT_END_ELLIPSIS);
}

// Labels are painted text and not controls. Each is placed from its field's current rectangle and
// skipped when the field is missing or hidden, so one table serves all three modes.
void CPrintViewCtrl::DrawPanels(HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, m_headerFont);
  SetTextColor(dc, PanelHeadingColour());
  RECT heading = {10, 25, 270, m_headerHeight + 25};
  DrawTextW(dc, theApp.GetLocalizedText(L"ID_PRINTING_PHOTO").c_str(), -1, &heading, DT_SINGLELINE);
  // The group headings, each on the row above its group's first field.
  static const struct {
    int id;
    const wchar_t* key;
  } kHeadings[] = {{PrintId::kSpacingHorz, L"ID_PRINTING_SPACING"},
                   {PrintId::kMarginTop, L"ID_PRINTING_MARGIN"},
                   {PrintId::kAllPages, L"ID_PRINTING_PRINTRANGE"}};
  for (const auto& group : kHeadings) {
    RECT field;
    if (!VisibleControlRect(group.id, &field)) continue;
    // Uses the gap that RecalcLayout leaves above each group with next(25), or next(2) and next(6)
    // within one.
    RECT text = {10, field.top - m_headerHeight, 270, field.top - 2};
    DrawTextW(dc, theApp.GetLocalizedText(group.key).c_str(), -1, &text, DT_SINGLELINE | DT_BOTTOM);
  }
  SelectObject(dc, m_panelFont);
  SetTextColor(dc, PanelTextColour());
  DrawListCaptions(dc);
  // Labels left of the fields they name.
  struct Label {
    int id;
    const wchar_t* key;
    bool beside;  // right of a check box or radio button
  };
  static const Label kLabels[] = {
      {PrintId::kPrintSize, L"ID_PRINTING_PRINTSIZE", false}, {PrintId::kWidth, L"ID_PRINTING_WIDTH", false},
      {PrintId::kHeight, L"ID_PRINTING_HEIGHT", false},       {PrintId::kReverse, L"ID_PRINTING_REVERSE", true},
      {PrintId::kPicturesPerPage, L"ID_PRINTING_PICPERPAGE", false},
      {PrintId::kBestFit, L"ID_PRINTING_ARRANGEBESTFIT", true}, {PrintId::kDrawMode, L"ID_PRINTING_MODE", false},
      {PrintId::kCaptions, L"ID_PRINTING_FILENAME", true},    {PrintId::kSpacingHorz, L"ID_PRINTING_HORIZONTAL", false},
      {PrintId::kSpacingVert, L"ID_PRINTING_VERTICAL", false}, {PrintId::kMarginTop, L"ID_PRINTING_TOP", false},
      {PrintId::kMarginBottom, L"ID_PRINTING_BOTTOM", false}, {PrintId::kMarginLeft, L"ID_PRINTING_LEFT", false},
      {PrintId::kMarginRight, L"ID_PRINTING_RIGHT", false},   {PrintId::kAllPages, L"ID_PRINTING_ALL", true},
      {PrintId::kPageRange, L"ID_PRINTING_PAGEFROM", true},   {PrintId::kTo, L"ID_PRINTING_TO", false},
      {PrintId::kCopies, L"ID_PRINTING_COPIES", false},       {PrintId::kSlotInfo, L"ID_PRINTING_DIMENSIONS", false},
      {PrintId::kPage, L"ID_PRINTING_GOTO", false},
  };
  for (const Label& label : kLabels) {
    HWND control = GetDlgItem(label.id);
    if (!control || !::IsWindowVisible(control)) continue;
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    // A field starting at 75 has its label from 10 to 70, set to the right; a check box ending at
    // 90 has it from 94 to 194. The left-hand label is one row high whatever the height of the
    // control.
    RECT text = label.beside ? RECT{r.right + 4, r.top, r.right + 104, r.bottom}
                             : RECT{r.left - 65, r.top, r.left - 5, r.top + m_rowHeight + 4};
    DrawTextW(dc, theApp.GetLocalizedText(label.key).c_str(), -1, &text,
              DT_SINGLELINE | DT_VCENTER | (label.beside ? DT_LEFT : DT_RIGHT));
  }
  SelectObject(dc, old);
  // The page as a picture on the panel.
  if (m_preview.m_hWnd && ::IsWindowVisible(m_preview.m_hWnd)) {
    // The same corner, 280 and 30, at which OnCreate puts the preview window; the two must move
    // together.
    RECT page = {280, 30, 280 + m_preview.m_previewWidth, 30 + m_preview.m_previewHeight};
    theApp.DrawImageFrame(dc, page, 0);
  }
  for (auto& tab : m_modeTabs) tab.Draw(dc);
  for (auto& button : m_commandButtons) {
    // Skips buttons without a place, such as rotate and crop outside Template mode.
    if (button.rect.right > button.rect.left) button.Draw(dc);
  }
}
