/*
 * Asks in a modal dialog whether a new entry may replace an existing one, and turns the button
 * pressed into yes or no. The two public questions store pointers to both sides, Ask builds the
 * template and runs the dialog, and Fill reads those pointers back through the text methods. The
 * pointers must therefore be set before Ask and stay valid until it returns. An answer for all is
 * kept in the object and settles its later questions without a dialog.
 */
#include "dialogs/confirm_replace.h"

#include <shellapi.h>

#include <cstdint>
#include <ctime>

#include "core/file.h"
#include "core/text.h"
#include "core/translation.h"
#include "dialogs/dialog_layout.h"
#include "model/project_item.h"
#include "seams/seams.h"
#include "text/path_strings.h"

namespace {

enum Control : WORD {
  kQuestion = 1021,
  kQuestionIcon = 1022,
  kExistingIcon = 1023,
  kNewIcon = 1024,
  kExistingGroup = 1206,
  kExistingSize = 1207,
  kExistingDate = 1208,
  kNewGroup = 1209,
  kNewSize = 1210,
  kNewDate = 1211,
};

constexpr DWORD kIcon = SS_ICON;
// Positions are in dialog units within the 270 by 137 area that Ask passes. Fill sets the icons
// and the empty texts, and replaces the text of kQuestion.
const burnproject::DialogControl kControls[] = {
    {0x82, nullptr, kQuestionIcon, kIcon, 7, 7, 21, 20, L""},
    {0x82, nullptr, kQuestion, SS_LEFT, 35, 7, 230, 24,
     L"This folder of the project already holds an entry of this name:"},
    {0x82, nullptr, kExistingGroup, SS_LEFT, 35, 36, 230, 8, L"Would you like to replace the existing entry"},
    {0x82, nullptr, kExistingIcon, kIcon, 45, 48, 21, 20, L""},
    {0x82, nullptr, kExistingSize, SS_LEFT, 75, 48, 190, 8, L""},
    {0x82, nullptr, kExistingDate, SS_LEFT, 75, 58, 190, 8, L""},
    {0x82, nullptr, kNewGroup, SS_LEFT, 35, 74, 230, 8, L"with this one?"},
    {0x82, nullptr, kNewIcon, kIcon, 45, 86, 21, 20, L""},
    {0x82, nullptr, kNewSize, SS_LEFT, 75, 86, 190, 8, L""},
    {0x82, nullptr, kNewDate, SS_LEFT, 75, 96, 190, 8, L""},
    {0x80, nullptr, CConfirmFileReplaceDlg::kReplace, BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 116, 60, 14, L"&Replace"},
    {0x80, nullptr, CConfirmFileReplaceDlg::kReplaceAllButton, BS_PUSHBUTTON | WS_TABSTOP, 72, 116, 60, 14,
     L"Replace &All"},
    {0x80, nullptr, CConfirmFileReplaceDlg::kSkip, BS_PUSHBUTTON | WS_TABSTOP, 137, 116, 60, 14, L"&Skip"},
    {0x80, nullptr, CConfirmFileReplaceDlg::kSkipAllButton, BS_PUSHBUTTON | WS_TABSTOP, 202, 116, 60, 14,
     L"S&kip All"},
};

// SHGFI_USEFILEATTRIBUTES makes the shell go by the path's text and not by the disk, so the file
// need not exist. The caller owns the icon and must destroy it.
HICON LargeIconOf(const std::wstring& path) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_LARGEICON | SHGFI_USEFILEATTRIBUTES))
    return nullptr;
  return info.hIcon;
}

void DiskDateOf(const std::wstring& path, uint16_t* date, uint16_t* time) {
  *date = *time = 0;
  tm modified{};
  if (wlcore::File::GetFileTimes(path.c_str(), nullptr, &modified, nullptr))
    wlcore::TmToDosDateTime(modified, date, time);
}

uint64_t DiskSizeOf(const std::wstring& path) {
  int64_t size = wlcore::File::SizeByPath(path.c_str());
  // A negative size must not reach the cast: -1 would become 18446744073709551615.
  return size > 0 ? uint64_t(size) : 0;
}

}  // namespace

std::wstring ModifiedDateText(uint16_t dosDate, uint16_t dosTime) {
  FILETIME file{};
  SYSTEMTIME system{};
  if (!DosDateTimeToFileTime(dosDate, dosTime, &file) || !FileTimeToSystemTime(&file, &system)) return std::wstring();
  // The translated word stands in quotes so that letters such as d, M or y in it are not read as
  // date fields. The date 0x5A21 (year 45 after 1980, month 1, day 1) gives that word, then
  // "Wednesday, 01 January 2025" with English names.
  const std::wstring picture = std::wstring(L"'") + GetTranslation(274) + L" 'dddd',' dd MMMM yyyy";
  wchar_t text[256] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, 0, &system, picture.c_str(), text, 256);
  return text;
}

