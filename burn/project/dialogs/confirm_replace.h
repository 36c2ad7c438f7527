// CConfirmFileReplaceDlg: asks whether an entry that is put into a project
// folder may replace the entry of the same name already there, showing both
// (icon, size, modification date). One object per adding operation: an
// answer "for all" holds for the rest of that operation only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class CProjectItem;

class CConfirmFileReplaceDlg {
 public:
  enum ReplaceAnswer { kAsk = 0, kReplaceAll = 1, kSkipAll = 2 };
  enum Button : WORD { kReplace = 1202, kReplaceAllButton = 1018, kSkip = 1203, kSkipAllButton = 1204 };

  // A file from disk (`newPath`) onto `existing`.
  bool AskReplaceFile(const std::wstring& newPath, const CProjectItem* existing);
  // A project entry moved onto `existing`.
  bool AskReplaceItem(const CProjectItem* moved, const CProjectItem* existing);
  int RememberedAnswer() const { return remembered_; }
  // How many times the dialog itself was shown.
  int Shown() const { return shown_; }

  // The texts the dialog shows (for the tests and the dialog's filling).
  std::wstring QuestionText() const;
  std::wstring ExistingSize() const;
  std::wstring ExistingDate() const;
  std::wstring NewSize() const;
  std::wstring NewDate() const;

 private:
  bool Ask();
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void Fill(HWND dialog);
  // Shows the icon in the dialog's control; the dialog keeps it until it ends.
  void ShowIcon(HWND dialog, int control, HICON icon);

  struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
  };
  // The icons the open dialog shows (static controls do not own theirs).
  std::vector<std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>> icons_;

  int remembered_ = kAsk;
  int shown_ = 0;
  const std::wstring* newPath_ = nullptr;
  const CProjectItem* newItem_ = nullptr;
  const CProjectItem* existing_ = nullptr;
};

// "modified: <long date>" of a DOS date for the user's locale (date only).
std::wstring ModifiedDateText(uint16_t dosDate, uint16_t dosTime);
