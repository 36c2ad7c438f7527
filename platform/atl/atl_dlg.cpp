// Non-template parts of the dialog layer: number exchange, radio groups and
// the wizard's Finish button.
#include "atl/atl_dlg.h"

#include <cwctype>

namespace ATL {

bool AtlDdxReadDouble(HWND dialog, UINT id, double& value) {
  CStringW text;
  CWindow(dialog).GetDlgItemText(int(id), text);
  text.Trim();
  if (text.IsEmpty()) return false;
  wchar_t* end = nullptr;
  double v = wcstod(text.GetString(), &end);
  if (!end || *end != 0) return false;
  value = v;
  return true;
}

void AtlDdxWriteDouble(HWND dialog, UINT id, double value, int precision) {
  CStringW text;
  text.Format(L"%.*g", precision, value);
  ::SetDlgItemTextW(dialog, int(id), text);
}

namespace {
bool IsRadioButton(HWND ctrl) {
  return (::SendMessageW(ctrl, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

// Walks the group that starts at firstId: that control and its following
// siblings up to the next one with WS_GROUP.
template <class Visit>
void ForEachRadio(HWND dialog, UINT firstId, Visit visit) {
  HWND ctrl = ::GetDlgItem(dialog, int(firstId));
  int index = 0;
  while (ctrl) {
    if (IsRadioButton(ctrl)) {
      if (!visit(ctrl, index)) return;
      index++;
    }
    ctrl = ::GetWindow(ctrl, GW_HWNDNEXT);
    if (ctrl && (::GetWindowLongPtrW(ctrl, GWL_STYLE) & WS_GROUP)) break;
  }
}
}  // namespace

int AtlDdxRadioIndex(HWND dialog, UINT firstId) {
  int checked = -1;
  ForEachRadio(dialog, firstId, [&](HWND ctrl, int index) {
    if (::SendMessageW(ctrl, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      checked = index;
      return false;
    }
    return true;
  });
  return checked;
}

void AtlDdxSetRadio(HWND dialog, UINT firstId, int value) {
  ForEachRadio(dialog, firstId, [&](HWND ctrl, int index) {
    ::SendMessageW(ctrl, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    return true;
  });
}

UINT WizardFinishShownMessage() {
  static const UINT message = ::RegisterWindowMessageW(L"QmWizardFinishShown");
  return message;
}

void MakeWizardFinishTheDefault(HWND sheet) {
  constexpr int kFinishButton = 0x3025;  // the sheet's own Finish button
  HWND finish = ::GetDlgItem(sheet, kFinishButton);
  if (!finish || !::IsWindowVisible(finish) || !::IsWindowEnabled(finish)) return;
  ::SendMessageW(sheet, DM_SETDEFID, kFinishButton, 0);
  // Hiding the focused Next leaves the active sheet with no focus at all.
  HWND focus = ::GetFocus();
  bool lost = focus ? ::IsChild(sheet, focus) && (!::IsWindowVisible(focus) || !::IsWindowEnabled(focus))
                    : ::GetActiveWindow() == sheet;
  if (lost) ::SendMessageW(sheet, WM_NEXTDLGCTL, WPARAM(finish), TRUE);
}

COLORREF* CColorDialog::CustomColors() {
  static COLORREF colors[16] = {};
  return colors;
}

}  // namespace ATL
