/*
 * Turns a frame's numeric code into a layout and sets out that layout's buttons in one row. kShown
 * has a row for each ConfirmLayout value and a column for each button, so its order must match the
 * enum, ConfirmButtons and kTexts together. An empty rect is what marks a button as hidden, and
 * SetupConfirmButtons starts all five that way.
 */
#include "ui/viewer/confirm_bar.h"

#include "app/application.h"
#include "ui/skin/skin_button.h"

namespace {
// Which of OK, Cancel, Options, Save, Discard a layout shows.
constexpr bool kShown[4][5] = {
    {false, false, false, false, false},
    {true, true, false, false, false},
    {true, true, true, false, false},
    {false, false, false, true, true},
};
const wchar_t* const kTexts[5] = {L"ID_OK", L"ID_CANCEL", L"ID_OPTIONS", L"ID_SAVE", L"ID_DISCARD"};
constexpr int kLeadingGap = 10;
constexpr int kButtonGap = 5;

void InvalidateButton(HWND window, const RECT& rect) {
  if (window && !IsRectEmpty(&rect)) InvalidateRect(window, &rect, TRUE);
}
}  // namespace

// The frames number their layouts differently: 4 means save or discard here but the marquee layout
// in BrowserConfirmLayout, so a code must go to its own frame's function.
ConfirmLayout ViewerConfirmLayout(int code) {
  switch (code) {
    case 1: return ConfirmLayout::kOkCancel;
    case 3: return ConfirmLayout::kMarquee;
    case 4: return ConfirmLayout::kSaveOrDiscard;
    default: return ConfirmLayout::kNone;
  }
}

ConfirmLayout BrowserConfirmLayout(int code) {
  switch (code) {
    case 2: return ConfirmLayout::kOkCancel;
    case 4: return ConfirmLayout::kMarquee;
    case 5: return ConfirmLayout::kSaveOrDiscard;
    default: return ConfirmLayout::kNone;
  }
}

void PlaceConfirmButtons(const ConfirmButtons& buttons, ConfirmLayout layout, int left, int stripTop, HWND window,
                         HWND update) {
  const bool* shown = kShown[int(layout)];
  int x = left + kLeadingGap;
  for (int i = 0; i < 5; i++) {
    CSkinButton& button = *buttons.button[i];
    // Invalidates the old place before the rect is overwritten, so a button that moves or hides is
    // also repainted where it was.
    InvalidateButton(window, button.rect);
    if (!shown[i]) {
      button.rect = {};
      continue;
    }
    // A state out of range falls back to image 0, which keeps the index inside stateRects.
    int state = button.state >= 0 && button.state < kSkinButtonStates ? button.state : 0;
    const RECT& image = button.stateRects[state];
    int top = stripTop + button.y;
    button.rect = {x, top, x + int(image.right - image.left), top + int(image.bottom - image.top)};
    InvalidateButton(window, button.rect);
    // With left 100 and a first image 60 wide, that button spans 110 to 170 and the next starts at
    // 175. Hidden buttons leave no gap, as they skip this line.
    x = button.rect.right + kButtonGap;
  }
  if (update) UpdateWindow(update);
}

void SetupConfirmButtons(const ConfirmButtons& buttons) {
  for (int i = 0; i < 5; i++) {
    CSkinButton& button = *buttons.button[i];
    button.caption = theApp.GetLocalizedText(kTexts[i]);
    button.showText = 2;  // the caption is drawn over the button's image
    button.rect = {};
  }
}
