/*
 * Moves numbers between edit boxes and variables for the dialogs. The readers answer text that is
 * no number with a beep and a value out of range with a message; both return false and put the
 * focus back on the box, so the caller can stay open.
 */
#include "ui/dialogs/value_fields.h"

#include <cwchar>
#include <string>

#include "app/application.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

void RefuseField(HWND dialog, int id) {
  MessageBeep(UINT(-1));
  SetFocus(GetDlgItem(dialog, id));
}

// The bounds come as text, so whole and decimal numbers share this path.
void ReportRange(HWND dialog, int id, const wchar_t* key, const std::wstring& min, const std::wstring& max) {
  std::wstring text = LocalizedFormat(key, {min, max});
  theApp.ShowError(text.c_str(), GetActiveWindow());
  SetFocus(GetDlgItem(dialog, id));
}

std::wstring Shortest(double value) {
  wchar_t text[64];
  // Fifteen digits show 0.1 as 0.1; seventeen would show 0.10000000000000001.
  swprintf(text, 64, L"%.*g", 15, value);
  return text;
}

}  // namespace

bool ReadIntField(HWND dialog, int id, int min, int max, int* value) {
  if (!ReadIntField(dialog, id, value)) return false;
  if (*value >= min && *value <= max) return true;
  ReportRange(dialog, id, L"ID_VALUE_RANGE", std::to_wstring(min), std::to_wstring(max));
  return false;
}

bool ReadIntField(HWND dialog, int id, int* value) {
  BOOL isNumber = FALSE;
  int read = int(GetDlgItemInt(dialog, id, &isNumber, TRUE));
  *value = isNumber ? read : 0;
  if (!isNumber) RefuseField(dialog, id);
  return isNumber != FALSE;
}

bool ReadDoubleField(HWND dialog, int id, double* value, bool checkRange, double min, double max) {
  wchar_t text[64] = {};
  GetDlgItemTextW(dialog, id, text, 64);
  wchar_t* end = nullptr;
  double read = wcstod(text, &end);
  while (end && (*end == L' ' || *end == L'\t')) end++;
  // Blanks after the number are skipped, other text is not: "12 " reads as 12, "12x" is refused,
  // and so is an empty box.
  if (end == text || !end || *end != 0) {
    RefuseField(dialog, id);
    return false;
  }
  if (checkRange && (read < min || read > max)) {
    ReportRange(dialog, id, L"ID_VALUE_RANGE_DECIMAL", Shortest(min), Shortest(max));
    return false;
  }
  *value = read;
  return true;
}

void ShowDoubleField(HWND dialog, int id, double value) { SetDlgItemTextW(dialog, id, Shortest(value).c_str()); }
