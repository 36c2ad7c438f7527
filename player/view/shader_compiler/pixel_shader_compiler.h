// Turns pixel-shader source text into a pixel shader on a Direct3D 9 device.
//
// The compiler is not linked to the program: it lives in DirectX 9's utility
// library, which a machine has in several numbered versions, so the object
// finds one at construction (the lowest of versions 24 to 35, 33 skipped,
// from the system folder only) and works through its compile and disassemble
// entries. Without one every compilation fails with E_FAIL.
//
// No lock of its own: one object is used from one thread at a time.
#pragma once

#include <d3d9.h>

#include <string>

#include "dynload/d3dx_library.h"

class CPixelShaderCompiler {
 public:
  // The device may be null; compiling still works, creating shaders not.
  explicit CPixelShaderCompiler(IDirect3DDevice9* device);
  virtual ~CPixelShaderCompiler();
  CPixelShaderCompiler(const CPixelShaderCompiler&) = delete;
  CPixelShaderCompiler& operator=(const CPixelShaderCompiler&) = delete;

  // Compiles the zero-terminated source's `entry` for `profile` with the
  // compiler's flags. Each out argument is optional: the shader is created
  // on the device only when asked for; the disassembly and the compiler's
  // message text only when a string is given.
  HRESULT CompileShader(const char* source, const char* entry, const char* profile, DWORD flags,
                        IDirect3DPixelShader9** shader, std::wstring* disassembly = nullptr,
                        std::wstring* errorMessage = nullptr);

  // The version number of the loaded library, 0 when none loaded.
  int LibraryVersion() const { return m_d3dx.version; }

 private:
  qm::dynload::D3DXShaderLibrary m_d3dx;
  IDirect3DDevice9* m_device;  // one counted reference, released by the destructor
};
