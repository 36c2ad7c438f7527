/*
 * Creates and destroys a tooltip control on demand; the caller's handle is the only state, so new
 * text needs a hide before the next show.
 */
#include "ui/skin/strip_tooltip.h"

#include <commctrl.h>

void ShowStripTooltip(HWND owner, HWND& tooltip, const wchar_t* text) {
  if (tooltip) return;
  tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!tooltip) return;
  TOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  // The whole owner window is the tool, named by its handle in uId, and the control subclasses it
  // to see its mouse messages itself.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = UINT_PTR(owner);
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, LPARAM(&tool));
  SendMessageW(tooltip, TTM_ACTIVATE, TRUE, 0);
  tool.lpszText = const_cast<wchar_t*>(text);
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, LPARAM(&tool));
}

void HideStripTooltip(HWND& tooltip) {
  if (!tooltip) return;
  SendMessageW(tooltip, TTM_ACTIVATE, FALSE, 0);
  DestroyWindow(tooltip);
  tooltip = nullptr;
}
