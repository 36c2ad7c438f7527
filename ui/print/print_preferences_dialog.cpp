/*
 * Shows the caller's printer, unit and background colour in the controls and copies the choices
 * back only when the user confirms with OK. The driver's settings take another path: the
 * properties button opens the printer now shown in the list, not m_printer, makes the settings
 * block if there is none, grows it to what that driver asks for and lets the driver edit it in
 * place. Both paths read the printer's name through SelectedText.
 */
#include "ui/print/print_preferences_dialog.h"

#include <winspool.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/application.h"

CPrintPreferencesDialog::DocumentPropertiesFunction CPrintPreferencesDialog::s_documentProperties =
    ::DocumentPropertiesW;

namespace {

std::wstring SelectedText(HWND combo) {
  // Index and length are both CB_ERR, which is -1, on failure, so with nothing selected the text
  // is empty.
  int index = int(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
  if (index < 0) return {};
  LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
  if (length <= 0) return {};
  std::vector<wchar_t> text(size_t(length) + 1, L'\0');
  ::SendMessageW(combo, CB_GETLBTEXT, index, LPARAM(text.data()));
  return text.data();
}

// The printers the spooler lists at the level, read into one buffer: the
// first call asks the size, the second fills it.
std::vector<BYTE> EnumeratePrinters(DWORD flags, DWORD level, DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  EnumPrintersW(flags, nullptr, level, nullptr, 0, &needed, count);
  std::vector<BYTE> buffer(needed);
  // The callers loop over count and not over the buffer, so a failed call must leave it at zero.
  if (needed == 0 || !EnumPrintersW(flags, nullptr, level, buffer.data(), needed, &needed, count)) {
    *count = 0;
    buffer.clear();
  }
  return buffer;
}

}  // namespace

LRESULT CPrintPreferencesDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  ::SetWindowTextW(m_hWnd, theApp.GetLocalizedText(L"ID_PRINTPREFERENCESDLG").c_str());
  static const struct {
    int id;
    const wchar_t* key;
  } kTexts[] = {{kPrinterSettings, L"ID_PRINTPREFERENCESDLG_PRINTERPREFERENCES"},
                {1431, L"ID_PRINTPREFERENCESDLG_1"},
                {1432, L"ID_NAME_TITLE"},
                {1433, L"ID_PRINTPREFERENCESDLG_3"},
                {1434, L"ID_PRINTPREFERENCESDLG_4"},
                {IDOK, L"ID_OK"},
                {IDCANCEL, L"ID_CANCEL"}};
  for (const auto& t : kTexts) ::SetDlgItemTextW(m_hWnd, t.id, theApp.GetLocalizedText(t.key).c_str());

  m_colorButton.SubclassWindow(GetDlgItem(kColor));
  m_colorButton.currentColor = m_backgroundColor;
  m_colorButton.defaultColor = RGB(255, 255, 255);
  m_colorButton.defaultText = theApp.GetLocalizedText(L"ID_RESTORE_DEFAULT");
  if (m_colorButton.m_hWnd) m_colorButton.Invalidate();

  FillPrinterList();
  HWND units = GetDlgItem(kUnitList);
  // The order must match m_unit's values, because the list index is the unit both here and in
  // OnOK.
  for (const wchar_t* key :
       {L"ID_PRINTPREFERENCEDLG_STRING1", L"ID_PRINTPREFERENCEDLG_STRING2", L"ID_PRINTPREFERENCEDLG_STRING3"}) {
    ::SendMessageW(units, CB_ADDSTRING, 0, LPARAM(theApp.GetLocalizedText(key).c_str()));
  }
  ::SendMessageW(units, CB_SETCURSEL, m_unit, 0);
  handled = FALSE;  // the template centres the dialog
  return TRUE;
}

