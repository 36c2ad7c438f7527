// The option panels' values to and from the layout, the twelve settings and
// the print command.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/application.h"
#include "app/resources/settings.h"
#include "platform/seams/seams.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/print/print_preferences_dialog.h"
#include "ui/print/print_progress_dialog.h"
#include "ui/print/print_view.h"

namespace {

// The settings in the order they are read; lengths are the field's value
// times 1000 in the unit of "PrintMeasurementUnit".
struct Setting {
  const wchar_t* name;
  int CPrintViewCtrl::*member;
  int fallback;
};
// A fallback of 1000 is one whole unit and 100 a tenth of one, whichever unit is set. The
// background colour is the twelfth setting and is handled apart, because it lives in the preview.
// SaveSettings names its values one by one, so a new entry here must be added there too.
const Setting kSettings[] = {
    {L"PrintImageWidth", &CPrintViewCtrl::m_imageWidthSetting, 1000},
    {L"PrintImageHeight", &CPrintViewCtrl::m_imageHeightSetting, 1000},
    {L"PrintContactSheetImageWidth", &CPrintViewCtrl::m_contactImageWidthSetting, 1000},
    {L"PrintContactSheetImageHeight", &CPrintViewCtrl::m_contactImageHeightSetting, 1000},
    {L"PrintContactSheetSpacingHorz", &CPrintViewCtrl::m_contactSpacingHorzSetting, 100},
    {L"PrintContactSheetSpacingVert", &CPrintViewCtrl::m_contactSpacingVertSetting, 100},
    {L"PrintSpaceHorz", &CPrintViewCtrl::m_spaceHorzSetting, 100},
    {L"PrintSpaceVert", &CPrintViewCtrl::m_spaceVertSetting, 100},
    {L"PrintMeasurementUnit", &CPrintViewCtrl::m_unit, 0},
    {L"PrintDrawMode", &CPrintViewCtrl::m_drawModeSetting, 0},
    {L"PrintPrintSize", &CPrintViewCtrl::m_printSize, 0},
};

// In twips, 1440 to the inch, so 576 is 0.4 inch. It is added to the vertical spacing when the
// fields are read and must be taken off again when they are shown.
constexpr int kCaptionAllowance = 576;  // the caption line under contact-sheet thumbnails

// Creates the key if it does not exist yet, so null means that it could not be opened or made. The
// caller closes the key.
HKEY OpenSettingsKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// A value of another type or length counts as missing. The output may have been written to even
// then, so callers must go by the result and not by the value.
bool ReadDword(HKEY key, const wchar_t* name, DWORD* value) {
  DWORD type = 0, size = sizeof(*value);
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(*value);
}

void WriteDword(HKEY key, const wchar_t* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// A field's value times 1000, truncated, within 32 bits.
int Thousandths(const CDoubleEdit& field) {
  // For example, 1.2345 gives 1234.5 and is cut to 1234. NaN is caught first because clamping
  // would let it through, and the clamp comes before the cast because converting a double outside
  // the range of int is undefined.
  double value = std::trunc(field.GetValue() * 1000.0);
  if (std::isnan(value)) return 0;
  return int(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

void CPrintViewCtrl::LoadSettings() {
  HKEY key = OpenSettingsKey();
  // Without the key the members keep the values they already had; the fallbacks apply only to
  // single values that are missing.
  if (!key) return;
  DWORD value = 0;
  m_preview.m_backgroundColor = ReadDword(key, L"PrintBackgroundColor", &value) ? COLORREF(value) : 0xFFFFFF;
  for (const Setting& s : kSettings) {
    this->*s.member = ReadDword(key, s.name, &value) ? int(value) : s.fallback;
  }
  RegCloseKey(key);
  // Values the lists and tables have no entry for are taken as the defaults.
  if (m_unit < 0 || m_unit > 2) m_unit = 0;
  if (m_drawModeSetting < 0 || m_drawModeSetting > 4) m_drawModeSetting = 0;
  // UpdateLayoutFromControls can leave -1 here when the list has no choice. It is stored as a
  // DWORD, comes back as -1 and becomes 0 at this point.
  if (m_printSize < 0 || m_printSize > 6) m_printSize = 0;
}

// Reads the edit fields themselves, so the panel of the current mode must still exist. The photo
// sizes and the contact sheet keep separate sets of values; the template mode has no sizes to
// store.
void CPrintViewCtrl::StoreSettingsFromPanel() {
  switch (m_preview.m_printMode) {
    case Smart:
      m_imageWidthSetting = Thousandths(m_widthEdit);
      m_imageHeightSetting = Thousandths(m_heightEdit);
      m_spaceHorzSetting = Thousandths(m_spacingHorzEdit);
      m_spaceVertSetting = Thousandths(m_spacingVertEdit);
      break;
    case ContactSheet:
      m_contactImageWidthSetting = Thousandths(m_widthEdit);
      m_contactImageHeightSetting = Thousandths(m_heightEdit);
      m_contactSpacingHorzSetting = Thousandths(m_spacingHorzEdit);
      m_contactSpacingVertSetting = Thousandths(m_spacingVertEdit);
      break;
    default:
      break;
  }
}

void CPrintViewCtrl::SaveSettings() {
  HKEY key = OpenSettingsKey();
  if (!key) return;
  WriteDword(key, L"PrintBackgroundColor", m_preview.m_backgroundColor);
  WriteDword(key, L"PrintImageWidth", DWORD(m_imageWidthSetting));
  WriteDword(key, L"PrintImageHeight", DWORD(m_imageHeightSetting));
  // Negative spacing is stored as zero, which matches the layout, where it counts as zero as well.
  WriteDword(key, L"PrintSpaceHorz", DWORD(std::max(m_spaceHorzSetting, 0)));
  WriteDword(key, L"PrintSpaceVert", DWORD(std::max(m_spaceVertSetting, 0)));
  WriteDword(key, L"PrintMeasurementUnit", DWORD(m_unit));
  WriteDword(key, L"PrintContactSheetImageWidth", DWORD(m_contactImageWidthSetting));
  WriteDword(key, L"PrintContactSheetImageHeight", DWORD(m_contactImageHeightSetting));
  WriteDword(key, L"PrintContactSheetSpacingHorz", DWORD(m_contactSpacingHorzSetting));
  WriteDword(key, L"PrintContactSheetSpacingVert", DWORD(m_contactSpacingVertSetting));
  WriteDword(key, L"PrintDrawMode", DWORD(m_drawModeSetting));
  WriteDword(key, L"PrintPrintSize", DWORD(m_printSize));
  RegCloseKey(key);
}

// --- Fields ---------------------------------------------------------------------

int CPrintViewCtrl::FieldTwips(const CDoubleEdit& edit) const { return TwipsFromUnits(edit.GetValue(), m_unit); }

// The reverse of FieldTwips: at 1440 twips to the unit, 2880 twips are shown as 2.
void CPrintViewCtrl::ShowTwips(CDoubleEdit& edit, int twips) { edit.SetValue(twips / TwipsPerUnit(m_unit), true); }

// A control the current panel does not have reads as unchecked, and SetChecked passes over it in
// the same way.
bool CPrintViewCtrl::IsChecked(int id) const {
  HWND control = ::GetDlgItem(m_hWnd, id);
  return control && ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CPrintViewCtrl::SetChecked(int id, bool checked) {
  if (HWND control = ::GetDlgItem(m_hWnd, id)) {
    ::SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// Gives -1 both when there is no combo box and when nothing is selected, since CB_ERR is -1 too.
// Callers must check before using the result as an index.
int CPrintViewCtrl::ComboSelection(HWND combo) const {
  return combo ? int(::SendMessageW(combo, CB_GETCURSEL, 0, 0)) : -1;
}

void CPrintViewCtrl::Information(const std::wstring& text) {
  qm::seams::ShowMessageBox(m_hWnd, text.c_str(), ApplicationName().c_str(), MB_OK | MB_ICONINFORMATION);
}

// --- Panels to layout and back --------------------------------------------------

void CPrintViewCtrl::UpdateLayoutFromControls() {
  // The flag stays down while this method itself writes into the fields, which marks those changes
  // as not coming from the user. It goes up again once the layout is complete.
  m_controlsReady = false;
  CPrintPreviewCtrl& p = m_preview;
  auto readMargins = [&]() {
    p.m_marginLeft = FieldTwips(m_marginLeftEdit);
    p.m_marginTop = FieldTwips(m_marginTopEdit);
    p.m_marginRight = FieldTwips(m_marginRightEdit);
    p.m_marginBottom = FieldTwips(m_marginBottomEdit);
  };
  auto updatePages = [&](bool resetRange) {
    p.RecalcSlots();
    // An empty print list still counts as one page here, so the fields never get a range of 1 to
    // 0.
    int pages = std::max(p.GetPageCount(), 1);
    m_pageEdit.SetRange(1, pages);
    m_fromEdit.SetRange(1, pages);
    m_toEdit.SetRange(1, pages);
    // The photo-size mode resets the print range to all pages on each update, because its page
    // count changes with the size and number of pictures. The contact sheet keeps what the user
    // typed.
    if (resetRange) {
      m_pageEdit.SetValue(p.m_currentPage, true);
      m_fromEdit.SetValue(1, true);
      m_toEdit.SetValue(std::max(p.GetPageCount(), 1), true);
    }
    if (p.m_currentPage > pages) {
      p.m_currentPage = pages;
      m_pageEdit.SetValue(pages, true);
    }
  };
  if (p.m_printMode == Smart) {
    p.m_picturesPerPage = int(m_picturesPerPageEdit.GetValue());
    p.m_currentPage = m_pageEdit.m_hWnd ? int(m_pageEdit.GetValue()) : 0;
    m_drawModeSetting = std::max(ComboSelection(m_drawModeCombo), 0);
    p.m_drawMode = m_drawModeSetting;
    m_printSize = ComboSelection(m_printSizeCombo);
    m_reverse = IsChecked(PrintId::kReverse);
    p.m_bestFit = IsChecked(PrintId::kBestFit);
    int w = 0, h = 0;
    // The entry after the last row of the table is the custom size, so only a smaller index may be
    // used to look up the table.
    if (m_printSize == kPrintSizeCount || m_printSize < 0) {  // the custom size, or no choice
      w = FieldTwips(m_widthEdit);
      h = FieldTwips(m_heightEdit);
    } else {
      w = PrintSizeTable[m_unit][m_printSize][0];
      h = PrintSizeTable[m_unit][m_printSize][1];
    }
    // A 5760 by 8640 twip picture becomes 8640 by 5760. With best fit on there is no swap here,
    // because LayoutBestFit chooses the orientation itself.
    if (!p.m_bestFit && m_reverse) std::swap(w, h);
    p.m_imageWidth = w;
    p.m_imageHeight = h;
    readMargins();
    p.m_spacingHorz = std::max(FieldTwips(m_spacingHorzEdit), 0);
    p.m_spacingVert = std::max(FieldTwips(m_spacingVertEdit), 0);
    // Size entry 0 puts exactly one picture on a page, so the field is held at 1, and the best fit
    // below is skipped for it.
    m_picturesPerPageEdit.SetRange(1, m_printSize != 0 ? 9999 : 1);
    if (p.m_bestFit && m_printSize != 0) {
      bool reversed = false;
      // Here the layout decides and the panel follows: the number of pictures and the orientation
      // found are written back to the controls, replacing what was read from them above.
      p.m_picturesPerPage = p.LayoutBestFit(true, &reversed);
      m_reverse = reversed;
      SetChecked(PrintId::kReverse, m_reverse);
      m_picturesPerPageEdit.SetValue(p.m_picturesPerPage, true);
    }
    updatePages(true);
  } else if (p.m_printMode == ContactSheet) {
    p.m_showCaptions = IsChecked(PrintId::kCaptions);
    p.m_currentPage = int(m_pageEdit.GetValue());
    p.m_imageWidth = FieldTwips(m_widthEdit);
    p.m_imageHeight = FieldTwips(m_heightEdit);
    readMargins();
    p.m_spacingHorz = std::max(FieldTwips(m_spacingHorzEdit), 0);
    p.m_spacingVert = std::max(FieldTwips(m_spacingVertEdit), 0);
    // A spacing of 144 twips becomes 720 with captions on. UpdateControlsFromLayout takes the 576
    // off again, so the field goes on showing 144.
    if (p.m_showCaptions) p.m_spacingVert += kCaptionAllowance;
    updatePages(false);
  } else if (p.m_printMode == Template) {
    readMargins();
    int slot = p.m_selectedSlot;
    // In this mode the draw mode belongs to the selected slot alone, so with no slot selected the
    // choice changes nothing.
    if (slot >= 0 && slot < p.m_slots.GetSize()) p.m_slots[slot].mode = ComboSelection(m_drawModeCombo);
  }
  m_controlsReady = true;
  InvalidateRect(nullptr, FALSE);
  UpdateWindow();
  p.Refresh();
}

// Writes the layout into the fields and then runs UpdateLayoutFromControls, which reads them all
// back. Any field left unwritten here would therefore overwrite the layout with its old content.
void CPrintViewCtrl::UpdateControlsFromLayout() {
  m_controlsReady = false;
  CPrintPreviewCtrl& p = m_preview;
  auto showMargins = [&]() {
    ShowTwips(m_marginLeftEdit, p.m_marginLeft);
    ShowTwips(m_marginTopEdit, p.m_marginTop);
    ShowTwips(m_marginRightEdit, p.m_marginRight);
    ShowTwips(m_marginBottomEdit, p.m_marginBottom);
  };
  if (p.m_printMode == Smart || p.m_printMode == ContactSheet) {
    if (p.m_printMode == Smart) {
      SetChecked(PrintId::kReverse, m_reverse);
      SetChecked(PrintId::kBestFit, p.m_bestFit);
      m_picturesPerPageEdit.SetValue(p.m_picturesPerPage, true);
      ShowTwips(m_spacingVertEdit, p.m_spacingVert);
    } else {
      SetChecked(PrintId::kCaptions, p.m_showCaptions);
      ShowTwips(m_spacingVertEdit, p.m_spacingVert - (p.m_showCaptions ? kCaptionAllowance : 0));
    }
    showMargins();
    ShowTwips(m_widthEdit, p.m_imageWidth);
    ShowTwips(m_heightEdit, p.m_imageHeight);
    ShowTwips(m_spacingHorzEdit, p.m_spacingHorz);
    m_pageEdit.SetValue(p.m_currentPage, true);
    m_fromEdit.SetValue(1, true);
    if (m_toPage > p.GetPageCount()) m_toEdit.SetValue(p.GetPageCount(), true);
  } else if (p.m_printMode == Template) {
    showMargins();
  }
  m_controlsReady = true;
  UpdateLayoutFromControls();
}

// --- Printing -------------------------------------------------------------------

void CPrintViewCtrl::OnPrint() {
  CPrintPreviewCtrl& p = m_preview;
  int pages = p.GetPageCount();
  if (pages == 0) {
    Information(theApp.GetLocalizedText(L"ID_PRINTING_MSG_NOIMAGE"));
    return;
  }
  if (p.m_printMode == Template) {
    bool any = false;
    // A template has pages as soon as it has slots, so the page count alone does not show that
    // there is a picture to print. One filled slot is enough.
    for (int i = 0; i < p.m_images.GetSize(); i++) any |= p.m_images[i] != nullptr;
    if (!any) {
      Information(theApp.GetLocalizedText(L"ID_PRINTING_MSG3"));
      return;
    }
  }
  // With a page range chosen, 5 to 3 is refused, while 3 to 3 is valid and prints a single page.
  if ((m_printRange == 1 && m_fromPage > m_toPage) || m_toPage > pages) {
    Information(LocalizedFormat(L"ID_PRINTING_MSG4", {L"1", std::to_wstring(pages)}));
    if (m_fromEdit.m_hWnd) ::SetFocus(m_fromEdit.m_hWnd);
    return;
  }
  CPrintProgressDialog dialog;
  dialog.m_copies = m_copies;
  dialog.m_fromPage = m_printRange == 0 ? 1 : m_fromPage;
  dialog.m_toPage = m_printRange == 0 ? pages : m_toPage;
  dialog.m_preview = &p;
  // The dialog is modal, so the preview it points to stays in place while it runs. The panel's
  // values are stored only after a run that ended with OK.
  if (dialog.DoModal(::GetActiveWindow()) == IDOK) {
    StoreSettingsFromPanel();
    SaveSettings();
  }
}

void CPrintViewCtrl::OnPreferences() {
  CPrintPreferencesDialog dialog;
  dialog.m_printer = m_printerName;
  dialog.m_backgroundColor = m_preview.m_backgroundColor;
  dialog.m_unit = m_unit;
  dialog.m_devMode = m_devMode;
  // Noted before the dialog runs, because afterwards its pointer no longer tells whether the
  // buffer came from here or was made by the dialog.
  bool handedIn = m_devMode != nullptr;
  INT_PTR answer = dialog.DoModal(::GetActiveWindow());
  // A buffer handed in stays the workspace's even after Cancel, as the
  // driver left it (the dialog may have moved it to grow it); one the
  // dialog made is taken only with OK.
  if (answer != IDOK) {
    if (handedIn) {
      m_devMode = dialog.m_devMode;
    } else {
      free(dialog.m_devMode);
    }
    return;
  }
  // The printer and its settings are taken over before CreatePrinterDC, which has no arguments and
  // can learn of the new choice only from the members.
  m_printerName = dialog.m_printer;
  m_devMode = dialog.m_devMode;
  bool pageChanged = false;
  m_preview.SetPrinterDC(CreatePrinterDC(), false, &pageChanged);
  m_preview.m_backgroundColor = dialog.m_backgroundColor;
  PrintMode mode = m_preview.m_printMode;
  // The layout is held in twips, so a new unit changes only how lengths are shown. The fields must
  // be rewritten by UpdateControlsFromLayout before they are read again, or a 2 typed as inches
  // would be taken as 2 of the new unit.
  if (dialog.m_unit != m_unit) {
    m_unit = dialog.m_unit;
    if (mode == Smart) FillPrintSizeList();
    if (mode == Template) UpdateSlotSizeLabel();
    SetFieldUnits();
  }
  UpdateControlsFromLayout();
  if (pageChanged && mode == Template) LoadTemplates();
  RecalcLayout();
}
