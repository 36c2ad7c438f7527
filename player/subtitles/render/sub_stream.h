// ISubStream: a source of subtitle streams, of which one is shown.
#pragma once

#include <windows.h>
#include <objidl.h>

inline constexpr IID IID_ISubStream = {0xDE11E2FB, 0x02D3, 0x45E4, {0xA1, 0x74, 0x6B, 0x7C, 0xE2, 0x78, 0x3B, 0xDB}};

struct ISubStream : public IPersist {
  virtual int STDMETHODCALLTYPE GetStreamCount() = 0;
  // name: from the COM task allocator, the caller frees it.
  virtual HRESULT STDMETHODCALLTYPE GetStreamInfo(int index, WCHAR** name, LCID* language) = 0;
  virtual int STDMETHODCALLTYPE GetStream() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStream(int index) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ISubStream, 0xDE11E2FB, 0x02D3, 0x45E4, 0xA1, 0x74, 0x6B, 0x7C, 0xE2, 0x78, 0x3B, 0xDB)
#endif
