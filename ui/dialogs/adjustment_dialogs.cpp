/*
 * Shows, checks and stores the values of four image adjustments and copies them into the filters
 * that do the work. Each OnInitDialog fills the controls, wires the filter and lastly starts the
 * preview. After that a slider or edit message brings the matching control into step, stores the
 * number and calls ValuesChanged, so that the preview worker can take a fresh copy through
 * CopyValuesIntoFilter. The value fields are shared with that worker under valuesLock, and a
 * cleared `initialised` makes the edit handlers ignore the notifications that filling the controls
 * raises.
 */
#include "ui/dialogs/adjustment_dialogs.h"

#include <commctrl.h>

#include "app/application.h"
#include "ui/dialogs/dialog_texts.h"

CAdjustmentDialogBase::Switches CBrightnessContrastDialog::remembered;
CAdjustmentDialogBase::Switches CPosterizeDialog::remembered;
CAdjustmentDialogBase::Switches CColorBalanceDialog::remembered;
CAdjustmentDialogBase::Switches CHueSaturationDialog::remembered;

namespace {

const DialogText kBrightnessContrastTexts[] = {
    {0, L"ID_BRIGHTNESSCONTRASTDLG"},
    {1324, L"ID_BRIGHTNESSCONTRASTDLG_1"},
    {1488, L"ID_BRIGHTNESSCONTRASTDLG_2"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
    {CAdjustmentDialogBase::kCompareBox, L"ID_COMPARE_BTN"},
    {CAdjustmentDialogBase::kPreviewBox, L"ID_PREVIEW_BTN"},
};

const DialogText kPosterizeTexts[] = {
    {0, L"ID_POSTERIZEDLG"},
    {1430, L"ID_POSTERIZEDLG_1"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
    {CAdjustmentDialogBase::kCompareBox, L"ID_COMPARE_BTN"},
    {CAdjustmentDialogBase::kPreviewBox, L"ID_PREVIEW_BTN"},
};

const DialogText kColorBalanceTexts[] = {
    {0, L"ID_COLORBALANCEDLG"},
    {1325, L"ID_COLORBALANCEDLG_1"},
    {1326, L"ID_COLORBALANCEDLG_2"},
    {1327, L"ID_COLORBALANCEDLG_3"},
    {1328, L"ID_COLORBALANCEDLG_4"},
    {1329, L"ID_COLORBALANCEDLG_5"},
    {1330, L"ID_COLORBALANCEDLG_6"},
    {1331, L"ID_COLORBALANCEDLG_7"},
    {1332, L"ID_COLORBALANCEDLG_8"},
    {CColorBalanceDialog::kShadows, L"ID_COLORBALANCEDLG_SHADOWS"},
    {CColorBalanceDialog::kMidtones, L"ID_COLORBALANCEDLG_MIDTONES"},
    {CColorBalanceDialog::kHighlights, L"ID_COLORBALANCEDLG_HIGHLIGHTS"},
    {CColorBalanceDialog::kPreserveLuminosity, L"ID_COLORBALANCEDLG_PRESERVELUMINOSITY"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
    {CAdjustmentDialogBase::kCompareBox, L"ID_COMPARE_BTN"},
    {CAdjustmentDialogBase::kPreviewBox, L"ID_PREVIEW_BTN"},
};

const DialogText kHueSaturationTexts[] = {
    {0, L"ID_HUESATURATIONDLG"},
    {1360, L"ID_HUESATURATIONDLG_1"},
    {1361, L"ID_HUESATURATIONDLG_2"},
    {1362, L"ID_HUESATURATIONDLG_3"},
    {1363, L"ID_HUESATURATIONDLG_4"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
    {CAdjustmentDialogBase::kCompareBox, L"ID_COMPARE_BTN"},
    {CAdjustmentDialogBase::kPreviewBox, L"ID_PREVIEW_BTN"},
};

// The order matters: Channel() uses the combo box position of these strings as the index into hue,
// saturation and lightness, with 0 standing for all colours.
const wchar_t* const kChannelKeys[7] = {
    L"ID_HUE_SATURATION_DLG_STRING1", L"ID_HUE_SATURATION_DLG_STRING2", L"ID_HUE_SATURATION_DLG_STRING3",
    L"ID_HUE_SATURATION_DLG_STRING4", L"ID_HUE_SATURATION_DLG_STRING5", L"ID_HUE_SATURATION_DLG_STRING6",
    L"ID_HUE_SATURATION_DLG_STRING7"};

// A slider of -limit..limit at 0, paged by 10, ticked at both ends and 0.
void SetUpSlider(HWND dialog, int id, int limit) {
  HWND slider = GetDlgItem(dialog, id);
  // MAKELPARAM packs both ends into 16-bit words; the trackbar reads them as signed, so -100
  // survives as 0xFF9C. No redraw is asked here because TBM_SETPOS below asks for one.
  SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(-limit, limit));
  SendMessageW(slider, TBM_SETPAGESIZE, 0, 10);
  SendMessageW(slider, TBM_SETTICFREQ, limit, 0);
  SendMessageW(slider, TBM_SETPOS, TRUE, 0);
}

int SliderPos(HWND dialog, int id) { return int(SendDlgItemMessageW(dialog, id, TBM_GETPOS, 0, 0)); }
void SetSliderPos(HWND dialog, int id, int value) { SendDlgItemMessageW(dialog, id, TBM_SETPOS, TRUE, value); }

}  // namespace

// ---------------------------------------------------------------------------
// Brightness and contrast

LRESULT CBrightnessContrastDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kBrightnessContrastTexts);
  LoadSwitches(m_hWnd);
  SetDlgItemInt(kBrightnessEdit, UINT(brightness), TRUE);
  SetDlgItemInt(kContrastEdit, UINT(contrast), TRUE);
  SetUpSlider(m_hWnd, kBrightnessSlider, 100);
  SetUpSlider(m_hWnd, kContrastSlider, 100);
  // The callback and its user data have to be in the filter before StartPreview starts the worker
  // that runs it.
  SetUpFilter(filter_);
  StartPreview();
  // Left unhandled so that the message map goes on and the shared handling and the Template see
  // WM_INITDIALOG too.
  handled = FALSE;
  return TRUE;
}

// The message parameters are ignored, so both sliders are compared with the stored values and only
// a difference counts. With brightness 0 and its slider at 30, 30 is stored and written to the
// edit; a further message at 30 finds nothing changed and does not call ValuesChanged.
LRESULT CBrightnessContrastDialog::OnHScroll(UINT, WPARAM, LPARAM, BOOL&) {
  struct Pair {
    int slider, edit;
    int* value;
  } pairs[] = {{kBrightnessSlider, kBrightnessEdit, &brightness}, {kContrastSlider, kContrastEdit, &contrast}};
  bool changed = false;
  // Held over the whole loop so that the worker cannot copy the values halfway through.
  // SetDlgItemInt raises EN_UPDATE at once, which brings OnEditUpdate in on this same thread; that
  // works because a critical section can be entered again by the thread that holds it.
  EnterCriticalSection(&valuesLock);
  for (const Pair& pair : pairs) {
    int position = SliderPos(m_hWnd, pair.slider);
    if (position == *pair.value) continue;
    StoreValue(*pair.value, position);
    SetSliderPos(m_hWnd, pair.slider, position);
    SetDlgItemInt(pair.edit, UINT(position), TRUE);
    changed = true;
  }
  LeaveCriticalSection(&valuesLock);
  if (changed) ValuesChanged();
  return 0;
}

// The map sends EN_UPDATE from any control here, so other ids are passed on. If an edit fails its
// check, the sliders stay where they are and the preview is not woken.
LRESULT CBrightnessContrastDialog::OnEditUpdate(WORD, WORD id, HWND, BOOL& handled) {
  if (id != kBrightnessEdit && id != kContrastEdit) {
    handled = FALSE;
    return 0;
  }
  if (!initialised || !ReadValues()) return 0;
  SetSliderPos(m_hWnd, kBrightnessSlider, brightness);
  SetSliderPos(m_hWnd, kContrastSlider, contrast);
  ValuesChanged();
  return 0;
}

// The && stops at the first bad edit, so one mistake gives one message and the contrast is not
// read after a bad brightness.
bool CBrightnessContrastDialog::ReadValues() {
  return ReadRangedEdit(kBrightnessEdit, -100, 100, &brightness) &&
         ReadRangedEdit(kContrastEdit, -100, 100, &contrast);
}

// The worker filters from this copy, so the user can go on changing the fields while a pass runs.
void CBrightnessContrastDialog::CopyValuesIntoFilter() {
  filter_.brightness = brightness;
  filter_.contrast = contrast;
}

// The caller owns the result. It does not go through SetUpFilter, so it reports no bands to this
// dialog.
Filter* CBrightnessContrastDialog::MakeFilter() const {
  auto* filter = new FilterBrightnessContrast;
  filter->brightness = brightness;
  filter->contrast = contrast;
  return filter;
}

// ---------------------------------------------------------------------------
// Posterize

LRESULT CPosterizeDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kPosterizeTexts);
  LoadSwitches(m_hWnd);
  // The limits given to the spin control below, 2 and 255, have to agree with those in ReadValues.
  // No negative level is possible, hence the unsigned form.
  SetDlgItemInt(kLevelsEdit, UINT(levels), FALSE);
  ::SendDlgItemMessageW(m_hWnd, kLevelsSpin, UDM_SETRANGE32, 2, 255);
  ::SendDlgItemMessageW(m_hWnd, kLevelsSpin, UDM_SETPOS32, 0, levels);
  SetUpFilter(filter_);
  StartPreview();
  handled = FALSE;
  return TRUE;
}

