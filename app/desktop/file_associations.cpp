/*
 * Makes the program the default for file extensions, takes that back and reports the state. The
 * file-type functions expand an id into its extensions and treat them one by one. From Windows
 * Vista on, setting and querying go through the shell's association registration object; before
 * that, the extension's key under HKEY_CLASSES_ROOT is pointed at a class key named by ProgId. The
 * earlier owner is kept in an undo subkey, which Associate writes and Unassociate reads back.
 */
#include "app/desktop/file_associations.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <string>

#include "app/core/system_services.h"
#include "app/desktop/file_type_table.h"
#include "app/desktop/registry_text.h"
#include "atl/atl_com.h"
#include "atl/atl_handles.h"

namespace {

// Lies under the extension's key; its default value is the ProgID that was replaced.
constexpr wchar_t kUndoSubkey[] = L"QuillmartenUndo";
// Ends in a backslash so that the extension can be appended directly.
constexpr wchar_t kFileExtsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// {591209C7-767B-42B2-9FBA-44EE4615F2C7} and the interface it answers.
constexpr CLSID kClsidAssociationRegistration = {
    0x591209c7, 0x767b, 0x42b2, {0x9f, 0xba, 0x44, 0xee, 0x46, 0x15, 0xf2, 0xc7}};
constexpr IID kIidAssociationRegistration = {
    0x4e530b0a, 0xe611, 0x4c77, {0xa3, 0xac, 0x90, 0x31, 0xd0, 0x22, 0x28, 0x1b}};

// One class for each extension, so each can have its own icon and description: ".jpg" gives the
// product word followed by ".jpg".
std::wstring ProgId(const wchar_t* extension) { return std::wstring(L"Quillmarten") + extension; }

std::wstring ExecutablePath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Writes DefaultIcon and shell\open\command under an open class key.
bool WriteClassCommands(HKEY classKey, int fileTypeId) {
  std::wstring exe = ExecutablePath();
  if (!WriteRegDefault(classKey, L"DefaultIcon", FileTypeDefaultIcon(exe, fileTypeId).c_str())) return false;
  // Both the program and %1 are quoted, so paths with blanks stay single arguments.
  return WriteRegDefault(classKey, L"shell\\open\\command", (L"\"" + exe + L"\" \"%1\"").c_str());
}

CComPtr<IApplicationAssociationRegistration> MakeAssociationRegistration() {
  // COM must be initialized on the calling thread, or the creation fails and the callers get an
  // empty pointer, which they report as false.
  CComPtr<IApplicationAssociationRegistration> registration;
  if (FAILED(CoCreateInstance(kClsidAssociationRegistration, nullptr, CLSCTX_INPROC_SERVER,
                              kIidAssociationRegistration, reinterpret_cast<void**>(&registration)))) {
    return {};
  }
  return registration;
}

bool Associate(const wchar_t* extension, const wchar_t* description, int fileTypeId) {
  // On this path the description and the file type id are not used.
  if (IsWindowsVistaOrLater()) return SetAppAsDefaultForExtension(extension, kRegisteredAppName);
  std::wstring progId = ProgId(extension);
  CRegKey classKey;
  if (classKey.Create(HKEY_CLASSES_ROOT, progId.c_str()) == ERROR_SUCCESS) {
    if (description) WriteRegDefault(classKey, nullptr, description);
    if (!WriteClassCommands(classKey, fileTypeId)) return false;
  }
  CRegKey extKey;
  if (extKey.Create(HKEY_CLASSES_ROOT, extension) == ERROR_SUCCESS) {
    std::wstring previous;
    // The old owner is saved before it is overwritten, and only when it is another one.
    // Associating twice would otherwise store our own ProgID as the undo value, and Unassociate
    // would restore it.
    if (ReadRegDefault(extKey, nullptr, &previous) && lstrcmpiW(previous.c_str(), progId.c_str()) != 0) {
      WriteRegDefault(extKey, kUndoSubkey, previous.c_str());
    }
    if (!WriteRegDefault(extKey, nullptr, progId.c_str())) return false;
  }
  CRegKey fileExts;
  // Opened, not created: the per-user entry is updated only where Explorer already has a key for
  // the extension.
  if (fileExts.Open(HKEY_CURRENT_USER, (std::wstring(kFileExtsKey) + extension).c_str(), KEY_WRITE) == ERROR_SUCCESS) {
    WriteRegText(fileExts, L"ProgID", progId.c_str());
  }
  // Tells the shell to refresh its associations and icons.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return true;
}

bool Unassociate(const wchar_t* extension) {
  // An extension that now belongs to another program is left alone.
  if (!IsExtensionAssociated(extension)) return false;
  std::wstring progId = ProgId(extension);
  CRegKey extKey;
  if (extKey.Open(HKEY_CLASSES_ROOT, extension) == ERROR_SUCCESS) {
    if (CRegKey undo; undo.Open(extKey, kUndoSubkey, KEY_READ) == ERROR_SUCCESS) {
      // The handle served only to test that the subkey exists; it is closed before the subkey is
      // deleted.
      undo.Close();
      std::wstring previous;
      // The undo subkey is deleted only after its value has been written back, so a failed write
      // keeps it for another try.
      if (ReadRegDefault(extKey, kUndoSubkey, &previous) && WriteRegDefault(extKey, nullptr, previous.c_str())) {
        SHDeleteKeyW(extKey, kUndoSubkey);
      }
    } else {
      // No undo subkey means no earlier owner was recorded, so the extension's key is removed with
      // everything below it, after our handle to it is closed.
      extKey.Close();
      SHDeleteKeyW(HKEY_CLASSES_ROOT, extension);
    }
  }
  SHDeleteKeyW(HKEY_CLASSES_ROOT, progId.c_str());
  CRegKey fileExts;
  if (fileExts.Open(HKEY_CURRENT_USER, (std::wstring(kFileExtsKey) + extension).c_str(), KEY_WRITE) == ERROR_SUCCESS) {
    fileExts.DeleteValue(L"ProgID");
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return true;
}

}  // namespace

bool SetAppAsDefaultForExtension(const wchar_t* extension, const wchar_t* application) {
  CComPtr<IApplicationAssociationRegistration> registration = MakeAssociationRegistration();
  if (!registration) return false;
  return SUCCEEDED(registration->SetAppAsDefault(application, extension, AT_FILEEXTENSION));
}

bool IsAppDefaultForExtension(const wchar_t* extension, const wchar_t* application) {
  CComPtr<IApplicationAssociationRegistration> registration = MakeAssociationRegistration();
  if (!registration) return false;
  BOOL isDefault = FALSE;
  HRESULT hr = registration->QueryAppIsDefault(extension, AT_FILEEXTENSION, AL_EFFECTIVE, application, &isDefault);
  // The call must succeed and also set the flag; a failed query counts as not being the default.
  return SUCCEEDED(hr) && isDefault;
}

bool IsExtensionAssociated(const wchar_t* extension) {
  if (IsWindowsVistaOrLater()) return IsAppDefaultForExtension(extension, kRegisteredAppName);
  std::wstring progId = ProgId(extension);
  CRegKey extKey;
  if (extKey.Open(HKEY_CLASSES_ROOT, extension, KEY_READ) != ERROR_SUCCESS) return false;
  std::wstring current;
  // Before Vista two things must hold: the extension names our ProgID, and the class key it points
  // to exists. A leftover name without its class does not count.
  if (!ReadRegDefault(extKey, nullptr, &current) || current != progId) return false;
  CRegKey classKey;
  return classKey.Open(HKEY_CLASSES_ROOT, progId.c_str(), KEY_READ) == ERROR_SUCCESS;
}

bool AssociateExtension(const wchar_t* extension, const wchar_t* description, int fileTypeId, bool associate) {
  return associate ? Associate(extension, description, fileTypeId) : Unassociate(extension);
}

bool AssociateFileType(int fileTypeId, bool associate) {
  const FileTypeRow* row = FindFileTypeRow(fileTypeId);
  if (!row) return false;
  bool result = false;
  for (const wchar_t* extension : FileTypeExtensions(fileTypeId)) {
    result = AssociateExtension(extension, row->description, fileTypeId, associate);
  }
  return result;
}

bool IsFileTypeAssociated(int fileTypeId) {
  std::vector<const wchar_t*> extensions = FileTypeExtensions(fileTypeId);
  if (extensions.empty()) return false;
  // These two types count as associated only when all their extensions are; for the others one is
  // enough.
  bool needsAll = fileTypeId == 29 || fileTypeId == 31;
  for (const wchar_t* extension : extensions) {
    bool associated = IsExtensionAssociated(extension);
    if (needsAll && !associated) return false;
    if (!needsAll && associated) return true;
  }
  // Reached when no extension settled the answer early: either all were associated where all are
  // needed, or none was where one would do.
  return needsAll;
}

bool UnassociateAllFileTypes() {
  // Both ends of the id range are included. Ids without a table row do nothing, and single
  // failures do not stop the loop or change the result.
  for (int id = kFirstAssociationId; id <= kLastAssociationId; id++) AssociateFileType(id, false);
  return true;
}
