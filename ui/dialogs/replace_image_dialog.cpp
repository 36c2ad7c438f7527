/*
 * Shows the two pictures that compete for one file name and turns the button pressed into an
 * answer for the caller. RunReplaceImageDialog fills the paths and the proposed name before
 * DoModal. OnInitDialog then decodes both previews and writes their facts, and OnDrawItem paints
 * from the same two images. The answer buttons end in OnAnswer, which leaves the name and the
 * check box state in public fields that are read back once the dialog has closed.
 */
#include "ui/dialogs/replace_image_dialog.h"

#include <shlwapi.h>

#include <algorithm>

#include "app/application.h"
#include "app/files/file_operations.h"
#include "imaging/image.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kTexts[] = {
    {0, L"ID_REPLACEIMAGEDLG"},
    {CReplaceImageDlg::kTargetFrame, L"ID_REPLACEIMAGEDLG_DEST_IMAGEFRAME"},
    {CReplaceImageDlg::kSourceFrame, L"ID_REPLACEIMAGEDLG_SRC_IMAGEFRAME"},
    {1455, L"ID_PATH_TITLE"},
    {1465, L"ID_FILENAME_TITLE"},
    {1456, L"ID_DIMENSIONS_TITLE"},
    {1457, L"ID_SIZE_TITLE"},
    {1458, L"ID_LAST_MODIFIED_TITLE"},
    {1463, L"ID_PATH_TITLE"},
    {1464, L"ID_FILENAME_TITLE"},
    {1462, L"ID_DIMENSIONS_TITLE"},
    {1461, L"ID_SIZE_TITLE"},
    {1460, L"ID_LAST_MODIFIED_TITLE"},
    {CReplaceImageDlg::kDoNotAsk, L"ID_REPLACEIMAGEDLG_DONOTASK"},
    {1459, L"ID_REPLACEIMAGEDLG_5"},
    {CReplaceImageDlg::kRename, L"ID_RENAMEDLG_RENAME"},
    {CReplaceImageDlg::kDelete, L"ID_DELETE_BTN"},
    {CReplaceImageDlg::kReplace, L"ID_RENAMEDLG_REPLACE"},
    {CReplaceImageDlg::kSkip, L"ID_RENAMEDLG_SKIP"},
    {IDCANCEL, L"ID_CANCEL"},
};

// The size asked of the decoder. OnDrawItem measures the real box, so the two need not match
// exactly.
constexpr int kPreviewWidth = 240;
constexpr int kPreviewHeight = 190;

// Cuts at the last slash of either kind and drops the slash: "C:\a\b.jpg" gives "C:\a". A bare
// name gives empty text.
std::wstring FolderOfPath(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

std::wstring NameOfPath(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A reduced decode of the picture, waited for; null when it cannot be opened.
CImage* OpenPreview(const std::wstring& path) {
  CImage* image = theApp.OpenImage(path.c_str(), kPreviewWidth, kPreviewHeight, 0.0, false, false, true);
  // The wait blocks the caller until the decode has ended, because ShowFacts reads the dimensions
  // right after this returns.
  if (image && image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
  return image;
}

}  // namespace

std::wstring DimensionsText(int width, int height) {
  return std::to_wstring(width) + L" x " + std::to_wstring(height);
}

std::wstring LastWriteText(const FILETIME& time) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&time, &st)) return L"";
  // Zeroed buffers leave a part empty when its formatting call fails.
  wchar_t date[64] = {}, clock[64] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 64);
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, clock, 64);
  return std::wstring(date) + L" " + clock;
}

// Typing "cat.png" for target "D:\pics\dog.jpg" and source "E:\in\dog.jpg" gives
// "D:\pics\cat.jpg": the typed extension is dropped, since renaming does not convert the picture.
std::wstring RenameTarget(const std::wstring& typed, const std::wstring& targetPath, const std::wstring& sourcePath) {
  // A slash or colon marks a typed path, which is returned untouched, its own extension included.
  if (typed.find_first_of(L"\\/:") != std::wstring::npos) return typed;
  std::wstring stem = typed;
  size_t dot = stem.find_last_of(L'.');
  // Only the last suffix goes ("a.b.png" keeps "a.b"), and a dot in first place is part of the
  // name.
  if (dot != std::wstring::npos && dot > 0) stem.erase(dot);
  // The dot is looked for in the name alone, so that one in a folder name is not taken for the
  // start of an extension.
  std::wstring name = NameOfPath(sourcePath);
  size_t sourceDot = name.find_last_of(L'.');
  std::wstring extension = sourceDot == std::wstring::npos ? L"" : name.substr(sourceDot);
  return FolderOfPath(targetPath) + L"\\" + stem + extension;
}

// The dialog holds both images until here, so they can be painted as long as the window lives.
// Either is null when its preview could not be opened or the dialog was never initialised.
CReplaceImageDlg::~CReplaceImageDlg() {
  if (targetImage_) theApp.ReleaseImage(targetImage_);
  if (sourceImage_) theApp.ReleaseImage(sourceImage_);
}

