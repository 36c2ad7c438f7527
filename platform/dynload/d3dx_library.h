// The shader compiler of DirectX 9's utility library, which a machine has in
// several numbered versions: the first of d3dx9_24.dll to d3dx9_35.dll (33
// skipped) that loads from the system folder. Found in
// run_time_functions.cpp with the program's other run-time lookups; kept in a
// header of its own so that its Direct3D names reach only its users.
#pragma once

#include <windows.h>

#include <utility>

struct ID3DXBuffer;
struct ID3DXInclude;
struct ID3DXConstantTable;
struct _D3DXMACRO;

namespace qm::dynload {

using D3DXCompileShaderFn = HRESULT(WINAPI*)(const char* source, UINT length, const _D3DXMACRO* defines,
                                             ID3DXInclude* include, const char* function, const char* profile,
                                             DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errors,
                                             ID3DXConstantTable** constants);
using D3DXDisassembleShaderFn = HRESULT(WINAPI*)(const DWORD* shader, BOOL colorCode, const char* comments,
                                                 ID3DXBuffer** disassembly);

// The loaded library, freed with the object. Loaded by name from the system
// folder only, never from the program's folder, the current folder or PATH.
class D3DXShaderLibrary {
 public:
  D3DXShaderLibrary() = default;
  ~D3DXShaderLibrary() { Free(); }
  D3DXShaderLibrary(D3DXShaderLibrary&& other) noexcept { *this = std::move(other); }
  D3DXShaderLibrary& operator=(D3DXShaderLibrary&& other) noexcept {
    if (this != &other) {
      Free();
      module_ = std::exchange(other.module_, nullptr);
      version = std::exchange(other.version, 0);
      compileShader = std::exchange(other.compileShader, nullptr);
      disassembleShader = std::exchange(other.disassembleShader, nullptr);
    }
    return *this;
  }
  D3DXShaderLibrary(const D3DXShaderLibrary&) = delete;
  D3DXShaderLibrary& operator=(const D3DXShaderLibrary&) = delete;

  void Free() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    version = 0;
    compileShader = nullptr;
    disassembleShader = nullptr;
  }

  int version = 0;  // the number in the library's name; 0 when none loaded
  D3DXCompileShaderFn compileShader = nullptr;  // either entry may be missing
  D3DXDisassembleShaderFn disassembleShader = nullptr;

 private:
  friend D3DXShaderLibrary LoadD3DXShaderLibrary();
  HMODULE module_ = nullptr;
};

D3DXShaderLibrary LoadD3DXShaderLibrary();

}  // namespace qm::dynload
