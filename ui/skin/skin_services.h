// What the application core uses of the skinned window framework: the list
// of skinned top-level windows, the wide string list and the scroll-bar hook
// entry points.
#pragma once

#include <windows.h>

#include <vector>

#include "ui/skin/scroll_hooks.h"
#include "ui/skin/wide_string_list.h"

class CSkinWnd;

// The skinned top-level windows the skin code walks.
class CSkinWndMgr {
 public:
  CSkinWndMgr() = default;
  ~CSkinWndMgr() { m_skinWindows.clear(); }
  CSkinWndMgr(const CSkinWndMgr&) = delete;
  CSkinWndMgr& operator=(const CSkinWndMgr&) = delete;

  std::vector<CSkinWnd*> m_skinWindows;
};
