// CMainFrame: the thumbnail-size slider of the toolbar strip and its two
// buttons. The slider runs 0 to 99 on a scale that is even up to 50
// (50 to 100 pixels) and steeper above (up to 295 pixels); each mode keeps
// its own thumbnail size.
#include <windows.h>

#include <algorithm>

#include "app/application.h"
#include "ui/browser/main_frame.h"

namespace {
constexpr int kSliderMax = 99;
constexpr int kButtonStep = 10;

// Linear between knots ten positions apart.
double Between(const double (&knots)[6], int p) {
  int segment = std::clamp((p - 1) / 10, 0, 4);
  if (p <= 0) segment = 0;
  double start = knots[segment], end = knots[segment + 1];
  return start + (end - start) / 10.0 * (p - segment * 10);
}
}  // namespace

double CMainFrame::SizeFactorFromSliderPos(int p) {
  static const double kLower[6] = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
  static const double kUpper[6] = {0.005, 0.05, 0.25, 0.5, 0.75, 1.0};
  if (p <= 50) return std::max(0.2, Between(kLower, p));
  int q = std::max(1, p - 50);
  return std::min(3.0, 2.0 * Between(kUpper, q) + 1.0);
}

int CMainFrame::SliderPosFromFactor(double factor) {
  for (int p = 0; p <= kSliderMax; p++) {
    if (factor <= SizeFactorFromSliderPos(p)) return p;
  }
  return kSliderMax;
}

void CMainFrame::ApplyThumbnailSize(bool fromSlider) {
  AppSettings& settings = theApp.Settings();
  bool full = IsFullMode();
  int& width = full ? settings.explorerThumbnailWidth : settings.explorerCompactThumbnailWidth;
  int& height = full ? settings.explorerThumbnailHeight : settings.explorerCompactThumbnailHeight;
  if (fromSlider) {
    width = height = int(SizeFactorFromSliderPos(int(zoomSlider.position)) * 100.0);
  } else {
    zoomSlider.SetPos(uint64_t(SliderPosFromFactor(height / 100.0)));
  }
  if (itemsView.m_hWnd && itemsView.IsEditingLabel()) SendMessageW(itemsView.m_hWnd, WM_USER, 0, 0);
  itemsView.SetThumbnailSize(width, height);
  // The hover pop-up's cells follow the full mode's size, at most 150.
  folderPopup.ApplyThumbnailSize();
}

void CMainFrame::StepThumbnailSize(bool larger) {
  int position = int(zoomSlider.position);
  zoomSlider.SetPos(uint64_t(larger ? position + kButtonStep : std::max(position, kButtonStep) - kButtonStep));
  ApplyThumbnailSize(true);
}
