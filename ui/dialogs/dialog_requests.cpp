/*
 * Carries a dialog request from question to answer: DoModal makes the request current, tries the
 * modal seam, then the installed runner, then the request's own default, and lets OnOk act on an
 * accepted answer. Preview requests build a filter and write its result into the target picture.
 * The marquee and slide-show requests load stored settings when constructed and write them back in
 * OnOk. The slide-show and options dialogs are reached through replaceable function pointers held
 * here.
 */
#include "ui/dialogs/dialog_requests.h"

#include <memory>

#include "app/application.h"
#include "imaging/filter_tone.h"
#include "imaging/image.h"
#include "seams/seams.h"

namespace {
CDialogRequest* g_current = nullptr;
CDialogRequest::Runner g_runner = nullptr;
}

CDialogRequest* CDialogRequest::Current() { return g_current; }

void CDialogRequest::SetRunner(Runner runner) { g_runner = runner; }

INT_PTR CDialogRequest::DoModal(HWND parent) {
  INT_PTR result = IDCANCEL;
  // The previous request is put back afterwards, so a request run from inside another's dialog
  // leaves Current() right for the outer one.
  CDialogRequest* outer = g_current;
  g_current = this;
  bool answered = qm::seams::AnswerModal(name_, parent, &result);
  // The runner is asked only when no hook answered. When it returns true the dialog has done the
  // OK work itself, so OnOk is skipped below.
  bool ran = !answered && g_runner && g_runner(*this, parent, &result);
  if (!answered && !ran) result = unanswered;
  g_current = outer;
  if (result == IDOK && !ran) OnOk();
  return result;
}

void CPreviewDialogRequest::OnOk() {
  if (!previewOn || !source || !target) return;
  std::unique_ptr<Filter> filter(MakeFilter());
  auto* result = new CImage;
  if (filter && filter->Apply(result, source)) {
    // The filter has already run into a separate picture, so the target is locked only for the
    // copy.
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

Filter* CBrightnessContrastDialogRequest::MakeFilter() const {
  auto* filter = new FilterBrightnessContrast;
  filter->brightness = brightness;
  filter->contrast = contrast;
  return filter;
}

Filter* CColorBalanceDialogRequest::MakeFilter() const {
  auto* filter = new FilterColorBalance;
  // Each axis owns three neighbouring values: for i = 1, values[4] becomes magentaGreen[1], the
  // midtones.
  for (int i = 0; i < 3; i++) {
    filter->cyanRed[i] = values[i];
    filter->magentaGreen[i] = values[3 + i];
    filter->yellowBlue[i] = values[6 + i];
  }
  filter->preserveLuminosity = preserveLuminosity == 1;
  return filter;
}

Filter* CHueSaturationDialogRequest::MakeFilter() const {
  auto* filter = new FilterHueSaturation;
  for (int i = 0; i < 7; i++) {
    filter->hue[i] = hue[i];
    filter->saturation[i] = saturation[i];
    filter->lightness[i] = lightness[i];
  }
  return filter;
}

Filter* CPosterizeDialogRequest::MakeFilter() const {
  auto* filter = new FilterPosterize;
  filter->levels = levels;
  return filter;
}

CMarqueeOptionsDialogRequest::CMarqueeOptionsDialogRequest(double presetWidth, double presetHeight, bool* storedMode,
                                                           double* storedWidth, double* storedHeight)
    : CDialogRequest(L"CMarqueeOptionsDialog"),
      width(presetWidth),
      height(presetHeight),
      storedMode_(storedMode),
      storedWidth_(storedWidth),
      storedHeight_(storedHeight) {
  // One zero is enough to keep the caller's pair: a stored 4 by 0 leaves a preset of 800 by 600 as
  // it is.
  if (*storedWidth_ != 0 && *storedHeight_ != 0) {
    width = *storedWidth_;
    height = *storedHeight_;
  }
  mode = *storedMode_ ? 1 : 0;
}

void CMarqueeOptionsDialogRequest::OnOk() {
  *storedMode_ = mode == 1;
  *storedWidth_ = width;
  *storedHeight_ = height;
}

CSlideShowDialogRequest::CSlideShowDialogRequest() : CDialogRequest(L"CSlideShowDialog") {
  // With IDOK as the default, DoModal also runs OnOk when nobody answers.
  unanswered = IDOK;
  const AppSettings& settings = theApp.Settings();
  playChoice = settings.slideShowPlay;
  order = settings.slideShowSequence;
  repeat = settings.slideShowRepeat ? 1 : 0;
  fullScreen = settings.slideShowFullscreen ? 1 : 0;
  // The setting counts milliseconds, the field seconds: 2500 becomes 2.5.
  interval = settings.slideShowDelay / 1000.0;
}

void CSlideShowDialogRequest::OnOk() {
  AppSettings& settings = theApp.Settings();
  settings.slideShowFullscreen = fullScreen == 1;
  // The cast drops fractions of a millisecond, so 1.2345 is stored as 1234.
  settings.slideShowDelay = int(interval * 1000);
  settings.slideShowSequence = order;
  settings.slideShowRepeat = repeat == 1;
  settings.slideShowPlay = playChoice;
}

namespace {
SlideShowDialogRunner g_slideShowDialog = RunSlideShowWith<CSlideShowDialogRequest>;
}  // namespace

SlideShowDialogRunner SetSlideShowDialogRunner(SlideShowDialogRunner runner) {
  SlideShowDialogRunner old = g_slideShowDialog;
  // The pointer is never null, which is why RunSlideShowDialog calls it unchecked.
  g_slideShowDialog = runner ? runner : RunSlideShowWith<CSlideShowDialogRequest>;
  return old;
}

INT_PTR RunSlideShowDialog(HWND owner, const bool offer[4], SlideShowChoice& choice) {
  return g_slideShowDialog(owner, offer, choice);
}

namespace {
OptionsDialogRunner g_optionsDialog = nullptr;
}

void SetOptionsDialogRunner(OptionsDialogRunner runner) { g_optionsDialog = runner; }

INT_PTR ShowOptionsDialogRequest(HWND owner, int page) {
  INT_PTR result = IDCANCEL;
  if (!qm::seams::AnswerModal(L"COptionsDialog", owner, &result))
    result = g_optionsDialog ? g_optionsDialog(owner, page) : IDCANCEL;
  return result;
}
