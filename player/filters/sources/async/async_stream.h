// CAsyncStream: what an asynchronous reader filter serves IAsyncReader
// requests from. The reader calls SetPointer and Read for one request
// between Lock and Unlock, and answers IAsyncReader::Length with the two
// lengths Size gives (a total of 0 stands for a live source).
#pragma once

#include <windows.h>

class CAsyncStream {
 public:
  virtual ~CAsyncStream() = default;
  // Makes the position current for the next Read: S_OK when accepted, a
  // failure or S_FALSE when not.
  virtual HRESULT SetPointer(LONGLONG position) = 0;
  // Copies up to `count` bytes from the current position and advances it.
  virtual HRESULT Read(BYTE* buffer, DWORD count, BOOL align, DWORD* read) = 0;
  // The total length; `available` (when given) gets what can be read now.
  virtual LONGLONG Size(LONGLONG* available = nullptr) = 0;
  virtual DWORD Alignment() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};
