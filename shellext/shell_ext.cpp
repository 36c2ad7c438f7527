// The context-menu handler: what a selection retains, which entries it adds,
// and the program it starts.
#include "shellext/shell_ext.h"

#include <shellapi.h>

#include "shellext/shell_ext_core.h"

namespace {

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so a missing path would
  // look like a folder without the first test.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Entries inside the submenu use the short texts, since the submenu's own title already names the
// program; entries placed straight in the menu use the long ones.
const wchar_t* MenuKey(PictureCommand command, bool inSubmenu) {
  switch (command) {
    case PictureCommand::kView: return inSubmenu ? L"ID_EXT_VIEW" : L"ID_EXT_VIEW_QUILLM";
    case PictureCommand::kPrint: return inSubmenu ? L"ID_EXT_PRINT" : L"ID_EXT_PRINT_QUILLM";
    case PictureCommand::kEmail: return inSubmenu ? L"ID_EXT_EMAIL" : L"ID_EXT_EMAIL_QUILLM";
  }
  return L"";
}

bool InsertEntry(HMENU menu, UINT position, UINT id, const std::wstring& text, HMENU submenu = nullptr) {
  MENUITEMINFOW item = {sizeof(item)};
  // An entry gets either a submenu or a command id. For a submenu the mask leaves out MIIM_ID, so
  // the id passed in is ignored.
  item.fMask = MIIM_STRING | MIIM_FTYPE | MIIM_CHECKMARKS | (submenu ? MIIM_SUBMENU : MIIM_ID);
  item.fType = MFT_STRING;
  item.wID = id;
  item.hSubMenu = submenu;
  item.hbmpUnchecked = MenuBitmap();
  item.dwTypeData = const_cast<wchar_t*>(text.c_str());
  // TRUE makes position an index, not a command id. The menu copies the text, so a temporary
  // string is enough.
  return InsertMenuItemW(menu, position, TRUE, &item) != FALSE;
}

}  // namespace

// The first retained path alone decides between browsing and the picture commands. The disk is
// asked again on each call.
bool CQuillmartenShExt::FirstIsFolder() const { return !m_paths.empty() && IsFolder(m_paths.front()); }

STDMETHODIMP CQuillmartenShExt::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
  if (!data) return E_INVALIDARG;
  FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  if (FAILED(data->GetData(&format, &medium))) return E_INVALIDARG;
  HDROP drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
  if (!drop) {
    ReleaseStgMedium(&medium);
    return E_INVALIDARG;
  }
  // The old selection is dropped only once the new drop list is readable; the earlier failures
  // leave it as it was.
  m_paths.clear();
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; i++) {
    // A name that does not fit is skipped, not cut: a shortened path would
    // name another file.
    if (DragQueryFileW(drop, i, nullptr, 0) >= MAX_PATH) continue;
    wchar_t name[MAX_PATH] = {};
    DragQueryFileW(drop, i, name, MAX_PATH);
    if (!IsPassablePath(name)) continue;
    // The extension is tested first, so the disk is asked only about names that are not pictures
    // by extension.
    if (HasPictureExtension(name) || IsFolder(name)) m_paths.emplace_back(name);
  }
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return m_paths.empty() ? E_INVALIDARG : S_OK;
}