// Runs for the commands that ProcessAdjustmentMessage leaves over, whatever their control or
// notification code, and rereads the level each time. The ids from IDOK to IDNO are skipped
// because they are button answers, not value changes. `handled` stays FALSE so that the Template
// still gets the command.
LRESULT CPosterizeDialog::OnAnyCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  WORD id = LOWORD(wParam);
  if (!initialised || (id >= IDOK && id <= IDNO)) return 0;
  if (ReadValues()) ValuesChanged();
  return 0;
}

bool CPosterizeDialog::ReadValues() { return ReadRangedEdit(kLevelsEdit, 2, 255, &levels); }

void CPosterizeDialog::CopyValuesIntoFilter() { filter_.levels = levels; }

Filter* CPosterizeDialog::MakeFilter() const {
  auto* filter = new FilterPosterize;
  filter->levels = levels;
  return filter;
}

// ---------------------------------------------------------------------------
// Colour balance

namespace {
// The position in these two tables is the first index of `balance`: 0 cyan-red, 1 magenta-green, 2
// yellow-blue. SetBalance relies on the same order.
const int kBalanceEdits[3] = {CColorBalanceDialog::kCyanRedEdit, CColorBalanceDialog::kMagentaGreenEdit,
                              CColorBalanceDialog::kYellowBlueEdit};
const int kBalanceSliders[3] = {CColorBalanceDialog::kCyanRedSlider, CColorBalanceDialog::kMagentaGreenSlider,
                                CColorBalanceDialog::kYellowBlueSlider};
}  // namespace

