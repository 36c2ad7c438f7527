// External editors (up to ten programs the viewer and browser open the
// current file with) and the address bar's folder history. Both live under
// the settings key of HKEY_CURRENT_USER in the same shape: numbered REG_SZ
// values "0", "1", ... in the subkeys "Editors" ("path|name") and "Address"
// (one folder each, most recent first).
#pragma once

#include <string>
#include <vector>

// One editor: display name and executable path.
class CExternalEditor {
 public:
  CExternalEditor(std::wstring name, std::wstring path) : m_name(std::move(name)), m_path(std::move(path)) {}
  const std::wstring& Name() const { return m_name; }
  const std::wstring& Path() const { return m_path; }

 private:
  std::wstring m_name;
  std::wstring m_path;
};

// A list of editors: pointers owned by the caller, freed with
// CApplication::FreeEditors.
using CExternalEditorList = std::vector<CExternalEditor*>;

// The command line an editor is started with for `file`: a blank and the
// path, quoted when it holds blanks; empty without a file.
std::wstring EditorCommandLine(const wchar_t* file);