void CPrintPreferencesDialog::FillPrinterList() {
  HWND list = GetDlgItem(kPrinterList);
  OSVERSIONINFOW version = {sizeof(version)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&version);
#pragma GCC diagnostic pop
  DWORD count = 0;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    // Level 4 lists the names without opening each printer. The name pointers lead into this
    // buffer, so it has to outlive the loop.
    std::vector<BYTE> buffer = EnumeratePrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, 4, &count);
    const auto* printers = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < count; i++) {
      ::SendMessageW(list, CB_ADDSTRING, 0, LPARAM(printers[i].pPrinterName));
    }
  } else {
    std::vector<BYTE> buffer = EnumeratePrinters(PRINTER_ENUM_LOCAL, 5, &count);
    const auto* printers = reinterpret_cast<const PRINTER_INFO_5W*>(buffer.data());
    for (DWORD i = 0; i < count; i++) {
      ::SendMessageW(list, CB_ADDSTRING, 0, LPARAM(printers[i].pPrinterName));
    }
  }
  ::SendMessageW(list, CB_SELECTSTRING, WPARAM(-1), LPARAM(m_printer.c_str()));
}

LRESULT CPrintPreferencesDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  m_printer = SelectedText(GetDlgItem(kPrinterList));
  m_unit = int(::SendMessageW(GetDlgItem(kUnitList), CB_GETCURSEL, 0, 0));
  // CB_ERR, with no unit selected, falls back to inches.
  if (m_unit < 0) m_unit = 0;
  COLORREF color = m_colorButton.currentColor;
  // kColorDefault only marks the default choice; the caller gets the real colour behind it.
  m_backgroundColor = color == kColorDefault ? m_colorButton.defaultColor : color;
  handled = FALSE;  // the template ends the dialog
  return 0;
}

// On success the caller must close the printer handle. The name is filled in even when opening
// fails.
bool CPrintPreferencesDialog::OpenSelectedPrinter(HANDLE* printer, std::wstring* name) {
  *name = SelectedText(GetDlgItem(kPrinterList));
  *printer = nullptr;
  return OpenPrinterW(name->data(), printer, nullptr) && *printer;
}

DEVMODEW* CPrintPreferencesDialog::CreateDevMode(HANDLE printer, const wchar_t* name) {
  LPWSTR device = const_cast<LPWSTR>(name);
  LONG size = s_documentProperties(nullptr, printer, device, nullptr, nullptr, 0);
  // A driver's block is at least the public part; anything smaller is no
  // settings block.
  if (size < LONG(offsetof(DEVMODEW, dmFields) + sizeof(DWORD))) return nullptr;
  // From the C heap, because FitDevMode grows the block with realloc. It is zeroed, so what the
  // driver leaves unwritten reads as zero.
  auto* mode = static_cast<DEVMODEW*>(calloc(1, size_t(size)));
  if (!mode) return nullptr;
  if (s_documentProperties(nullptr, printer, device, mode, nullptr, DM_OUT_BUFFER) != IDOK) {
    free(mode);
    return nullptr;
  }
  return mode;
}

// The buffer stays the one first made, but another printer's driver may
// write a longer block into it: it grows to what the selected driver needs.
bool CPrintPreferencesDialog::FitDevMode(HANDLE printer, const wchar_t* name) {
  LONG needed = s_documentProperties(nullptr, printer, const_cast<LPWSTR>(name), nullptr, nullptr, 0);
  // The block's size is taken from its own header, public part plus driver part. With 220 + 500
  // bytes held and 1000 needed, the block grows by 280, and just those new bytes are zeroed.
  size_t held = size_t(m_devMode->dmSize) + m_devMode->dmDriverExtra;
  if (needed <= 0 || size_t(needed) <= held) return true;
  auto* grown = static_cast<DEVMODEW*>(realloc(m_devMode, size_t(needed)));
  // A failed realloc leaves the old block valid and still in m_devMode; the caller then skips the
  // prompt.
  if (!grown) return false;
  memset(reinterpret_cast<BYTE*>(grown) + held, 0, size_t(needed) - held);
  m_devMode = grown;
  return true;
}

LRESULT CPrintPreferencesDialog::OnPrinterProperties(WORD, WORD, HWND, BOOL&) {
  HANDLE printer = nullptr;
  std::wstring name;
  if (!OpenSelectedPrinter(&printer, &name)) return 0;
  // The same block goes on serving when another printer is picked, which is why FitDevMode runs
  // before each prompt.
  if (!m_devMode) m_devMode = CreateDevMode(printer, name.c_str());
  if (m_devMode && FitDevMode(printer, name.c_str())) {
    s_documentProperties(m_hWnd, printer, name.data(), m_devMode, m_devMode,
                         DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
  }
  ClosePrinter(printer);
  return 0;
}
