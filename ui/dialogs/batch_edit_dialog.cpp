/*
 * Runs one picture command over the selected files on a worker thread, so that the dialog's own
 * thread stays free to repaint and take Cancel. OnInitDialog starts WorkerMain, and
 * BatchWorker::Run looks the command up in kCommands, lets AskSettings build the job and then has
 * ProcessFiles walk the selection. The worker reads the dialog's fields directly, so the caller
 * must set them before the dialog opens. The dialog ends in OnWorkerDone, which the worker reaches
 * with its last message, or which is posted when the thread could not start.
 */
#include "ui/dialogs/batch_edit_dialog.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <memory>
#include <string>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/pictures/image_cache.h"
#include "app/pictures/picture_metadata.h"
#include "imaging/depth_filters.h"
#include "imaging/filter_geometry.h"
#include "imaging/filter_resize.h"
#include "imaging/filter_tone.h"
#include "imaging/image.h"
#include "imaging/jpeg_transform.h"
#include "ui/dialogs/adjustment_dialogs.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/value_dialogs.h"

// Shared by all instances and null unless set from outside, so ProcessFiles tests it before each
// call.
CFilterProgressDialog::FileHook CFilterProgressDialog::fileStarted = nullptr;

namespace {

constexpr UINT kBeginPreview = WM_USER + 102;  // the view shows a working copy
constexpr UINT kEndPreview = WM_USER + 103;    // 1 keeps it, 0 shows the picture set aside

// Which question the worker asks before it touches a file. With kNone the command id alone decides
// the filter.
enum class Settings { kNone, kBrightness, kHueSaturation, kColorBalance, kPosterize, kIndexed, kSize, kRotate };

// One row per command. The text of titleKey becomes the window title and part of the status line;
// the text of nameKey becomes operationName, which goes in front of the file name when results are
// saved beside their sources.
struct BatchCommand {
  int id;
  const wchar_t* titleKey;
  const wchar_t* nameKey;
  Settings settings;
  int lossless;  // FilterJpegTran's operation, 0 none
  // Degrees for the lossless turn. Command 478 has 0 here because its angle comes from the user.
  int angle;
};

// Rows with a lossless operation still need a filter, because pictures that are not JPEG, and JPEG
// files whose transform fails, take the decoding route. A kNone row also needs its id in
// MakeEditCommandFilter: without a filter Run processes no file.
const BatchCommand kCommands[] = {
    {164, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING8", Settings::kBrightness, 0, 0},
    {165, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING10", Settings::kHueSaturation, 0, 0},
    {166, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING7", Settings::kNone, 0, 0},
    {167, L"ID_FILTERROGRESSDLG_RESIZING", L"ID_FILTERPROGRESSDLG_STRING14", Settings::kSize, 0, 0},
    {282, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING9", Settings::kColorBalance, 0, 0},
    {288, L"ID_FILTERROGRESSDLG_FLIPPING", L"ID_FILTERPROGRESSDLG_STRING13", Settings::kNone,
     FilterJpegTran::kFlipHorizontal, 0},
    {289, L"ID_FILTERROGRESSDLG_FLIPPING", L"ID_FILTERPROGRESSDLG_STRING13", Settings::kNone,
     FilterJpegTran::kFlipVertical, 0},
    {464, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING5", Settings::kNone, 0, 0},
    {467, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING6", Settings::kNone, 0, 0},
    {468, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING11", Settings::kPosterize, 0, 0},
    {469, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING2", Settings::kNone, 0, 0},
    {470, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING1", Settings::kNone, 0, 0},
    {471, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING4", Settings::kIndexed, 0, 0},
    {472, L"ID_FILTERROGRESSDLG_CONVERTING", L"ID_FILTERPROGRESSDLG_STRING3", Settings::kNone, 0, 0},
    {475, L"ID_FILTERROGRESSDLG_ROTATING", L"ID_FILTERPROGRESSDLG_STRING12", Settings::kNone, FilterJpegTran::kRotate,
     180},
    {476, L"ID_FILTERROGRESSDLG_ROTATING", L"ID_FILTERPROGRESSDLG_STRING12", Settings::kNone, FilterJpegTran::kRotate,
     90},
    {477, L"ID_FILTERROGRESSDLG_ROTATING", L"ID_FILTERPROGRESSDLG_STRING12", Settings::kNone, FilterJpegTran::kRotate,
     270},
    {478, L"ID_FILTERROGRESSDLG_ROTATING", L"ID_FILTERPROGRESSDLG_STRING12", Settings::kRotate, 0, 0},
};

// Null for an unknown id; Run then goes straight to its closing message.
const BatchCommand* FindBatchCommand(int id) {
  for (const BatchCommand& command : kCommands) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

// Tells whether an adjustment would change nothing. AskSettings treats that like a cancelled
// dialog, so files are not rewritten without effect.
bool AllZero(const int* values, int count) {
  for (int i = 0; i < count; i++) {
    if (values[i] != 0) return false;
  }
  return true;
}

// What the settings step leaves for the files.
struct BatchJob {
  // Required: Run starts on the files only when this is set, even if the lossless transform could
  // handle them.
  std::unique_ptr<Filter> filter;
  std::unique_ptr<FilterJpegTran> lossless;
  bool firstDone = false;  // the view's working copy is the first file's result
};

// Lives on the worker thread's stack for a single run. It holds only a reference to the dialog,
// which stays valid because the dialog waits for kWorkerDone before it ends.
class BatchWorker {
 public:
  explicit BatchWorker(CFilterProgressDialog& dialog) : d_(dialog) {}
  void Run();

 private:
  bool AskSettings(const BatchCommand& command);
  template <class Dialog>
  bool AskAdjustment(Dialog& dialog);
  void ProcessFiles();
  bool ItemPath(int index, wchar_t* path);
  std::wstring Destination(const wchar_t* path);
  // The control belongs to the dialog's thread, so this call waits until that thread has handled
  // it. The dialog's thread must therefore never block on the worker.
  void SetStatus(const std::wstring& text) { SetDlgItemTextW(d_.m_hWnd, CFilterProgressDialog::kStatus, text.c_str()); }
  void Step() { SendDlgItemMessageW(d_.m_hWnd, CFilterProgressDialog::kProgress, PBM_STEPIT, 0, 0); }

  CFilterProgressDialog& d_;
  BatchJob job_;
  std::wstring title_;
};

// Each condition guards the next: an unknown command, refused settings or a missing filter skips
// the files, but the closing message is sent in every case. Without it the dialog would stay open,
// hidden.
void BatchWorker::Run() {
  const BatchCommand* command = FindBatchCommand(d_.command);
  if (command && AskSettings(*command) && job_.filter) ProcessFiles();
  job_.filter.reset();
  job_.lossless.reset();
  // The worker must not use d_ after this call, because the dialog may be gone once it returns.
  SendMessageW(d_.m_hWnd, CFilterProgressDialog::kWorkerDone, 0, 0);
}

// Hands the dialog two pictures: the view's picture from before kBeginPreview as the source, and
// the one the view shows afterwards as the copy to work on. True means OK was pressed. Each caller
// must follow with endPreview whatever the answer, or the view would stay on the working copy.
template <class Dialog>
bool BatchWorker::AskAdjustment(Dialog& dialog) {
  CImageViewBase* view = d_.imageView;
  HWND viewWindow = view ? view->m_hWnd : nullptr;
  dialog.ownerFrame = d_.ownerFrame;
  dialog.imageView = view;
  if (viewWindow) {
    dialog.sourceImage = view->m_image;  // set aside by the next message
    SendMessageW(viewWindow, kBeginPreview, 0, 0);
    dialog.workingImage = view->m_image;
    // An unchanged pointer means the view made no separate copy. Both are cleared so that the
    // dialog does not work on the original picture.
    if (dialog.workingImage == dialog.sourceImage) dialog.sourceImage = dialog.workingImage = nullptr;
  }
  return dialog.DoModal(d_.ownerFrame) == IDOK;
}

// Fills job_ from the command's row and the user's answers. False means there is nothing to do: a
// dialog was cancelled or its values were neutral.
bool BatchWorker::AskSettings(const BatchCommand& command) {
  title_ = theApp.GetLocalizedText(command.titleKey);
  SetWindowTextW(d_.m_hWnd, title_.c_str());
  lstrcpynW(d_.operationName, theApp.GetLocalizedText(command.nameKey).c_str(), MAX_PATH);
  if (command.lossless) {
    job_.lossless = std::make_unique<FilterJpegTran>();
    job_.lossless->operation = command.lossless;
    job_.lossless->angle = command.angle;
  }
  HWND owner = d_.ownerFrame;
  HWND viewWindow = d_.imageView ? d_.imageView->m_hWnd : nullptr;
  // An adjustment ends its preview: the shown picture keeps the result only
  // when the results replace the files.
  auto endPreview = [&](bool accepted, bool applied) {
    if (!viewWindow) return;
    // Any save option other than 0 leaves the shown file unchanged on disk, so the view must go
    // back to the picture set aside.
    bool keep = accepted && d_.saveOption == 0;
    SendMessageW(viewWindow, kEndPreview, keep ? 1 : 0, 0);
    CImage* shown = d_.imageView->m_image;
    // The view's picture may stand in for the first result only if the adjustment was applied to
    // it and it is complete at full size; otherwise the first file is opened and filtered like the
    // rest.
    job_.firstDone = keep && applied && shown && shown->IsCompleteAtFullSize();
  };
  switch (command.settings) {
    case Settings::kNone:
      job_.filter.reset(MakeEditCommandFilter(command.id));
      return true;
    case Settings::kBrightness: {
      CBrightnessContrastDialog dialog;
      // Zero for both values counts as no change. The preview is ended before the filter is made,
      // on refusal as well.
      bool ok = AskAdjustment(dialog) && (dialog.brightness != 0 || dialog.contrast != 0);
      endPreview(ok, dialog.applied);
      if (ok) job_.filter.reset(dialog.MakeFilter());
      return ok;
    }
    case Settings::kPosterize: {
      CPosterizeDialog dialog;
      bool ok = AskAdjustment(dialog) && dialog.levels != 0;
      endPreview(ok, dialog.applied);
      if (ok) job_.filter.reset(dialog.MakeFilter());
      return ok;
    }
    case Settings::kColorBalance: {
      CColorBalanceDialog dialog;
      // Reads the table as nine ints in a row; a single nonzero entry is enough to go on.
      bool ok = AskAdjustment(dialog) && !AllZero(&dialog.balance[0][0], 9);
      endPreview(ok, dialog.applied);
      if (ok) job_.filter.reset(dialog.MakeFilter());
      return ok;
    }
    case Settings::kHueSaturation: {
      CHueSaturationDialog dialog;
      // Refused only if all 21 values are zero, so one lightness entry of 5 with the rest at 0
      // still runs.
      bool ok = AskAdjustment(dialog) && !(AllZero(dialog.hue, 7) && AllZero(dialog.saturation, 7) &&
                                           AllZero(dialog.lightness, 7));
      endPreview(ok, dialog.applied);
      if (ok) job_.filter.reset(dialog.MakeFilter());
      return ok;
    }
    case Settings::kIndexed: {
      CIndexedColorDialog dialog;
      dialog.colorCount = 256;
      if (dialog.DoModal(owner) != IDOK) return false;
      auto* filter = new FilterQuantize;
      filter->maxColors = dialog.colorCount;
      job_.filter.reset(filter);
      return true;
    }
    case Settings::kSize: {
      // The shown picture only supplies the starting size, 0 by 0 without one. The chosen mode,
      // percentage and size then apply to each file.
      CImageSizeDialog dialog(d_.currentImage ? d_.currentImage->fullWidth : 0,
                              d_.currentImage ? d_.currentImage->fullHeight : 0);
      if (dialog.DoModal(owner) != IDOK) return false;
      auto* filter = new FilterResize;
      filter->mode = dialog.resizeMode;
      filter->percent = dialog.percent;
      filter->width = dialog.newWidth;
      filter->height = dialog.newHeight;
      job_.filter.reset(filter);
      return true;
    }
    case Settings::kRotate: {
      CRotateCanvasDialog dialog;
      if (dialog.DoModal(owner) != IDOK || dialog.angle == 0) return false;
      auto* filter = new FilterRotate;
      // Direction 1 turns the other way: an entered 30 becomes -30.
      filter->angle = dialog.direction == 1 ? -dialog.angle : dialog.angle;
      job_.filter.reset(filter);
      return true;
    }
  }
  return false;
}

// Maps a running index to its list. With lists of 3 and 5 items, index 4 passes the first list,
// becomes 1 and names the second item of the second list. Null lists count as empty. False means
// the index lies past the end or the item gave no path.
bool BatchWorker::ItemPath(int index, wchar_t* path) {
  path[0] = 0;
  for (CItems* list : d_.itemLists) {
    int count = list ? list->GetCount() : 0;
    if (index < count) {
      list->GetItemPath(path, MAX_PATH, index);
      return path[0] != 0;
    }
    index -= count;
  }
  return false;
}

// Empty when no usable name exists, and the file is then skipped. Option 2 keeps just the file
// name: C:\a\x.jpg with the folder D:\out gives D:\out\x.jpg. Values other than 1 and 2 return the
// source path itself.
std::wstring BatchWorker::Destination(const wchar_t* path) {
  if (d_.saveOption == 1) return BesideResultPath(path, d_.operationName);
  if (d_.saveOption == 2) {
    wchar_t joined[MAX_PATH];
    if (!PathCombineW(joined, d_.outputFolder, PathFindFileNameW(path))) return L"";
    return joined;
  }
  return path;
}

// Tries three routes per file, cheapest first: the lossless JPEG transform, the picture already
// adjusted in the view, then opening, filtering and saving. A file that fails is passed over and
// the rest go on.
void BatchWorker::ProcessFiles() {
  CenterWindowOn(d_.m_hWnd, d_.ownerFrame);
  ShowWindow(d_.m_hWnd, SW_SHOW);
  for (int i = 0; d_.selection && i < int(d_.selection->size()); i++) {
    int count = int(d_.selection->size());
    SetStatus(LocalizedFormat(L"ID_FILTERPROGRESSDLG_MSG1", {title_, std::to_wstring(i + 1), std::to_wstring(count)}));
    // Steps as a file begins, so skipped files count too: of 4 files, the bar stands at 4 while
    // the last is being worked on.
    Step();
    // Cancel is looked at between files, so a file already begun is finished.
    if (d_.cancelled) break;
    if (CFilterProgressDialog::fileStarted) CFilterProgressDialog::fileStarted(d_, i);
    wchar_t path[MAX_PATH];
    if (!ItemPath((*d_.selection)[i], path)) continue;
    ImageFormat format = GetImageFormatFromPath(path);
    if (format == kFormatEmf || format == kFormatWmf) {
      theApp.ShowError(theApp.GetLocalizedText(L"ID_FILTERPROGRESSDLG_MSG2").c_str(), GetActiveWindow());
      continue;
    }
    std::wstring target = Destination(path);
    if (target.empty()) continue;  // no name fits
    // A failed transform is not an error here: the file falls through to the decoding route below.
    if (job_.lossless && format == kFormatJpeg && job_.lossless->TransformFile(target.c_str(), path)) {
      TurnJpegFileMetadata(target.c_str(), job_.lossless->operation, job_.lossless->angle);
      theApp.OnFileModified(target.c_str());
      if (d_.cancelled) break;
      continue;
    }
    // Applies to the first selected file only, the one the preview stands for. firstDone is set by
    // adjustments alone, which have no lossless operation, and only when results replace the
    // files, so saving in place is right.
    if (i == 0 && job_.firstDone && d_.imageView && d_.imageView->m_image) {
      theApp.SaveImageInPlace(d_.imageView->m_image, true, false, nullptr);
      continue;
    }
    CImage* source = theApp.OpenImage(path, -1, -1, 0.0, false, false, true);
    if (!source) continue;
    // Decoding may still be running when the picture is handed over, and the filter needs all its
    // pixels. The wait has no time limit, so Cancel takes effect after it.
    if (source->decodeThread) WaitForSingleObject(source->decodeThread, INFINITE);
    // The result carries the source file's metadata (turned with a turn),
    // also when it is written under another name.
    CImage* result = NewEditedPicture(target.c_str(), source, *job_.filter);
    // With an empty source or a failed filter nothing is saved, and both pictures are let go here
    // because the loop moves on.
    if (source->IsEmpty() || !job_.filter->Apply(result, source)) {
      result->Release();
      theApp.ReleaseImage(source);
      continue;
    }
    theApp.ReleaseImage(source);
    // The saving service writes through a temporary file: a failed write
    // leaves the file as it was.
    theApp.SaveImageInPlace(result, true, d_.saveOption != 0, d_.m_hWnd);
    theApp.ReleaseImage(result);
  }
  Step();
}

}  // namespace

Filter* MakeEditCommandFilter(int id) {
  switch (id) {
    case 166: return new FilterDesaturate;
    case 464: return new FilterInvert;
    case 467: return new FilterEqualize;
    case 469: return new FilterBitmap;
    case 470: return new FilterGrayscale;
    case 472: return new FilterRGBColor;
    case 288:
    case 289: {
      auto* flip = new FilterFlip;
      // Must agree with the lossless operations in kCommands: 288 flips horizontally, 289
      // vertically.
      flip->direction = id == 288 ? 0 : 1;
      return flip;
    }
    case 475:
    case 476:
    case 477: {
      auto* rotate = new FilterRotate;
      // The same angles as in kCommands, so that JPEG and other files of one run turn alike.
      rotate->angle = id == 475 ? 180.0 : id == 476 ? 90.0 : 270.0;
      return rotate;
    }
    default: return nullptr;
  }
}

// If "Invert a.jpg" is taken, "Invert (1) a.jpg" is tried, then "Invert (2) a.jpg". The name is
// free when asked for but not reserved.
std::wstring BesideResultPath(const wchar_t* sourcePath, const wchar_t* operation) {
  wchar_t folder[MAX_PATH] = {}, name[MAX_PATH] = {};
  SplitPath(folder, name, sourcePath);
  std::wstring path = std::wstring(folder) + L"\\" + operation + L" " + name;
  for (int n = 1; GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; n++) {
    path = std::wstring(folder) + L"\\" + operation + L" (" + std::to_wstring(n) + L") " + name;
    if (path.size() >= MAX_PATH) return L"";
  }
  // Needed for the first name too: a path that is too long fails the lookup and so looks free. The
  // longest accepted has 259 characters, leaving room for the terminator in MAX_PATH.
  return path.size() < MAX_PATH ? path : L"";
}

// Closes a handle that OnWorkerDone has not already closed and cleared. Closing it does not stop
// the thread.
CFilterProgressDialog::~CFilterProgressDialog() {
  if (workerThread_) CloseHandle(workerThread_);
}

LRESULT CFilterProgressDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SetDlgItemTextW(kCancel, theApp.GetLocalizedText(L"ID_CANCEL").c_str());
  // Out of sight while the worker asks the settings.
  SetWindowPos(nullptr, -10000, -10000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  int count = selection ? int(selection->size()) : 0;
  ::SendDlgItemMessageW(m_hWnd, kProgress, PBM_SETRANGE32, 0, count);
  ::SendDlgItemMessageW(m_hWnd, kProgress, PBM_SETSTEP, 1, 0);
  SetDlgItemTextW(kStatus, theApp.GetLocalizedText(L"ID_FILTERROGRESSDLG_PREPARING").c_str());
  // Started after the controls are set up, because the worker may send its first text to the
  // dialog at once.
  workerThread_ = CreateThread(nullptr, 0, WorkerMain, this, 0, nullptr);
  // Posted, not sent, so that the dialog ends after its initialisation has returned.
  if (!workerThread_) ::PostMessageW(m_hWnd, kWorkerDone, 0, 0);
  return FALSE;  // handled here: no centring, no focus
}

DWORD WINAPI CFilterProgressDialog::WorkerMain(void* self) {
  BatchWorker worker(*static_cast<CFilterProgressDialog*>(self));
  worker.Run();
  return 0;
}

LRESULT CFilterProgressDialog::OnWorkerDone(UINT, WPARAM, LPARAM, BOOL&) {
  if (workerThread_) {
    // Sent by the worker as its last act (it waits for this answer, then ends).
    CloseHandle(workerThread_);
    workerThread_ = nullptr;
  }
  // The result follows the Cancel flag alone; a run that processed no file still gives IDOK.
  EndDialog(cancelled ? IDCANCEL : IDOK);
  return 0;
}

LRESULT CFilterProgressDialog::OnCancelButton(WORD, WORD, HWND, BOOL&) {
  // Only raises the flag, which is atomic because the worker reads it from its own thread. The
  // dialog stays open until the worker reports back.
  cancelled = true;
  return 0;
}
