// Where the program lives and what the handler asks of it.
#include "shellext/shell_ext_core.h"

namespace {

const wchar_t kProductKey[] = L"Software\\Quillmarten\\Quillmarten 10";

// The shell's quoting of a path: in double quotes when it has a blank.
std::wstring QuotedWhenBlank(const std::wstring& path) {
  return path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"";
}

}  // namespace

bool ReadInstallPath(std::wstring* folder) {
  wchar_t buffer[MAX_PATH] = {};
  // The size is passed in bytes, not characters: 260 wide characters make 520. A longer value
  // fails the read instead of being cut.
  DWORD bytes = sizeof(buffer);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, L"InstallPath", RRF_RT_REG_SZ, nullptr, buffer, &bytes) !=
      ERROR_SUCCESS)
    return false;
  *folder = buffer;
  // An empty value counts as no install path, so the caller never builds a program path from
  // nothing.
  return !folder->empty();
}

std::wstring ProgramPath(const std::wstring& folder) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + L"Quillmarten.exe";
}

bool IsPassablePath(const wchar_t* name) {
  if (!name) return false;
  size_t length = wcslen(name);
  if (length == 0 || length >= MAX_PATH) return false;
  if (wcschr(name, L'"')) return false;
  // The length test comes first, so name[2] is a real character: "C:\" passes, while "C:" and
  // "C:a.jpg" do not.
  bool drive = length >= 3 && iswalpha(name[0]) && name[1] == L':' && name[2] == L'\\';
  bool unc = length >= 3 && name[0] == L'\\' && name[1] == L'\\' && name[2] != L'\\';
  return drive || unc;
}

std::wstring PictureCommandLine(PictureCommand command, const std::vector<std::wstring>& paths) {
  std::wstring line;
  if (command == PictureCommand::kPrint) line = L" /Print";
  if (command == PictureCommand::kEmail) line = L" /Email";
  // The selection may also hold folders; they are dropped here, so a picture command passes on
  // pictures only.
  for (const std::wstring& path : paths)
    if (HasPictureExtension(path.c_str())) line += L" " + QuotedWhenBlank(path);
  return line;
}

std::wstring FolderCommandLine(const std::wstring& folder) { return L" " + QuotedWhenBlank(folder); }
