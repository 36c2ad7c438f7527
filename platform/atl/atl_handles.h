// Owners of kernel handles and registry keys: CHandle closes its handle and
// CRegKey its key when they go. Both can take over a handle made elsewhere
// (Attach) and give theirs up (Detach). Included on its own, not through
// atl.h.
#pragma once

#include <windows.h>

#include <utility>

namespace ATL {

class CHandle {
 public:
  CHandle() = default;
  explicit CHandle(HANDLE h) : m_h(h) {}
  ~CHandle() { Close(); }
  CHandle(CHandle&& other) noexcept : m_h(other.Detach()) {}
  CHandle& operator=(CHandle&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;

  operator HANDLE() const { return m_h; }
  // Null and INVALID_HANDLE_VALUE both mean none.
  bool IsValid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }
  void Attach(HANDLE h) {
    Close();
    m_h = h;
  }
  HANDLE Detach() { return std::exchange(m_h, nullptr); }
  void Close() {
    if (IsValid()) CloseHandle(m_h);
    m_h = nullptr;
  }

  HANDLE m_h = nullptr;
};

class CRegKey {
 public:
  CRegKey() = default;
  explicit CRegKey(HKEY key) : m_hKey(key) {}
  ~CRegKey() { Close(); }
  CRegKey(CRegKey&& other) noexcept : m_hKey(other.Detach()) {}
  CRegKey& operator=(CRegKey&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;

  // Only a key that stays alive gives out its handle: a temporary would close
  // it at the end of the statement.
  operator HKEY() const& { return m_hKey; }
  operator HKEY() const&& = delete;
  explicit operator bool() const { return m_hKey != nullptr; }
  void Attach(HKEY key) {
    Close();
    m_hKey = key;
  }
  HKEY Detach() { return std::exchange(m_hKey, nullptr); }
  LONG Close() {
    LONG status = ERROR_SUCCESS;
    if (m_hKey) status = RegCloseKey(m_hKey);
    m_hKey = nullptr;
    return status;
  }

  // The key is replaced only when the call succeeds.
  LONG Open(HKEY parent, const wchar_t* name, REGSAM access = KEY_READ | KEY_WRITE) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(parent, name, 0, access, &key);
    if (status == ERROR_SUCCESS) Attach(key);
    return status;
  }
  LONG Create(HKEY parent, const wchar_t* name, REGSAM access = KEY_READ | KEY_WRITE, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    LONG status =
        RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition);
    if (status == ERROR_SUCCESS) Attach(key);
    return status;
  }

  // ERROR_INVALID_DATA for a value of another type (whatever its size).
  LONG QueryDWORDValue(const wchar_t* name, DWORD& value) const {
    DWORD type = 0, size = 0;
    LONG status = RegQueryValueExW(m_hKey, name, nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    if (type != REG_DWORD || size != sizeof(value)) return ERROR_INVALID_DATA;
    return RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  }
  LONG SetDWORDValue(const wchar_t* name, DWORD value) {
    return RegSetValueExW(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
  LONG SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type = REG_SZ) {
    DWORD bytes = DWORD((lstrlenW(text) + 1) * sizeof(wchar_t));
    return RegSetValueExW(m_hKey, name, 0, type, reinterpret_cast<const BYTE*>(text), bytes);
  }
  LONG DeleteValue(const wchar_t* name) { return RegDeleteValueW(m_hKey, name); }
  LONG DeleteSubKey(const wchar_t* name) { return RegDeleteKeyW(m_hKey, name); }
  // Deletes the subkey with everything below it.
  LONG RecurseDeleteKey(const wchar_t* name) { return RegDeleteTreeW(m_hKey, name); }

  HKEY m_hKey = nullptr;
};

}  // namespace ATL

using ATL::CHandle;
using ATL::CRegKey;