LRESULT CColorBalanceDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kColorBalanceTexts);
  LoadSwitches(m_hWnd);
  // Shifts set before the dialog opens are dropped, in step with the zeros shown below; toneRange
  // and preserveLuminosity are kept and shown as the owner left them.
  for (auto& axis : balance) axis[0] = axis[1] = axis[2] = 0;
  for (int axis = 0; axis < 3; axis++) {
    SetDlgItemInt(kBalanceEdits[axis], 0, TRUE);
    SetUpSlider(m_hWnd, kBalanceSliders[axis], 100);
  }
  // The radio button ids follow each other from kShadows, so toneRange 1 checks 1252, the
  // midtones. OnToneRange turns an id back into a range the same way.
  CheckRadioButton(kShadows, kHighlights, kShadows + toneRange);
  CheckDlgButton(kPreserveLuminosity, preserveLuminosity ? BST_CHECKED : BST_UNCHECKED);
  SetUpFilter(filter_);
  StartPreview();
  handled = FALSE;
  return TRUE;
}

// Reads the three edits without touching `balance`; storing is left to the callers. It stops at
// the first bad edit and leaves the later entries of `shown` unset, so after false the array must
// not be used.
bool CColorBalanceDialog::ReadEdits(int shown[3]) {
  for (int axis = 0; axis < 3; axis++) {
    shown[axis] = balance[axis][toneRange];
    if (!ReadRangedEdit(kBalanceEdits[axis], -100, 100, &shown[axis])) return false;
  }
  return true;
}

