// Stand-in for the skinned window framework: the few services the
// application core calls before the framework itself is built. The
// framework's own code replaces this folder.
#pragma once

#include <windows.h>

#include <vector>

class CSkinWnd;

// The skinned top-level windows the skin code walks. Empty until the
// framework creates skinned windows.
class CSkinWndMgr {
 public:
  CSkinWndMgr() = default;
  ~CSkinWndMgr() { m_skinWindows.clear(); }
  CSkinWndMgr(const CSkinWndMgr&) = delete;
  CSkinWndMgr& operator=(const CSkinWndMgr&) = delete;

  std::vector<CSkinWnd*> m_skinWindows;
};

// An owning list of wide strings (heap copies) in insertion order.
class CWideStringList {
 public:
  CWideStringList() = default;
  ~CWideStringList() { RemoveAll(); }
  CWideStringList(const CWideStringList&) = delete;
  CWideStringList& operator=(const CWideStringList&) = delete;

  // Inserts a copy of text at index (-1 appends); grows by doubling.
  bool Add(const wchar_t* text, int index = -1);
  void RemoveAll();
  int GetCount() const { return m_count; }
  const wchar_t* GetAt(int index) const { return index >= 0 && index < m_count ? m_items[index] : nullptr; }

 private:
  wchar_t** m_items = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};

// Redirection of the user32 scroll-bar functions to skinned drawing. Until
// the framework draws skinned scroll bars these change nothing.
void InstallScrollBarHooks();
void RemoveScrollBarHooks();
