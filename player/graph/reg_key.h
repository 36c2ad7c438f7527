// RegKey: an open registry key, read-only, closed with its holder.
#pragma once

#include <windows.h>

namespace qm_graph {

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (m_key) RegCloseKey(m_key);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  bool Open(HKEY parent, const wchar_t* name) {
    return RegOpenKeyExW(parent, name, 0, KEY_READ, &m_key) == ERROR_SUCCESS;
  }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

}  // namespace qm_graph
