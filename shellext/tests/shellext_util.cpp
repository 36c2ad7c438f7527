/*
 * Sets up what the handler depends on and reads back what it leaves behind. Registration runs in a
 * separate regsvr32 process, and its effects are then read from the registry. Settings are written
 * straight into the registry, which outlives the test, so whoever sets a value also has to remove
 * it. A selection of files is imitated by a small reference-counted data object that builds a new
 * drop list for each successful request.
 */
#include "shellext/tests/shellext_util.h"

#include <shlobj.h>

#include <atomic>

namespace {

const wchar_t kProductKey[] = L"Software\\Quillmarten\\Quillmarten 10";

// Only what the handler asks: GetData for CF_HDROP in global memory.
class DropData : public IDataObject {
 public:
  DropData(std::vector<std::wstring> names, bool withDrop) : m_names(std::move(names)), m_withDrop(withDrop) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_IDataObject) {
      *ppv = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The object starts with one reference, which belongs to the caller of MakeDropData; the last
  // Release deletes it.
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the member is gone after the delete.
    ULONG left = --m_refs;
    if (!left) delete this;
    return left;
  }
  // Builds a DROPFILES header followed by the names, each with its terminator, and one more null
  // that ends the list.
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!m_withDrop || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    // The 1 is for the closing null. Names of 5 and 7 characters give 1 + 6 + 8 = 15 characters,
    // or 30 bytes after the header.
    size_t chars = 1;
    for (const auto& n : m_names) chars += n.size() + 1;
    // Zeroed memory supplies the closing null, which the copy loop never writes.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset of the first name, counted in bytes from the start of the block.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(drop + 1);
    for (const auto& n : m_names) {
      memcpy(out, n.c_str(), (n.size() + 1) * sizeof(wchar_t));
      out += n.size() + 1;
    }
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // With no release object set, the receiver owns the block and frees it through
    // ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    return m_withDrop && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  std::atomic<ULONG> m_refs{1};
  std::vector<std::wstring> m_names;
  bool m_withDrop;
};

}  // namespace

// Returns -1 when the process cannot be started or has not ended within 60 seconds; otherwise its
// exit code, where 0 means success.
int RunRegsvr32(bool unregister) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(system) + L"\\regsvr32.exe\" /s " + (unregister ? L"/u " : L"") + L"\"" +
                      QM_SHEXT_DLL + L"\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  // CreateProcessW may modify the command line in place, so it gets the string's own writable
  // buffer.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

std::wstring RegText(HKEY root, const std::wstring& key, const wchar_t* value) {
  // Text that does not fit into 1024 characters, or a value that is not REG_SZ, is also reported
  // as "<missing>".
  wchar_t buffer[1024] = {};
  DWORD bytes = sizeof(buffer);
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS)
    return L"<missing>";
  return buffer;
}

bool RegKeyExists(HKEY root, const std::wstring& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

bool RegValueExists(HKEY root, const std::wstring& key, const wchar_t* value) {
  // Without a buffer only the presence of the value is tested, whatever its type.
  return RegGetValueW(root, key.c_str(), value, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

IDataObject* MakeDropData(const std::vector<std::wstring>& names, bool withDrop) {
  return new DropData(names, withDrop);
}

void SetInstallPath(const std::wstring& folder) {
  if (folder.empty()) {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, L"InstallPath");
    return;
  }
  // The stored size includes the terminator, as REG_SZ data requires.
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, L"InstallPath", REG_SZ, folder.c_str(),
                  DWORD((folder.size() + 1) * sizeof(wchar_t)));
}

void SetSwitches(int browse, int subfolder, int view, int print, int email) {
  const struct {
    const wchar_t* name;
    int value;
  } values[] = {{L"DisplayBrowse", browse},
                {L"ImageContextMenuItemsInSubfolder", subfolder},
                {L"DisplayView", view},
                {L"DisplayPrint", print},
                {L"DisplayEmail", email}};
  for (const auto& v : values) {
    if (v.value == -1) {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, L"ContextMenu", v.name);
    } else if (v.value == -2) {
      // The text "0" with its terminator takes 4 bytes, the same size as a DWORD, so only the type
      // sets this value apart from a proper switch.
      RegSetKeyValueW(HKEY_CURRENT_USER, L"ContextMenu", v.name, REG_SZ, L"0", 4);
    } else {
      DWORD d = DWORD(v.value);
      RegSetKeyValueW(HKEY_CURRENT_USER, L"ContextMenu", v.name, REG_DWORD, &d, sizeof(d));
    }
  }
}
