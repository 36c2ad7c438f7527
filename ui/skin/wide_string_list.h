// CWideStringList: an ordered list of wide strings that the list owns. Every
// text given to it is copied; every entry removed is freed. Used wherever a
// varying number of names travels: menu titles, language and skin names, the
// address history, path lists.
//
// Invariant: 0 <= count <= capacity; entries 0 .. count-1 are the list's own
// copies. Indices are the caller's to get right (0 .. count-1 for SetAt and
// RemoveAt; -1 or 0 .. count for Add). A list belongs to one thread at a time.
#pragma once

#include <windows.h>

class CWideStringList {
 public:
  CWideStringList() = default;
  ~CWideStringList() { RemoveAll(); }
  CWideStringList(const CWideStringList&) = delete;
  CWideStringList& operator=(const CWideStringList&) = delete;

  // Inserts a copy of text at index (-1 or count appends); the slot array
  // doubles when full (2 at least).
  bool Add(const wchar_t* text, int index = -1);
  // Replaces the entry by a copy of text.
  void SetAt(int index, const wchar_t* text);
  bool RemoveAt(int index);
  // Removes the first entry equal to text without regard to case; its former
  // index, or -1.
  int Remove(const wchar_t* text);
  // The first entry equal to text without regard to case, or -1.
  int Find(const wchar_t* text) const;
  void RemoveAll();

  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_capacity; }
  const wchar_t* GetAt(int index) const { return index >= 0 && index < m_count ? m_items[index] : nullptr; }
  const wchar_t* operator[](int index) const { return GetAt(index); }

 private:
  wchar_t** m_items = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};
