// A secret (the archive password) kept in one fixed buffer that is wiped when
// it is replaced, cleared or destroyed. It is never copied into strings,
// whose reallocations would leave copies behind in freed memory.
#pragma once

#include <windows.h>

#include <cstddef>

template <typename Char, size_t N>
class SecretBuffer {
 public:
  SecretBuffer() = default;
  ~SecretBuffer() { Wipe(); }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  // For a writer that fills it in place (the password dialog, a conversion).
  Char* data() { return buffer_; }
  const Char* c_str() const { return buffer_; }
  static constexpr size_t capacity() { return N; }
  bool empty() const { return buffer_[0] == 0; }
  void Wipe() { SecureZeroMemory(buffer_, sizeof(buffer_)); }
  // Replaces the contents; a longer text is cut to N - 1 characters.
  void Assign(const Char* text) {
    Wipe();
    for (size_t i = 0; text && i + 1 < N && text[i]; i++) buffer_[i] = text[i];
  }

 private:
  Char buffer_[N] = {};
};

// The password as typed (the dialog takes up to 254 characters).
using SecretText = SecretBuffer<wchar_t, 256>;
// Its bytes in the ANSI code page, as the archive's cipher takes them.
using SecretBytes = SecretBuffer<char, 1024>;

// The ANSI bytes of a typed secret, written into `bytes` (cut when too long).
inline void SecretToBytes(const SecretText& text, SecretBytes* bytes) {
  bytes->Wipe();
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, bytes->data(), int(bytes->capacity()) - 1, nullptr,
                              nullptr);
  if (n <= 0) bytes->Wipe();
}
