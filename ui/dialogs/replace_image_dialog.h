// The question asked when a copied or moved picture meets a file of the same
// name (216): both pictures side by side with their own facts (folder, name,
// dimensions, file size, last write), a proposed new name, and the answers
// rename, delete the incoming file, replace, skip or cancel, optionally for
// the rest of the operation.
#pragma once

#include <windows.h>

#include <string>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CImage;

class CReplaceImageDlg : public CDialog<216, true> {
 public:
  using Template = CDialog<216, true>;
  enum : int { kTargetFrame = 1029, kSourceFrame = 1030, kDoNotAsk = 1021, kNewName = 1023, kRename = 1022,
               kDelete = 1027, kReplace = 1028, kSkip = 101, kTargetPicture = 1470, kSourcePicture = 1471 };
  // The facts of each side: folder, name, dimensions, size, last write.
  static constexpr int kTargetFacts[5] = {1232, 1227, 1064, 1065, 1066};
  static constexpr int kSourceFacts[5] = {1225, 1226, 1069, 1067, 1068};

  CReplaceImageDlg() = default;
  ~CReplaceImageDlg() override;

  std::wstring sourcePath;  // the incoming file
  std::wstring targetPath;  // the file that exists
  std::wstring newName;     // in: the proposed name; out after Rename: the full new path
  int doNotAskAgain = 0;

  BEGIN_MSG_MAP(CReplaceImageDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
  COMMAND_ID_HANDLER(kRename, OnAnswer)
  COMMAND_ID_HANDLER(kDelete, OnAnswer)
  COMMAND_ID_HANDLER(kReplace, OnAnswer)
  COMMAND_ID_HANDLER(kSkip, OnAnswer)
  COMMAND_ID_HANDLER(IDCANCEL, OnAnswer)
  COMMAND_ID_HANDLER(IDOK, OnIgnored)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnAnswer(WORD, WORD id, HWND, BOOL& handled);
  LRESULT OnIgnored(WORD, WORD, HWND, BOOL&) { return 0; }
  void ShowFacts(const std::wstring& path, CImage* image, const int (&ids)[5]);

  CImage* targetImage_ = nullptr;
  CImage* sourceImage_ = nullptr;
};

// The facts' texts: "<width> x <height>" and the last-write time as stored
// (universal time) in the user's short date and time without seconds.
std::wstring DimensionsText(int width, int height);
std::wstring LastWriteText(const FILETIME& time);
// The path a Rename answer goes to: a relative name lands in the existing
// file's folder with the incoming file's extension.
std::wstring RenameTarget(const std::wstring& typed, const std::wstring& targetPath, const std::wstring& sourcePath);

struct ReplaceQuestion;
struct ReplaceAnswer;
// The application's replace question, answered by this dialog.
void RunReplaceImageDialog(HWND owner, const ReplaceQuestion& question, ReplaceAnswer* answer);
