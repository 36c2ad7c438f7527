/*
 * Switches and sizes the marquee, and cuts the shown picture to it. CropToMarquee does the work
 * for both crop commands: it sorts and clips the marquee, gets a full-size source, crops it and,
 * for a fixed size, resizes the result. References are counted by hand, so each picture handed out
 * must be released or passed on exactly once. CropImage keeps the source for undo; CropToNewFile
 * passes null and has it given back.
 */
#include "ui/viewer/frame_crop.h"

#include <algorithm>
#include <memory>

#include "app/application.h"
#include "app/core/frame_base.h"
#include "app/core/wait_cursor.h"
#include "imaging/filter_geometry.h"
#include "imaging/filter_resize.h"
#include "imaging/image.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/viewer/frame_editing.h"
#include "ui/viewer/image_view.h"

namespace {
constexpr UINT kMarqueeToggle = 195;
constexpr UINT kMarqueeCancel = 108;
constexpr UINT kMarqueeOptions = 109;

// The source of an edit: the shown picture when it is whole, else the file
// decoded again at full size (one reference either way).
CImage* FullSizeSource(CImage* shown) {
  if (shown->IsCompleteAtFullSize()) {
    theApp.AddImageRef(shown);
    return shown;
  }
  CImage* source = theApp.OpenImage(shown->path, -1, -1, 0.0, false, false, true);
  // The picture can come back while a thread is still decoding it, and the crop needs the finished
  // pixels.
  if (source && source->decodeThread) WaitForSingleObject(source->decodeThread, INFINITE);
  return source;
}
}  // namespace

void MarqueeCommand(CEditingFrame& frame, UINT id) {
  frame.ShowPreviewPane();
  FrameBusyGuard busy(frame.Frame());
  CImageView& view = frame.View();
  if (id == kMarqueeToggle || id == kMarqueeCancel) {
    // Both ids flip the present state. When the marquee goes off, the bar falls back to save or
    // discard if the picture has unsaved edits, else to nothing.
    view.EnableMarquee(!view.IsMarqueeEnabled());
    frame.ShowConfirm(view.IsMarqueeEnabled() ? ConfirmLayout::kMarquee : EditedLayout(view));
    return;
  }
  if (id != kMarqueeOptions) return;
  CImage* image = view.GetImage();
  AppSettings& settings = theApp.Settings();
  CMarqueeOptionsDialogRequest dialog(image ? image->fullWidth : 0, image ? image->fullHeight : 0,
                                      &settings.marqueeDimensions, &settings.marqueeWidth, &settings.marqueeHeight);
  if (dialog.DoModal(GetActiveWindow()) != IDOK) return;
  bool constrain = dialog.mode == 1;
  // The size travels in thousandths so that a fraction survives the int: 6.5 becomes 6500.
  // CropToMarquee divides by 1000 again.
  view.SetMarqueeAspect(constrain, int(dialog.width * 1000), int(dialog.height * 1000));
  const RECT& m = view.marquee;
  view.SetMarqueeRect(m.left, m.top, m.right, m.bottom, constrain);
}

void MarqueeOptionsButton(CEditingFrame& frame) {
  if (frame.View().IsMarqueeEnabled()) SendMessageW(frame.Window(), WM_COMMAND, kMarqueeOptions, 0);
}