STDMETHODIMP CQuillmartenShExt::QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT, UINT flags) {
  if (flags & CMF_DEFAULTONLY) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
  if (m_paths.empty()) return E_INVALIDARG;
  ContextMenuSwitches switches = ReadContextMenuSwitches();
  UINT used = 0;
  if (!FirstIsFolder()) {
    bool inSubmenu = switches.imageItemsInSubfolder;
    HMENU target = inSubmenu ? CreatePopupMenu() : menu;
    UINT position = inSubmenu ? 0 : index;
    for (PictureCommand command : EnabledPictureCommands(switches)) {
      // Ids are given out without gaps, in the order of EnabledPictureCommands, because
      // InvokeCommand uses the offset as an index into that same list. With view off, print gets
      // firstId and offset 0.
      if (!InsertEntry(target, position, firstId + used, LookupMenuText(MenuKey(command, inSubmenu)))) break;
      position++;
      used++;
    }
    // Once inserted, the submenu belongs to the menu and is destroyed with it; if the insertion
    // fails it must be destroyed here.
    if (inSubmenu && !InsertEntry(menu, index, 0, L"Quillmarten", target)) DestroyMenu(target);
  } else if (switches.displayBrowse) {
    if (InsertEntry(menu, index, firstId, LookupMenuText(L"ID_EXT_BROWSE_QUILLM"))) used = 1;
  }
  // The low word tells the shell how many ids were taken, the last offset plus one. The submenu's
  // own entry takes none.
  return MAKE_HRESULT(SEVERITY_SUCCESS, 0, USHORT(used));
}

// A folder selection gives the browse text for whatever offset is passed. For pictures the
// switches are read anew, so the offset counts the commands enabled at this moment.
std::wstring CQuillmartenShExt::CommandText(UINT_PTR offset) const {
  if (FirstIsFolder()) return LookupMenuText(L"ID_EXT_BROWSE_QUILLM");
  std::vector<PictureCommand> commands = EnabledPictureCommands(ReadContextMenuSwitches());
  if (offset >= commands.size()) return L"";
  return LookupMenuText(MenuKey(commands[offset], false));
}

STDMETHODIMP CQuillmartenShExt::GetCommandString(UINT_PTR offset, UINT type, UINT*, CHAR* buffer, UINT bufferSize) {
  // The ANSI verb and ANSI validation requests (neither bit 0 nor bit 2) are refused.
  if (!(type & 1) && !(type & 4)) return E_INVALIDARG;
  if (m_paths.empty()) return E_INVALIDARG;
  std::wstring text = CommandText(offset);
  if (text.empty()) return E_INVALIDARG;
  if (!buffer || bufferSize == 0) return E_INVALIDARG;
  if (type & 4) {
    // For the wide requests bufferSize counts wide characters, as lstrcpynW does; a longer text is
    // cut and still terminated.
    lstrcpynW(reinterpret_cast<wchar_t*>(buffer), text.c_str(), int(bufferSize));
    return S_OK;
  }
  // The length -1 makes the count include the terminating null, so the second call fills the
  // string exactly.
  int bytes = WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string ansi(size_t(bytes > 0 ? bytes : 1), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, ansi.data(), bytes, nullptr, nullptr);
  lstrcpynA(buffer, ansi.c_str(), int(bufferSize));
  return S_OK;
}

STDMETHODIMP CQuillmartenShExt::InvokeCommand(CMINVOKECOMMANDINFO* info) {
  if (m_paths.empty() || !info) return E_INVALIDARG;
  std::wstring folder;
  if (!ReadInstallPath(&folder)) return E_INVALIDARG;
  std::wstring program = ProgramPath(folder);
  std::vector<PictureCommand> commands = EnabledPictureCommands(ReadContextMenuSwitches());
  // Only offsets: a verb given as text is refused.
  if (!IS_INTRESOURCE(info->lpVerb)) return E_INVALIDARG;
  // A numeric verb carries the offset in the pointer value itself, so it is never dereferenced.
  UINT offset = LOWORD(reinterpret_cast<UINT_PTR>(info->lpVerb));
  std::wstring line;
  if (!FirstIsFolder()) {
    if (offset >= commands.size()) return E_INVALIDARG;
    line = PictureCommandLine(commands[offset], m_paths);
  } else {
    if (offset != 0) return E_INVALIDARG;
    line = FolderCommandLine(m_paths.front());
  }
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  // The program goes in as the application name, so the line holds arguments only and starts with
  // a blank. CreateProcessW may write to the line, hence the mutable buffer.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB, nullptr,
                      nullptr, &startup, &process))
    return E_INVALIDARG;
  // Closing the handles does not end the program; it only gives up this process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return S_OK;
}
