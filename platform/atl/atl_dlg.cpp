// Non-template parts of the dialog layer: number exchange and radio groups.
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

COLORREF* CColorDialog::CustomColors() {
  static COLORREF colors[16] = {};
  return colors;
}

}  // namespace ATL
