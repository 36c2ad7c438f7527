// A stand-in for one numbered version of DirectX 9's utility library, for
// the tests of the compiler's library search: compiling gives four tokens,
// and disassembling gives "d3dx9 double N", N being the version it was built
// as. Built without the disassembler (QM_DOUBLE_NO_DISASSEMBLER) it lacks an
// entry the compiler needs.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Buffer : IUnknown {
  explicit Buffer(const void* data, size_t size) : bytes(static_cast<const char*>(data), size) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs;
    if (!left) delete this;
    return left;
  }
  virtual void* STDMETHODCALLTYPE GetBufferPointer() { return bytes.data(); }
  virtual DWORD STDMETHODCALLTYPE GetBufferSize() { return DWORD(bytes.size()); }
  std::string bytes;
  ULONG refs = 1;
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI D3DXCompileShader(const char*, UINT, const void*, void*,
                                                                  const char*, const char*, DWORD, Buffer** shader,
                                                                  Buffer** errors, void** constants) {
  static const DWORD tokens[] = {0xFFFF0200, 0x0000FFFF, 0, 0};
  if (errors) *errors = nullptr;
  if (constants) *constants = nullptr;
  if (shader) *shader = new Buffer(tokens, sizeof(tokens));
  return S_OK;
}

#ifndef QM_DOUBLE_NO_DISASSEMBLER
extern "C" __declspec(dllexport) HRESULT WINAPI D3DXDisassembleShader(const DWORD*, BOOL, const char*,
                                                                      Buffer** text) {
  char name[32];
  snprintf(name, sizeof name, "d3dx9 double %d", QM_DOUBLE_VERSION);
  *text = new Buffer(name, strlen(name) + 1);
  return S_OK;
}
#endif