LRESULT CColorBalanceDialog::OnHScroll(UINT, WPARAM, LPARAM, BOOL&) {
  int shown[3];
  ReadEdits(shown);  // errors are reported; the sliders go on regardless
  bool changed = false;
  EnterCriticalSection(&valuesLock);
  for (int axis = 0; axis < 3; axis++) {
    int position = SliderPos(m_hWnd, kBalanceSliders[axis]);
    if (position == balance[axis][toneRange]) continue;
    // Only the shown tone range is written: with toneRange 1, moving the magenta-green slider to
    // -20 sets balance[1][1] and leaves balance[1][0] and balance[1][2] alone.
    StoreValue(balance[axis][toneRange], position);
    SetSliderPos(m_hWnd, kBalanceSliders[axis], position);
    SetDlgItemInt(kBalanceEdits[axis], UINT(position), TRUE);
    changed = true;
  }
  LeaveCriticalSection(&valuesLock);
  if (changed) ValuesChanged();
  return 0;
}

LRESULT CColorBalanceDialog::OnEditUpdate(WORD, WORD id, HWND, BOOL& handled) {
  if (id != kCyanRedEdit && id != kMagentaGreenEdit && id != kYellowBlueEdit) {
    handled = FALSE;
    return 0;
  }
  int shown[3];
  // The three edits must pass before any is stored, so a bad one leaves `balance` as it was.
  if (!initialised || !ReadEdits(shown)) return 0;
  for (int axis = 0; axis < 3; axis++) {
    SetSliderPos(m_hWnd, kBalanceSliders[axis], shown[axis]);
    StoreValue(balance[axis][toneRange], shown[axis]);
  }
  ValuesChanged();
  return 0;
}

void CColorBalanceDialog::ShowToneRange() {
  bool wasInitialised = initialised;
  // Each SetDlgItemInt raises EN_UPDATE while the later edits still show the old range. Going from
  // shadows 10, 20, 30 to midtones 0, 0, 0, the first write would otherwise make OnEditUpdate
  // store 20 and 30 as midtones.
  initialised = false;
  for (int axis = 0; axis < 3; axis++) {
    SetDlgItemInt(kBalanceEdits[axis], UINT(balance[axis][toneRange]), TRUE);
    SetSliderPos(m_hWnd, kBalanceSliders[axis], balance[axis][toneRange]);
  }
  initialised = wasInitialised;
}

LRESULT CColorBalanceDialog::OnToneRange(WORD code, WORD id, HWND, BOOL& handled) {
  if (code != BN_CLICKED || !initialised) {
    handled = FALSE;
    return 0;
  }
  int range = id - kShadows;
  if (range == toneRange) return 0;
  int shown[3];
  // Reports a bad entry while its tone range is still the current one. The numbers read are not
  // used, and the switch goes ahead either way.
  ReadEdits(shown);
  EnterCriticalSection(&valuesLock);
  toneRange = range;
  LeaveCriticalSection(&valuesLock);
  // toneRange must already hold the new range, since ShowToneRange picks the column of `balance`
  // by it.
  ShowToneRange();
  ValuesChanged();
  return 0;
}

