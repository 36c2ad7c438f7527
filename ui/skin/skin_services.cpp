/*
 * Stores private copies of wide strings in an array that doubles when full (2, 4, 8) and frees
 * them together in RemoveAll.
 */
#include "ui/skin/skin_services.h"

#include <cstdlib>
#include <cwchar>

bool CWideStringList::Add(const wchar_t* text, int index) {
  if (!text) return false;
  if (m_count == m_capacity) {
    int capacity = m_capacity ? m_capacity * 2 : 2;
    auto* items = static_cast<wchar_t**>(std::realloc(m_items, sizeof(wchar_t*) * size_t(capacity)));
    if (!items) return false;
    m_items = items;
    m_capacity = capacity;
  }
  wchar_t* copy = _wcsdup(text);
  if (!copy) return false;
  // A negative or too large index appends. The copy is made before the shift, so a failed
  // allocation leaves the list's entries as they were.
  if (index < 0 || index > m_count) index = m_count;
  for (int i = m_count; i > index; i--) m_items[i] = m_items[i - 1];
  m_items[index] = copy;
  m_count++;
  return true;
}

void CWideStringList::RemoveAll() {
  for (int i = 0; i < m_count; i++) std::free(m_items[i]);
  std::free(m_items);
  m_items = nullptr;
  m_count = m_capacity = 0;
}

void InstallScrollBarHooks() {}
void RemoveScrollBarHooks() {}