void CReplaceImageDlg::ShowFacts(const std::wstring& path, CImage* image, const int (&ids)[5]) {
  SetDlgItemTextW(ids[0], FolderOfPath(path).c_str());
  SetDlgItemTextW(ids[1], NameOfPath(path).c_str());
  // The full size is shown because the decoded one is reduced. The temporary text lives until the
  // end of this statement; a pointer to it kept for later would dangle.
  SetDlgItemTextW(ids[2], image && !image->IsEmpty() ? DimensionsText(image->fullWidth, image->fullHeight).c_str()
                                                    : L"");
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  // Size and time come from the file system, so they appear even for a picture that cannot be
  // decoded. On failure these two controls are left as they are.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return;
  wchar_t size[50] = {};
  // The high half is widened before the shift: high 1 and low 1073741824 make 5368709120 bytes.
  StrFormatByteSizeW((LONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow, size, 50);
  SetDlgItemTextW(ids[3], size);
  SetDlgItemTextW(ids[4], LastWriteText(data.ftLastWriteTime).c_str());
}

LRESULT CReplaceImageDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kTexts);
  SetDlgItemTextW(kNewName, newName.c_str());
  CheckDlgButton(kDoNotAsk, doNotAskAgain ? BST_CHECKED : BST_UNCHECKED);
  sourceImage_ = OpenPreview(sourcePath);
  targetImage_ = OpenPreview(targetPath);
  ShowFacts(targetPath, targetImage_, kTargetFacts);
  ShowFacts(sourcePath, sourceImage_, kSourceFacts);
  // FALSE lets the message go on through the map to the base dialog class.
  handled = FALSE;
  return TRUE;
}

// The two previews: each picture shrunk to fit its box on the face colour.
LRESULT CReplaceImageDlg::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  CImage* image = item->CtlID == UINT(kTargetPicture) ? targetImage_
                  : item->CtlID == UINT(kSourcePicture) ? sourceImage_
                                                        : nullptr;
  // A null image can also mean a failed preview, so the id decides whether the control is one of
  // ours.
  if (item->CtlID != UINT(kTargetPicture) && item->CtlID != UINT(kSourcePicture)) {
    handled = FALSE;
    return 0;
  }
  const RECT& box = item->rcItem;
  // Painted first, so the margins, or the whole box without a picture, show the face colour.
  FillRect(item->hDC, &box, GetSysColorBrush(COLOR_BTNFACE));
  if (!image || image->IsEmpty() || !image->bitmapInfo) return TRUE;
  int boxWidth = box.right - box.left, boxHeight = box.bottom - box.top;
  int width = image->width, height = image->height;
  // Pictures only shrink; smaller ones keep their size and are centred. A 240 x 160 picture in a
  // 120 x 100 box gets scale min(0.5, 0.625) = 0.5, so it is drawn 120 x 80, 10 pixels down.
  if (width > boxWidth || height > boxHeight) {
    double scale = std::min(double(boxWidth) / width, double(boxHeight) / height);
    // At least one pixel is kept, or a very long, thin picture would round to nothing.
    width = std::max(1, int(width * scale));
    height = std::max(1, int(height * scale));
  }
  int x = box.left + (boxWidth - width) / 2, y = box.top + (boxHeight - height) / 2;
  // Held while the pixels are read, so that a thread taking the same lock cannot change them
  // during the drawing.
  EnterCriticalSection(&image->lock);
  SetStretchBltMode(item->hDC, HALFTONE);
  StretchDIBits(item->hDC, x, y, width, height, 0, 0, image->width, image->height, image->bits, image->bitmapInfo,
                DIB_RGB_COLORS, SRCCOPY);
  LeaveCriticalSection(&image->lock);
  return TRUE;
}

// Shared by all the answer buttons, cancel included; the button's id becomes the result of
// DoModal.
LRESULT CReplaceImageDlg::OnAnswer(WORD, WORD id, HWND, BOOL&) {
  wchar_t typed[MAX_PATH] = {};
  GetDlgItemTextW(kNewName, typed, MAX_PATH);
  newName = typed;
  doNotAskAgain = IsDlgButtonChecked(kDoNotAsk) == BST_CHECKED ? 1 : 0;
  if (id == kRename) {
    std::wstring path = RenameTarget(newName, targetPath, sourcePath);
    // The empty name is tested by itself, as RenameTarget would still make a path such as
    // "D:\pics\.jpg" from it. An existing folder of that name blocks the rename just as a file
    // does.
    if (newName.empty() || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ShowDialogMessage(m_hWnd, L"ID_FILEEXISTS", MB_ICONWARNING | MB_OK);
      return 0;  // the dialog stays open with the name as typed
    }
    newName = path;
  }
  EndDialog(id);
  return 0;
}

void RunReplaceImageDialog(HWND owner, const ReplaceQuestion& question, ReplaceAnswer* answer) {
  CReplaceImageDlg dialog;
  dialog.sourcePath = question.source;
  dialog.targetPath = question.destination;
  dialog.newName = NameOfPath(question.suggestedName ? question.suggestedName : L"");
  INT_PTR result = dialog.DoModal(owner);
  // -1 means the dialog could not be shown, which counts as cancel. Otherwise the button id is
  // passed on as the choice.
  answer->choice = result == -1 ? kReplaceCancel : int(result);
  answer->newName = dialog.newName;
  answer->applyToAll = dialog.doNotAskAgain == 1;
}