LRESULT CColorBalanceDialog::OnPreserveLuminosity(WORD code, WORD, HWND, BOOL& handled) {
  if (code != BN_CLICKED || !initialised) {
    handled = FALSE;
    return 0;
  }
  StoreValue(preserveLuminosity, IsDlgButtonChecked(kPreserveLuminosity) == BST_CHECKED ? 1 : 0);
  ValuesChanged();
  return 0;
}

// Stores the shown tone range and the check box; the other two ranges keep what was stored while
// they were shown.
bool CColorBalanceDialog::ReadValues() {
  int shown[3];
  if (!ReadEdits(shown)) return false;
  for (int axis = 0; axis < 3; axis++) StoreValue(balance[axis][toneRange], shown[axis]);
  StoreValue(preserveLuminosity, IsDlgButtonChecked(kPreserveLuminosity) == BST_CHECKED ? 1 : 0);
  return true;
}

namespace {
// Turns the [axis][range] table into one array per axis, so balance[2][0] = -15 becomes
// yellowBlue[0] = -15. The preview and MakeFilter share it and so cannot differ in the mapping.
void SetBalance(FilterColorBalance& filter, const int (&balance)[3][3], int preserveLuminosity) {
  for (int range = 0; range < 3; range++) {
    filter.cyanRed[range] = balance[0][range];
    filter.magentaGreen[range] = balance[1][range];
    filter.yellowBlue[range] = balance[2][range];
  }
  filter.preserveLuminosity = preserveLuminosity == 1 ? 1 : 0;
}
}  // namespace

void CColorBalanceDialog::CopyValuesIntoFilter() { SetBalance(filter_, balance, preserveLuminosity); }

Filter* CColorBalanceDialog::MakeFilter() const {
  auto* filter = new FilterColorBalance;
  SetBalance(*filter, balance, preserveLuminosity);
  return filter;
}

// ---------------------------------------------------------------------------
// Hue and saturation

namespace {
const int kHslEdits[3] = {CHueSaturationDialog::kHueEdit, CHueSaturationDialog::kSaturationEdit,
                          CHueSaturationDialog::kLightnessEdit};
const int kHslSliders[3] = {CHueSaturationDialog::kHueSlider, CHueSaturationDialog::kSaturationSlider,
                            CHueSaturationDialog::kLightnessSlider};
// In the order hue, saturation, lightness, like the two tables above and the local `sets` arrays.
// Slider ranges and edit checks both come from here, so a hue of 180 passes where a saturation of
// 180 fails.
const int kHslLimits[3] = {180, 100, 100};
}  // namespace

// CB_GETCURSEL gives -1 when nothing is selected; that becomes channel 0, so the result can always
// index the arrays of seven.
int CHueSaturationDialog::Channel() const {
  int channel = int(::SendDlgItemMessageW(m_hWnd, kChannel, CB_GETCURSEL, 0, 0));
  return channel >= 0 && channel < 7 ? channel : 0;
}

LRESULT CHueSaturationDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kHueSaturationTexts);
  LoadSwitches(m_hWnd);
  for (int c = 0; c < 7; c++) hue[c] = saturation[c] = lightness[c] = 0;
  for (int i = 0; i < 3; i++) {
    SetDlgItemInt(kHslEdits[i], 0, TRUE);
    SetUpSlider(m_hWnd, kHslSliders[i], kHslLimits[i]);
  }
  // The strings go in before the selection is set, because an empty list has no entry 0 to select.
  // CB_SETCURSEL raises no CBN_SELCHANGE, so OnChannel does not run here.
  for (const wchar_t* key : kChannelKeys)
    ::SendDlgItemMessageW(m_hWnd, kChannel, CB_ADDSTRING, 0, LPARAM(theApp.GetLocalizedText(key).c_str()));
  ::SendDlgItemMessageW(m_hWnd, kChannel, CB_SETCURSEL, 0, 0);
  SetUpFilter(filter_);
  StartPreview();
  handled = FALSE;
  return TRUE;
}