bool CConfirmFileReplaceDlg::AskReplaceFile(const std::wstring& newPath, const CProjectItem* existing) {
  if (remembered_ != kAsk) return remembered_ == kReplaceAll;
  newPath_ = &newPath;
  // NewSize and NewDate prefer newItem_, so it must be null for them to read the file on disk.
  newItem_ = nullptr;
  existing_ = existing;
  bool answer = Ask();
  // The string belongs to the caller and may be gone after this call.
  newPath_ = nullptr;
  return answer;
}

bool CConfirmFileReplaceDlg::AskReplaceItem(const CProjectItem* moved, const CProjectItem* existing) {
  if (remembered_ != kAsk) return remembered_ == kReplaceAll;
  newPath_ = nullptr;
  newItem_ = moved;
  existing_ = existing;
  return Ask();
}

bool CConfirmFileReplaceDlg::Ask() {
  // Counted before the seam is tried, so a question answered there counts too; a remembered answer
  // never gets this far.
  ++shown_;
  INT_PTR button = 0;
  if (!qm::seams::AnswerModal(L"confirm file replace", nullptr, &button)) {
    std::vector<WORD> layout = burnproject::BuildDialogTemplate(
        DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 270, 137, L"Confirm File Replace", kControls,
        std::size(kControls));
    // The call returns only when the dialog has ended, so the local template and this object
    // outlive their use by it.
    button = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(layout.data()),
                                     nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
    // The static controls use these handles while the dialog is open, so they are destroyed only
    // now.
    icons_.clear();
  }
  switch (button) {
    case kReplace: return true;
    // Only the two "for all" buttons change remembered_, which both questions test first.
    case kReplaceAllButton: remembered_ = kReplaceAll; return true;
    case kSkipAllButton: remembered_ = kSkipAll; return false;
    default: return false;  // skip, or the dialog did not open
  }
}

std::wstring CConfirmFileReplaceDlg::QuestionText() const {
  const std::wstring question = L"This folder of the project already holds an entry of this name:";
  return existing_ ? question + L"\n" + existing_->GetFileName() : question;
}

std::wstring CConfirmFileReplaceDlg::ExistingSize() const {
  return existing_ ? burnproject::FormatSize(existing_->size) : std::wstring();
}

std::wstring CConfirmFileReplaceDlg::ExistingDate() const {
  return existing_ ? ModifiedDateText(existing_->dosDate, existing_->dosTime) : std::wstring();
}

std::wstring CConfirmFileReplaceDlg::NewSize() const {
  if (newItem_) return burnproject::FormatSize(newItem_->size);
  return newPath_ ? burnproject::FormatSize(DiskSizeOf(*newPath_)) : std::wstring();
}

std::wstring CConfirmFileReplaceDlg::NewDate() const {
  if (newItem_) return ModifiedDateText(newItem_->dosDate, newItem_->dosTime);
  if (!newPath_) return std::wstring();
  uint16_t date, time;
  DiskDateOf(*newPath_, &date, &time);
  return ModifiedDateText(date, time);
}

// Needs both sides; otherwise the controls keep the texts of the table.
void CConfirmFileReplaceDlg::Fill(HWND dialog) {
  if ((!newPath_ && !newItem_) || !existing_) return;
  if (HMODULE shell = LoadLibraryW(L"shell32.dll")) {
    // Loaded without LR_SHARED, the icon is a separate copy that outlives FreeLibrary and may be
    // destroyed with the others.
    ShowIcon(dialog, kQuestionIcon,
             static_cast<HICON>(LoadImageW(shell, MAKEINTRESOURCEW(146), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE)));
    FreeLibrary(shell);
  }
  SetDlgItemTextW(dialog, kQuestion, QuestionText().c_str());
  ShowIcon(dialog, kExistingIcon, LargeIconOf(existing_->fullPath));
  SetDlgItemTextW(dialog, kExistingSize, ExistingSize().c_str());
  SetDlgItemTextW(dialog, kExistingDate, ExistingDate().c_str());
  // The check at the top guarantees newPath_ is set whenever newItem_ is null.
  const std::wstring newPath = newItem_ ? newItem_->fullPath : *newPath_;
  ShowIcon(dialog, kNewIcon, LargeIconOf(newPath));
  SetDlgItemTextW(dialog, kNewSize, NewSize().c_str());
  SetDlgItemTextW(dialog, kNewDate, NewDate().c_str());
}

void CConfirmFileReplaceDlg::ShowIcon(HWND dialog, int control, HICON icon) {
  if (!icon) return;
  // Takes ownership, so callers must not destroy the icon themselves.
  icons_.emplace_back(icon);
  SendDlgItemMessageW(dialog, control, STM_SETICON, WPARAM(icon), 0);
}

INT_PTR CALLBACK CConfirmFileReplaceDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Only WM_INITDIALOG carries the object in lParam; later messages do without it.
    reinterpret_cast<CConfirmFileReplaceDlg*>(lParam)->Fill(dialog);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    WORD id = LOWORD(wParam);
    // The button's id becomes the dialog's result, which Ask switches on.
    if (id == kReplace || id == kReplaceAllButton || id == kSkip || id == kSkipAllButton) EndDialog(dialog, id);
    return TRUE;
  }
  return FALSE;
}