CImage* CropToMarquee(CEditingFrame& frame, CImage** sourceOut) {
  CImageView& view = frame.View();
  CImage* shown = view.GetImage();
  if (!shown) return nullptr;
  ImageFormat format = shown->GetFormat();
  // Metafiles are drawing records, not a grid of pixels to cut, so they are refused with a
  // message.
  if (format == kFormatWmf || format == kFormatEmf) {
    theApp.ShowError(theApp.GetLocalizedText(L"ID_IMAGE_INVALID").c_str(), GetActiveWindow());
    return nullptr;
  }
  RECT m = view.marquee;
  // The corners may be in either order, and IntersectRect takes a rectangle with left past right
  // as empty. Sorting turns left 300, right 100 into 100 to 300.
  RECT normal = {std::min(m.left, m.right), std::min(m.top, m.bottom), std::max(m.left, m.right),
                 std::max(m.top, m.bottom)};
  RECT whole = {0, 0, shown->fullWidth, shown->fullHeight};
  RECT crop;
  // Clips to the picture at full size: a marquee from 1800 to 2100 on a picture 1920 wide leaves
  // 1800 to 1920, so cw is 120. No overlap means nothing to cut.
  if (!IntersectRect(&crop, &normal, &whole)) return nullptr;
  int cw = crop.right - crop.left, ch = crop.bottom - crop.top;
  if (cw == shown->fullWidth && ch == shown->fullHeight) return nullptr;
  FilterCrop filter;
  filter.left = crop.left;
  filter.top = crop.top;
  filter.width = cw;
  filter.height = ch;
  view.EraseMarquee(true);
  WaitCursor wait;
  CImage* source = FullSizeSource(shown);
  if (!source) return nullptr;
  // Settles the source's reference on each way out below: it goes to the caller only together with
  // a result, and is released otherwise. On failure *sourceOut is left untouched.
  auto giveBack = [&](CImage* result) {
    if (result) result->SetModified(true);
    if (sourceOut && result) {
      *sourceOut = source;
    } else {
      theApp.ReleaseImage(source);
    }
    return result;
  };
  auto* cropped = new CImage(source->path, source->metadata);
  if (source->IsEmpty() || !filter.Apply(cropped, source)) {
    cropped->Release();
    return giveBack(nullptr);
  }
  // A fixed marquee size is also the crop's output size.
  int w = view.MarqueeAspectX() / 1000, h = view.MarqueeAspectY() / 1000;
  // A side of 0 is one left open; with both at 0, or the crop already at that size, no resize is
  // made.
  if (view.IsMarqueeConstrained() && (w || h) && (cropped->width != w || cropped->height != h)) {
    FilterResize resize;
    resize.mode = FilterResize::kExactSize;
    if (w && h) {
      resize.width = w;
      resize.height = h;
    } else {
      // With one side fixed, the crop's own length fills in the other and the pair becomes a box:
      // an 800 x 600 crop with width 400 gives FitSizeInBox a box of 400 x 600.
      int32_t bw = w ? w : cw, bh = h ? h : ch;
      FitSizeInBox(cw, ch, &bw, &bh);
      resize.width = bw;
      resize.height = bh;
    }
    auto* resized = new CImage(source->path, source->metadata);
    bool ok = resize.Apply(resized, cropped);
    // The unscaled crop is finished with whether or not the resize worked.
    cropped->Release();
    if (!ok) {
      resized->Release();
      return giveBack(nullptr);
    }
    cropped = resized;
  }
  return giveBack(cropped);
}

void CropImage(CEditingFrame& frame) {
  CImage* source = nullptr;
  CImage* result = CropToMarquee(frame, &source);
  if (!result) return;
  CImageView& view = frame.View();
  // The source is not released afterwards in this function: its reference goes to the view with
  // it.
  view.SetUndoImage(source);
  // Show takes over the result's reference. The other branch writes the file at once and keeps no
  // hold on the result, so it must release it.
  if (frame.IsBrowserFrame() || frame.SavePromptEnabled()) {
    frame.Show(result, false);
  } else {
    theApp.SaveImageInPlace(result, true, false, nullptr);
    theApp.ReleaseImage(result);
  }
  view.ClearMarquee();
  frame.AfterUndo();
}

void CropToNewFile(CEditingFrame& frame) {
  CImage* result = CropToMarquee(frame, nullptr);
  if (!result) return;
  wchar_t chosen[MAX_PATH] = {};
  if (theApp.SaveImageAs(result, chosen)) {
    result->SetPath(chosen);
    // Cropped into the shown file's own name: the frame already stands on
    // that item, so going to it would keep the old picture on screen.
    CImage* shown = frame.View().GetImage();
    if (shown && lstrcmpiW(shown->path, chosen) == 0) {
      frame.ShowItemAgain();
    } else {
      frame.Frame().OpenPath(chosen);
    }
  }
  // Needed on success too, because the frame opens the written file, not this picture.
  theApp.ReleaseImage(result);
}