// Like its colour balance counterpart, it stops at the first bad edit: a hue of 200 returns false
// with shown[1] and shown[2] unset.
bool CHueSaturationDialog::ReadEdits(int shown[3]) {
  int channel = Channel();
  int* sets[3] = {hue, saturation, lightness};
  for (int i = 0; i < 3; i++) {
    shown[i] = sets[i][channel];
    if (!ReadRangedEdit(kHslEdits[i], -kHslLimits[i], kHslLimits[i], &shown[i])) return false;
  }
  return true;
}

LRESULT CHueSaturationDialog::OnHScroll(UINT, WPARAM, LPARAM, BOOL&) {
  int shown[3];
  ReadEdits(shown);
  int channel = Channel();
  int* sets[3] = {hue, saturation, lightness};
  bool changed = false;
  EnterCriticalSection(&valuesLock);
  // The sliders decide here, and just the entries of the chosen channel are changed.
  for (int i = 0; i < 3; i++) {
    int position = SliderPos(m_hWnd, kHslSliders[i]);
    if (position == sets[i][channel]) continue;
    StoreValue(sets[i][channel], position);
    SetSliderPos(m_hWnd, kHslSliders[i], position);
    SetDlgItemInt(kHslEdits[i], UINT(position), TRUE);
    changed = true;
  }
  LeaveCriticalSection(&valuesLock);
  if (changed) ValuesChanged();
  return 0;
}

LRESULT CHueSaturationDialog::OnEditUpdate(WORD, WORD id, HWND, BOOL& handled) {
  if (id != kHueEdit && id != kSaturationEdit && id != kLightnessEdit) {
    handled = FALSE;
    return 0;
  }
  int shown[3];
  if (!initialised || !ReadEdits(shown)) return 0;
  int channel = Channel();
  int* sets[3] = {hue, saturation, lightness};
  initialised = false;
  for (int i = 0; i < 3; i++) {
    SetSliderPos(m_hWnd, kHslSliders[i], shown[i]);
    StoreValue(sets[i][channel], shown[i]);
  }
  // Can be set straight to true, as the handler returns early unless it was true on entry.
  initialised = true;
  ValuesChanged();
  return 0;
}

void CHueSaturationDialog::ShowChannel() {
  int channel = Channel();
  int* sets[3] = {hue, saturation, lightness};
  // Channel() already gives the new channel while the edits still show the old one. Without this,
  // writing the hue would make OnEditUpdate store the old saturation and lightness in the new
  // channel.
  initialised = false;
  for (int i = 0; i < 3; i++) {
    SetDlgItemInt(kHslEdits[i], UINT(sets[i][channel]), TRUE);
    SetSliderPos(m_hWnd, kHslSliders[i], sets[i][channel]);
  }
  initialised = true;
}

// The combo box holds the new selection by the time CBN_SELCHANGE arrives. The old channel needs
// no saving here, since its values were stored as they were edited.
LRESULT CHueSaturationDialog::OnChannel(WORD, WORD, HWND, BOOL& handled) {
  if (!initialised) {
    handled = FALSE;
    return 0;
  }
  ShowChannel();
  ValuesChanged();
  return 0;
}

bool CHueSaturationDialog::ReadValues() {
  int shown[3];
  if (!ReadEdits(shown)) return false;
  int channel = Channel();
  int* sets[3] = {hue, saturation, lightness};
  for (int i = 0; i < 3; i++) StoreValue(sets[i][channel], shown[i]);
  return true;
}

namespace {
// Copies the seven channels, not just the shown one, because the filter works from the full set.
void SetHsl(FilterHueSaturation& filter, const int* hue, const int* saturation, const int* lightness) {
  for (int c = 0; c < 7; c++) {
    filter.hue[c] = hue[c];
    filter.saturation[c] = saturation[c];
    filter.lightness[c] = lightness[c];
  }
}
}  // namespace

void CHueSaturationDialog::CopyValuesIntoFilter() { SetHsl(filter_, hue, saturation, lightness); }

Filter* CHueSaturationDialog::MakeFilter() const {
  auto* filter = new FilterHueSaturation;
  SetHsl(*filter, hue, saturation, lightness);
  return filter;
}
