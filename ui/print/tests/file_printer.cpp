// The file printer of the printing tests and benchmarks: Wine's PostScript
// driver on port FILE: with our printer description, the default printer.
#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

#include "print_test_support.h"

namespace printtest {

// Names both the printer and its driver, so AddFilePrinter can attach further printers to the one
// driver Install registers.
const wchar_t kPrinterName[] = L"Quillmarten File Printer";

namespace {
// Printers this process added, removed again by RemoveFilePrinters (the
// driver stays: it makes no printer the default).
std::vector<std::wstring>& AddedPrinters() {
  static std::vector<std::wstring> names;
  return names;
}
// Installed once until the printers are removed again.
bool g_installTried = false;
bool g_installed = false;
std::string g_installFailure;
}  // namespace

// Adds a printer on port FILE: with our driver.
bool AddFilePrinter(const wchar_t* name, std::string* error) {
  PRINTER_INFO_2W info = {};
  info.pPrinterName = const_cast<wchar_t*>(name);
  info.pPortName = const_cast<wchar_t*>(L"FILE:");
  info.pDriverName = const_cast<wchar_t*>(kPrinterName);
  info.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
  info.pDatatype = const_cast<wchar_t*>(L"RAW");
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  // A printer that already exists comes back as a null handle but counts as success. Its name is
  // recorded too, so RemoveFilePrinters deletes it as well.
  if (!printer && GetLastError() != ERROR_PRINTER_ALREADY_EXISTS) {
    *error = "AddPrinter failed: " + std::to_string(GetLastError());
    return false;
  }
  if (printer) ClosePrinter(printer);
  AddedPrinters().push_back(name);
  return true;
}

// Works through every recorded name even after a failure; *error keeps the last one. The list is
// emptied either way, and clearing g_installTried makes the next InstallFilePrinter install again.
bool RemoveFilePrinters(std::string* error) {
  bool ok = true;
  for (const std::wstring& name : AddedPrinters()) {
    // DeletePrinter needs a handle opened with administer rights, which the default access does
    // not give.
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<wchar_t*>(name.c_str()), &printer, &access)) continue;  // already gone
    if (!DeletePrinter(printer)) {
      *error = "DeletePrinter failed: " + std::to_string(GetLastError());
      ok = false;
    }
    ClosePrinter(printer);
  }
  AddedPrinters().clear();
  g_installTried = false;
  return ok;
}

namespace {

// The order matters: the driver entry names the copied description, the printer names the driver,
// and only an existing printer can become the default. The first failing step ends it and leaves
// the earlier steps in place.
bool Install(const wchar_t* source, std::string* error) {
  wchar_t folder[MAX_PATH];
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed)) {
    *error = "no printer driver folder";
    return false;
  }
  std::wstring ppd = std::wstring(folder) + L"\\qmfile.ppd";
  if (!CopyFileW(source, ppd.c_str(), FALSE)) {
    *error = "cannot copy the printer description";
    return false;
  }
  DRIVER_INFO_3W driver = {};
  driver.cVersion = 3;
  driver.pName = const_cast<wchar_t*>(kPrinterName);
  driver.pEnvironment = const_cast<wchar_t*>(L"Windows x64");
  driver.pDriverPath = const_cast<wchar_t*>(L"wineps.drv");
  driver.pDataFile = ppd.data();
  driver.pConfigFile = const_cast<wchar_t*>(L"wineps.drv");
  if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES) &&
      GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED) {
    *error = "AddPrinterDriverEx failed: " + std::to_string(GetLastError());
    return false;
  }
  if (!AddFilePrinter(kPrinterName, error)) return false;
  if (!SetDefaultPrinterW(kPrinterName)) {
    *error = "SetDefaultPrinter failed";
    return false;
  }
  return true;
}

}  // namespace

// Only the first call since the start or a removal does the work. Later ones ignore ppdPath and
// return the stored result, a failure included, with its text.
bool InstallFilePrinter(const wchar_t* ppdPath, std::string* error) {
  if (!g_installTried) {
    g_installFailure.clear();
    g_installed = Install(ppdPath, &g_installFailure);
    g_installTried = true;
  }
  *error = g_installFailure;
  return g_installed;
}

// Returns null if a step fails; otherwise the caller owns the DC and frees it with DeleteDC.
HDC CreatePrinterDC(bool landscape) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<wchar_t*>(kPrinterName), &printer, nullptr)) return nullptr;
  // With a zero mode flag this returns the bytes needed, which can exceed sizeof(DEVMODEW) because
  // drivers append private data.
  LONG size = DocumentPropertiesW(nullptr, printer, const_cast<wchar_t*>(kPrinterName), nullptr, nullptr, 0);
  std::vector<uint8_t> buffer(size > 0 ? size_t(size) : sizeof(DEVMODEW));
  auto* mode = reinterpret_cast<DEVMODEW*>(buffer.data());
  HDC dc = nullptr;
  if (size > 0 && DocumentPropertiesW(nullptr, printer, const_cast<wchar_t*>(kPrinterName), mode, nullptr,
                                      DM_OUT_BUFFER) == IDOK) {
    // A DEVMODE member counts only when its bit is set in dmFields.
    mode->dmFields |= DM_ORIENTATION;
    mode->dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dc = CreateDCW(nullptr, kPrinterName, nullptr, mode);
  }
  ClosePrinter(printer);
  return dc;
}

}  // namespace printtest
