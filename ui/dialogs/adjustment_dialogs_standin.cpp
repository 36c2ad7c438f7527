/*
 * Lets a hook answer in place of a dialog and then carries out what OK means for it. DoModal
 * publishes the running object through Current(), so the hook can fill in its values, and calls
 * OnOk only for IDOK. For the preview dialogs that step applies the filter from MakeFilter to the
 * source and copies the result into the target.
 */
#include "ui/dialogs/adjustment_dialogs_standin.h"

#include <memory>

#include "imaging/filter_tone.h"
#include "imaging/image.h"
#include "seams/seams.h"

namespace {
CDialogStandIn* g_current = nullptr;
}

CDialogStandIn* CDialogStandIn::Current() { return g_current; }

INT_PTR CDialogStandIn::DoModal(HWND parent) {
  INT_PTR result = IDCANCEL;
  // Kept so that a DoModal started inside the hook gives Current() back to the outer dialog when
  // it ends.
  CDialogStandIn* outer = g_current;
  g_current = this;
  if (!qm::seams::AnswerModal(name_, parent, &result)) result = IDCANCEL;
  g_current = outer;
  if (result == IDOK) OnOk();
  return result;
}

void CPreviewDialogStandIn::OnOk() {
  if (!previewOn || !source || !target) return;
  std::unique_ptr<Filter> filter(MakeFilter());
  // Filtering into a separate picture leaves the target untouched on failure and keeps its lock to
  // the copy alone.
  auto* result = new CImage;
  if (filter && filter->Apply(result, source)) {
    EnterCriticalSection(&target->lock);
    target->CopyFrom(result);
    LeaveCriticalSection(&target->lock);
    target->SetModified(true);
    if (view) InvalidateRect(view, nullptr, FALSE);
  } else {
    previewOn = false;  // the preview never showed a result
  }
  result->Release();
}

Filter* CBrightnessContrastDialogStandIn::MakeFilter() const {
  auto* filter = new FilterBrightnessContrast;
  filter->brightness = brightness;
  filter->contrast = contrast;
  return filter;
}

Filter* CColorBalanceDialogStandIn::MakeFilter() const {
  auto* filter = new FilterColorBalance;
  for (int i = 0; i < 3; i++) {
    // Three entries per axis: values[4] is the magenta-green shift of the midtones.
    filter->cyanRed[i] = values[i];
    filter->magentaGreen[i] = values[3 + i];
    filter->yellowBlue[i] = values[6 + i];
  }
  filter->preserveLuminosity = preserveLuminosity == 1;
  return filter;
}

Filter* CHueSaturationDialogStandIn::MakeFilter() const {
  auto* filter = new FilterHueSaturation;
  for (int i = 0; i < 7; i++) {
    filter->hue[i] = hue[i];
    filter->saturation[i] = saturation[i];
    filter->lightness[i] = lightness[i];
  }
  return filter;
}

Filter* CPosterizeDialogStandIn::MakeFilter() const {
  auto* filter = new FilterPosterize;
  filter->levels = levels;
  return filter;
}

CMarqueeOptionsDialogStandIn::CMarqueeOptionsDialogStandIn(double presetWidth, double presetHeight, bool* storedMode,
                                                           double* storedWidth, double* storedHeight)
    : CDialogStandIn(L"CMarqueeOptionsDialog"),
      width(presetWidth),
      height(presetHeight),
      storedMode_(storedMode),
      storedWidth_(storedWidth),
      storedHeight_(storedHeight) {
  // Both sizes must be non-zero: a stored 0 by 300 keeps the presets. The pointers are used again
  // in OnOk, so they must outlive the dialog.
  if (*storedWidth_ != 0 && *storedHeight_ != 0) {
    width = *storedWidth_;
    height = *storedHeight_;
  }
  mode = *storedMode_ ? 1 : 0;
}

void CMarqueeOptionsDialogStandIn::OnOk() {
  *storedMode_ = mode == 1;
  *storedWidth_ = width;
  *storedHeight_ = height;
}
