// What every file dialog does with texts and the settings key: control texts
// from the language table at WM_INITDIALOG, the application's name as the
// caption of its message boxes, language texts filled as formats without a
// printf formatter, and typed values of the user settings key read by type.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One control's text key; id 0 is the dialog's caption.
struct DialogText {
  int id;
  const wchar_t* key;
};

// Sets the caption and every control text of the table from the language.
void SetDialogTexts(HWND dialog, const DialogText* texts, size_t count);
template <size_t N>
void SetDialogTexts(HWND dialog, const DialogText (&texts)[N]) {
  SetDialogTexts(dialog, texts, N);
}

// The language text of `key` with its placeholders ("%s", "%d", "%0<n>d",
// "%%") filled in order from `arguments`; a placeholder without an argument,
// or of another kind, stays as written.
std::wstring LocalizedFormat(const wchar_t* key, const std::vector<std::wstring>& arguments);

// The application's name (resource entry "APP"), the caption of the
// dialogs' message boxes.
std::wstring ApplicationName();

// A message box of a dialog: the language text of `key`, the application's
// name as caption.
int ShowDialogMessage(HWND owner, const wchar_t* key, UINT type);

// The user settings key "Software\Quillmarten\Quillmarten 10" of
// HKEY_CURRENT_USER, opened (created when missing) for reading and writing;
// closed with the holder.
class SettingsKey {
 public:
  SettingsKey();
  // A subkey of the settings key; `create` false only opens it.
  SettingsKey(const wchar_t* subkey, bool create);
  ~SettingsKey();
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  bool IsOpen() const { return key_ != nullptr; }
  HKEY Handle() const { return key_; }
  // A 32-bit value counts only as REG_DWORD; false leaves `value` alone.
  bool ReadDword(const wchar_t* name, DWORD* value) const;
  // A text counts only as REG_SZ or REG_EXPAND_SZ, terminated, of at most
  // `maxChars` characters; false leaves `text` alone.
  bool ReadText(const wchar_t* name, wchar_t* text, int maxChars) const;
  bool WriteDword(const wchar_t* name, DWORD value);
  bool WriteText(const wchar_t* name, const wchar_t* text);

 private:
  HKEY key_ = nullptr;
};

// The number in a number edit; one that holds no number reads as 0, with a
// beep and the focus put on the edit.
int ReadNumberField(HWND dialog, int id);
// Runs the folder picker from the folder in the edit; the chosen folder
// replaces the edit's text, a cancelled picker leaves it.
void BrowseIntoField(HWND dialog, int id);
// The folder joined with a name by one backslash.
std::wstring JoinPath(const std::wstring& folder, const wchar_t* name);
// "." and "..".
bool IsDotEntry(const wchar_t* name);

// The path with one trailing backslash removed, except after a drive root
// ("C:\" stays); a path of 260 characters or more is refused (empty).
std::wstring WithoutTrailingBackslash(const std::wstring& path);
// True when a file or a folder exists at the path.
bool PathExistsAtAll(const wchar_t* path);
