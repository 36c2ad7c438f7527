/*
 * Runs one pixel command of the Image menu on a frame's selection. RunImageEdit looks the id up in
 * kCommands and makes an ImageEdit that lives for that one run. Run then chooses between the
 * single picture on show and a batch. The single picture goes through AskParameters, which leaves
 * a filter in filter_, then through TryLossless, and through ApplyFilter when that declines. A
 * successful AskParameters with no filter means that the live preview has already become the
 * result. The batch passes only the command id and the selection to its progress dialog.
 */
#include "ui/viewer/frame_image_edit.h"

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/core/frame_base.h"
#include "app/core/wait_cursor.h"
#include "app/pictures/picture_metadata.h"
#include "app/items/item_list.h"
#include "imaging/depth_filters.h"
#include "imaging/filter_geometry.h"
#include "imaging/filter_resize.h"
#include "imaging/filter_tone.h"
#include "imaging/image.h"
#include "imaging/jpeg_transform.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/dialogs/save_images_dialog.h"
#include "ui/viewer/frame_editing.h"
#include "ui/viewer/image_view.h"

namespace {

// How a command gets its parameters: kPreview works live on the view, the next three ask for
// values first, and kNone starts at once.
enum class Dialog { kNone, kPreview, kIndexedColor, kImageSize, kRotateCanvas };

struct EditCommand {
  UINT id;
  Dialog dialog;
  int losslessOperation;  // FilterJpegTran's, 0 none
  // Read together with kRotate; the flips leave it 0.
  int losslessAngle;
  // Handed to the frame's Show by ApplyFilter alone; the lossless path and an accepted preview do
  // not consult it.
  bool keepZoom;
};

const EditCommand kCommands[] = {
    {164, Dialog::kPreview, 0, 0, true},        // brightness and contrast
    {282, Dialog::kPreview, 0, 0, true},        // colour balance
    {165, Dialog::kPreview, 0, 0, true},        // hue and saturation
    {468, Dialog::kPreview, 0, 0, true},        // posterize
    {166, Dialog::kNone, 0, 0, true},           // desaturate
    {464, Dialog::kNone, 0, 0, true},           // invert
    {467, Dialog::kNone, 0, 0, true},           // equalize
    {469, Dialog::kNone, 0, 0, false},          // bitmap (1 bit)
    {470, Dialog::kNone, 0, 0, true},           // grey scale
    {471, Dialog::kIndexedColor, 0, 0, true},   // indexed colour
    {472, Dialog::kNone, 0, 0, false},          // RGB colour
    {167, Dialog::kImageSize, 0, 0, false},     // image size
    {475, Dialog::kNone, FilterJpegTran::kRotate, 180, false},
    {476, Dialog::kNone, FilterJpegTran::kRotate, 90, false},
    {477, Dialog::kNone, FilterJpegTran::kRotate, 270, false},
    {478, Dialog::kRotateCanvas, 0, 0, false},  // arbitrary angle
    {288, Dialog::kNone, FilterJpegTran::kFlipHorizontal, 0, false},
    {289, Dialog::kNone, FilterJpegTran::kFlipVertical, 0, false},
};

// Sent to the frame's window around a preview. Each way out of AskPreviewDialog sends
// kPreviewDone, so the two stay paired.
constexpr UINT kPreparePreview = 120;
constexpr UINT kPreviewDone = 121;
// Six waits of 1000 ms: the browser gives a picture up to about six seconds to become ready.
constexpr int kReadyWaits = 6;
constexpr DWORD kReadyWaitMs = 1000;

// The result points into the static table, so ImageEdit can keep a reference to the row.
const EditCommand* FindCommand(UINT id) {
  for (const EditCommand& command : kCommands) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

bool IsMetafileFormat(ImageFormat format) { return format == kFormatWmf || format == kFormatEmf; }

// The filter of a command that asks nothing.
Filter* MakePlainFilter(UINT id) {
  // Each kNone row of kCommands needs a case here. Without one the filter stays empty, and
  // RunOnShownPicture would end as if a preview had finished the command.
  switch (id) {
    case 166: return new FilterDesaturate;
    case 464: return new FilterInvert;
    case 467: return new FilterEqualize;
    case 469: return new FilterBitmap;
    case 470: return new FilterGrayscale;
    case 472: return new FilterRGBColor;
    case 475:
    case 476:
    case 477: {
      auto* rotate = new FilterRotate;
      // The same angles as in kCommands, so a JPEG that cannot be turned losslessly gets the same
      // turn from the filter: 477 is 270 in both places.
      rotate->angle = id == 475 ? 180.0 : id == 476 ? 90.0 : 270.0;
      return rotate;
    }
    case 288:
    case 289: {
      auto* flip = new FilterFlip;
      flip->direction = id == 288 ? 0 : 1;
      return flip;
    }
    default: return nullptr;
  }
}

std::unique_ptr<CPreviewDialogRequest> MakePreviewDialog(UINT id) {
  switch (id) {
    case 164: return std::make_unique<CBrightnessContrastDialogRequest>();
    case 282: return std::make_unique<CColorBalanceDialogRequest>();
    case 165: return std::make_unique<CHueSaturationDialogRequest>();
    // Posterize (468) is the default here and in IsNeutral. A new preview command needs a case in
    // both, since IsNeutral casts the dialog to the type created here.
    default: return std::make_unique<CPosterizeDialogRequest>();
  }
}

// OK with every value 0 changes nothing.
bool IsNeutral(UINT id, const CPreviewDialogRequest& dialog) {
  auto allZero = [](const int* values, int count) {
    for (int i = 0; i < count; i++) {
      if (values[i] != 0) return false;
    }
    return true;
  };
  switch (id) {
    case 164: {
      const auto& d = static_cast<const CBrightnessContrastDialogRequest&>(dialog);
      return d.brightness == 0 && d.contrast == 0;
    }
    case 282: return allZero(static_cast<const CColorBalanceDialogRequest&>(dialog).values, 9);
    case 165: {
      const auto& d = static_cast<const CHueSaturationDialogRequest&>(dialog);
      // All 21 values have to be 0; a single lightness of 5 makes the dialog count as a change.
      return allZero(d.hue, 7) && allZero(d.saturation, 7) && allZero(d.lightness, 7);
    }
    default: return static_cast<const CPosterizeDialogRequest&>(dialog).levels == 0;
  }
}

// The path of the item at a running index over the frame's lists.
bool ItemPathAt(CEditingFrame& frame, int index, wchar_t* path) {
  std::vector<CItems*> lists;
  frame.ItemLists(lists);
  for (CItems* list : lists) {
    // A null list counts as empty. With lists of 3 and 5 items, index 4 passes the first list,
    // becomes 1 and names the second item of the second list.
    int count = list ? list->GetCount() : 0;
    if (index < count) {
      list->GetItemPath(path, MAX_PATH, index);
      return path[0] != 0;
    }
    index -= count;
  }
  return false;
}

// The state of one command run. The frame and the table row are held by reference and must outlive
// it, which they do because RunImageEdit keeps the object on its stack.
class ImageEdit {
 public:
  ImageEdit(CEditingFrame& frame, const EditCommand& command) : frame_(frame), command_(command) {}
  void Run();

 private:
  void RunOnShownPicture();
  void RunBatch();
  // Asks the command's dialog; false when the command ends there.
  bool AskParameters(CImage* shown);
  bool AskPreviewDialog(CImage* shown);
  bool TryLossless(CImage* shown);
  void ApplyFilter(CImage* shown);
  void LayOutBar();
  void EndSteps();

  CEditingFrame& frame_;
  const EditCommand& command_;
  wchar_t path_[MAX_PATH] = {};
  HWND focus_ = nullptr;
  // Empty after a successful AskParameters when the preview's picture was kept as the result.
  std::unique_ptr<Filter> filter_;
};

void ImageEdit::Run() {
  frame_.ShowPreviewPane();
  // Stands until Run returns, so it also spans the dialogs and the batch.
  FrameBusyGuard busy(frame_.Frame());
  if (frame_.ItemsType() == kZipItems) return;
  // Noted before a dialog can take the focus, so that it can be given back afterwards.
  focus_ = GetFocus();
  std::vector<int> selected;
  frame_.SelectedIndices(selected);
  // Only the first selected item decides whether the command may start; an empty selection or an
  // item without a path ends it silently.
  if (selected.empty() || !ItemPathAt(frame_, selected[0], path_)) return;
  ImageFormat format = GetImageFormatFromPath(path_);
  // The browser also refuses a file of no known format; the viewer lets it go on.
  if (IsMetafileFormat(format) || (frame_.IsBrowserFrame() && format == kFormatNone)) {
    theApp.ShowError(theApp.GetLocalizedText(L"ID_STRING4").c_str(), GetActiveWindow());
    return;
  }
  CImage* shown = frame_.View().GetImage();
  // The paths are compared without regard to case. A single selected file that is not the one on
  // show goes to the batch as well.
  if (selected.size() == 1 && shown && lstrcmpiW(shown->path, path_) == 0) {
    RunOnShownPicture();
  } else {
    RunBatch();
  }
}

void ImageEdit::RunOnShownPicture() {
  CImage* shown = frame_.View().GetImage();
  if (frame_.IsBrowserFrame()) {
    int waits = 0;
    // A signal during the sixth wait still leaves waits at 5 and goes on; only six waits without
    // one bring up the error.
    while (!shown->ready && waits < kReadyWaits && WaitForSingleObject(shown->readyEvent, kReadyWaitMs) != WAIT_OBJECT_0)
      waits++;
    if (waits == kReadyWaits) {
      theApp.ShowError(theApp.GetLocalizedText(L"ID_STRING6").c_str(), GetActiveWindow());
      return;
    }
  }
  // Run judged the path; this asks the loaded picture itself.
  if (IsMetafileFormat(shown->GetFormat())) return;
  if (command_.dialog == Dialog::kPreview && shown->bitsPerPixel == 1) return;
  WaitCursor wait;
  if (!AskParameters(shown)) {
    if (frame_.IsBrowserFrame() && focus_) SetFocus(focus_);
    return;
  }
  if (!filter_) return;  // the preview's result stands (AskPreviewDialog finished the command)
  if (TryLossless(shown)) {
    // In the browser a lossless edit ends here, without the confirm bar or the steps of EndSteps.
    // The viewer carries on with both.
    if (frame_.IsBrowserFrame()) return;
  } else {
    ApplyFilter(shown);
  }
  LayOutBar();
  EndSteps();
}

// True means go on, with the chosen filter in filter_ or, after a kept preview, with none. False
// means cancelled or nothing to change.
bool ImageEdit::AskParameters(CImage* shown) {
  HWND window = frame_.Window();
  switch (command_.dialog) {
    case Dialog::kNone:
      filter_.reset(MakePlainFilter(command_.id));
      return true;
    case Dialog::kIndexedColor: {
      CIndexedColorDialogRequest dialog;
      dialog.colors = 256;
      if (dialog.DoModal(window) != IDOK) return false;
      auto* quantize = new FilterQuantize;
      quantize->maxColors = dialog.colors;
      filter_.reset(quantize);
      return true;
    }
    case Dialog::kImageSize: {
      // The dialog starts from the full size, since the picture on show may be decoded smaller.
      CImageSizeDialogRequest dialog(shown->fullWidth, shown->fullHeight);
      if (dialog.DoModal(window) != IDOK) return false;
      auto* resize = new FilterResize;
      resize->mode = dialog.mode;
      resize->percent = dialog.percent;
      resize->width = dialog.width;
      resize->height = dialog.height;
      filter_.reset(resize);
      return true;
    }
    case Dialog::kRotateCanvas: {
      CRotateCanvasDialogRequest dialog;
      // An angle of 0 ends the command just as a cancel does.
      if (dialog.DoModal(window) != IDOK || dialog.angle == 0.0) return false;
      auto* rotate = new FilterRotate;
      // Direction 1 reverses the turn: 30 becomes -30.
      rotate->angle = dialog.direction == 1 ? -dialog.angle : dialog.angle;
      filter_.reset(rotate);
      return true;
    }
    case Dialog::kPreview:
      return AskPreviewDialog(shown);
  }
  return false;
}

bool ImageEdit::AskPreviewDialog(CImage*) {
  HWND window = frame_.Window();
  CImageView& view = frame_.View();
  SendMessageW(window, kPreparePreview, 0, 0);
  std::unique_ptr<CPreviewDialogRequest> dialog = MakePreviewDialog(command_.id);
  // Sent before the dialog is given EditSource and GetImage, so that it works on the pair the view
  // holds during the preview.
  SendMessageW(view.GetHwnd(), WM_VIEW_BEGINPREVIEW, 0, 0);
  dialog->owner = window;
  dialog->source = view.EditSource();
  dialog->target = view.GetImage();
  dialog->view = view.GetHwnd();
  if (dialog->DoModal(window) != IDOK || IsNeutral(command_.id, *dialog)) {
    // 0 drops the preview; the two accepting paths below send 1.
    SendMessageW(view.GetHwnd(), WM_VIEW_ENDPREVIEW, 0, 0);
    SendMessageW(window, kPreviewDone, 0, 0);
    return false;
  }
  // Asked of the view again, because the modal dialog ran in between.
  CImage* source = view.EditSource();
  CImage* target = view.GetImage();
  // With the preview switched off, or a target that is not complete at full size, the picture on
  // show cannot serve as the result. The code below then makes a filter for ApplyFilter to run.
  if (dialog->previewOn && source && target && target->IsCompleteAtFullSize()) {
    // The preview holds the result: the picture before it becomes the undo.
    theApp.AddImageRef(source);
    view.SetUndoImage(source);
    SendMessageW(view.GetHwnd(), WM_VIEW_ENDPREVIEW, 1, 0);
    frame_.RefreshItemInfo();
    if (focus_) SetFocus(focus_);
    SendMessageW(window, kPreviewDone, 0, 0);
    LayOutBar();
    return true;  // no filter: nothing more runs
  }
  SendMessageW(view.GetHwnd(), WM_VIEW_ENDPREVIEW, 1, 0);
  SendMessageW(window, kPreviewDone, 0, 0);
  filter_.reset(dialog->MakeFilter());
  return true;
}

bool ImageEdit::TryLossless(CImage* shown) {
  // A modified picture has changes in memory that its file lacks, so turning the file would leave
  // them out.
  if (shown->modified || !command_.losslessOperation || GetImageFormatFromPath(path_) != kFormatJpeg) return false;
  FilterJpegTran transform;
  transform.operation = command_.losslessOperation;
  transform.angle = command_.losslessAngle;
  // The file is rewritten in place. On failure the caller falls back to ApplyFilter.
  if (!transform.TransformFile(shown->path, shown->path)) return false;
  // The file's orientation tag and thumbnail follow its pixels (a failure
  // leaves them as they were, as the transform itself does).
  TurnJpegFileMetadata(shown->path, transform.operation, transform.angle);
  // The undo slot gets a reference of its own, taken before OnFileModified lets the cached picture
  // go.
  theApp.AddImageRef(shown);
  frame_.View().SetUndoImage(shown);
  if (frame_.IsBrowserFrame()) theApp.RemoveCachedThumbnails(path_, true, false);
  // The cached picture and thumbnail go; the windows showing the file decode
  // it again.
  theApp.OnFileModified(path_);
  return true;
}

void ImageEdit::ApplyFilter(CImage* shown) {
  CImage* source = nullptr;
  if (shown->IsCompleteAtFullSize()) {
    theApp.AddImageRef(shown);
    source = shown;
  } else {
    // The picture on show is partial or reduced, so the file is opened again and its decoder
    // awaited; the filter needs all the pixels.
    source = theApp.OpenImage(shown->path, -1, -1, 0.0, false, false, true);
    if (!source) return;
    if (source->decodeThread) WaitForSingleObject(source->decodeThread, INFINITE);
  }
  // A turn's copy says in its metadata that its pixels are turned.
  CImage* edited = NewEditedPicture(source->path, source, *filter_);
  // On failure both pictures are given back and the view keeps what it showed.
  if (source->IsEmpty() || !filter_->Apply(edited, source)) {
    edited->Release();
    theApp.ReleaseImage(source);
    return;
  }
  edited->SetModified(true);
  // The reference held on source passes to the view here, so it is not released on this path.
  frame_.View().SetUndoImage(source);
  frame_.Show(edited, command_.keepZoom);
  HWND view = frame_.View().GetHwnd();
  // With the view hidden or the save prompt turned off, the edit is saved at once.
  if (!(view && IsWindowVisible(view) && frame_.SavePromptEnabled())) {
    theApp.SaveImageInPlace(edited, true, false, nullptr);
  }
}

void ImageEdit::LayOutBar() { frame_.ShowConfirm(EditedLayout(frame_.View())); }

void ImageEdit::EndSteps() {
  if (focus_) SetFocus(focus_);
  frame_.RefreshPrintItems();
}

// AskParameters is not called on this path: the progress dialog receives the command id and no
// filter.
void ImageEdit::RunBatch() {
  if (command_.dialog == Dialog::kPreview) frame_.SelectFile(path_);
  CFilterProgressDialogRequest progress;
  frame_.SelectedIndices(progress.indices);
  progress.image = frame_.View().GetImage();
  frame_.ItemLists(progress.lists);
  progress.savePrompt = frame_.SavePromptEnabled();
  progress.view = frame_.View().GetHwnd();
  progress.command = command_.id;
  progress.owner = frame_.Window();
  int saveMode = 0;
  wchar_t folder[MAX_PATH] = {};
  // Asked before anything is processed, so a cancel leaves the files as they were.
  if (!AskBatchSaveTarget(GetActiveWindow(), frame_.FirstItems(), &saveMode, folder)) {
    if (frame_.IsBrowserFrame() && focus_) SetFocus(focus_);
    return;
  }
  progress.outputFolder = folder;
  progress.saveMode = saveMode;
  progress.DoModal(GetActiveWindow());
  EndSteps();
}

}  // namespace

bool IsImageEditCommand(UINT id) { return FindCommand(id) != nullptr; }

void RunImageEdit(CEditingFrame& frame, UINT id) {
  const EditCommand* command = FindCommand(id);
  if (!command) return;
  ImageEdit edit(frame, *command);
  edit.Run();
}
