/*
 * Keeps each text in its own heap block behind a separately allocated slot array, so inserting and
 * removing move pointers, not characters. Allocation uses the nothrow form, and Add and SetAt get
 * all their memory before changing an entry, so a failure leaves the list's contents as they were.
 */
#include "ui/skin/wide_string_list.h"

#include <cwchar>
#include <new>

namespace {
wchar_t* Copy(const wchar_t* text) {
  size_t length = std::wcslen(text) + 1;
  wchar_t* copy = new (std::nothrow) wchar_t[length];
  if (copy) std::wmemcpy(copy, text, length);
  return copy;
}
}  // namespace

bool CWideStringList::Add(const wchar_t* text, int index) {
  if (!text) return false;
  wchar_t* copy = Copy(text);
  if (!copy) return false;
  if (m_count == m_capacity) {
    // Capacity runs 0, 2, 4, 8; the floor of 2 is needed because doubling 0 stays 0.
    int capacity = m_count * 2 < 2 ? 2 : m_count * 2;
    auto** items = new (std::nothrow) wchar_t*[capacity];
    if (!items) {
      delete[] copy;
      return false;
    }
    for (int i = 0; i < m_count; i++) items[i] = m_items[i];
    delete[] m_items;
    m_items = items;
    m_capacity = capacity;
  }
  if (index < 0 || index > m_count) index = m_count;
  // Shifts from the top down so no pointer is overwritten before it has moved: inserting at 1
  // among 3 entries moves 2 to 3, then 1 to 2.
  for (int i = m_count; i > index; i--) m_items[i] = m_items[i - 1];
  m_items[index] = copy;
  m_count++;
  return true;
}

void CWideStringList::SetAt(int index, const wchar_t* text) {
  if (index < 0 || index >= m_count || !text) return;
  // Copied before the old entry is freed, so text may point into that same entry.
  wchar_t* copy = Copy(text);
  if (!copy) return;
  delete[] m_items[index];
  m_items[index] = copy;
}

bool CWideStringList::RemoveAt(int index) {
  if (index < 0 || index >= m_count) return false;
  delete[] m_items[index];
  for (int i = index; i + 1 < m_count; i++) m_items[i] = m_items[i + 1];
  m_count--;
  return true;
}

int CWideStringList::Find(const wchar_t* text) const {
  if (!text) return -1;
  for (int i = 0; i < m_count; i++) {
    if (lstrcmpiW(m_items[i], text) == 0) return i;
  }
  return -1;
}

int CWideStringList::Remove(const wchar_t* text) {
  int index = Find(text);
  if (index >= 0) RemoveAt(index);
  return index;
}

void CWideStringList::RemoveAll() {
  for (int i = 0; i < m_count; i++) delete[] m_items[i];
  delete[] m_items;
  m_items = nullptr;
  m_count = m_capacity = 0;
}
