/*
 * Compiles shader source through function pointers taken from a library loaded at construction,
 * then optionally creates the shader and writes out its disassembly. The compiled tokens feed both
 * later steps, and live in a buffer that is released when the call returns.
 */
#include "pixel_shader_compiler.h"

#include <d3dx9.h>

#include <cstring>

namespace {

// The buffer's bytes as wide text in the thread's code page, without any
// terminating zero the compiler put there.
std::wstring BufferText(ID3DXBuffer* buffer) {
  const auto* text = static_cast<const char*>(buffer->GetBufferPointer());
  int length = int(buffer->GetBufferSize());
  while (length > 0 && text[length - 1] == '\0') --length;
  // MultiByteToWideChar fails on a length of zero, so empty text ends here.
  if (length <= 0) return {};
  // The first call measures and the second fills. With an explicit length neither counts a
  // terminator.
  const int wide = MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, nullptr, 0);
  std::wstring result(size_t(wide), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, result.data(), wide);
  return result;
}

// Releases its buffer on every way out of CompileShader, the early failures included.
struct BufferRef {
  ID3DXBuffer* p = nullptr;
  ~BufferRef() {
    if (p) p->Release();
  }
};

}  // namespace

CPixelShaderCompiler::CPixelShaderCompiler(IDirect3DDevice9* device)
    : m_d3dx(qm::dynload::LoadD3DXShaderLibrary()), m_device(device) {
  if (m_device) m_device->AddRef();
}

CPixelShaderCompiler::~CPixelShaderCompiler() {
  m_d3dx.Free();
  if (m_device) m_device->Release();
}

HRESULT CPixelShaderCompiler::CompileShader(const char* source, const char* entry, const char* profile, DWORD flags,
                                            IDirect3DPixelShader9** shader, std::wstring* disassembly,
                                            std::wstring* errorMessage) {
  if (!m_d3dx.compileShader || !m_d3dx.disassembleShader || !source) return E_FAIL;

  BufferRef code, errors;
  HRESULT hr = m_d3dx.compileShader(source, UINT(strlen(source)), nullptr, nullptr, entry, profile, flags, &code.p,
                                    &errors.p, nullptr);
  // The message is written on this path only; after a successful compile errorMessage keeps what
  // it held.
  if (FAILED(hr)) {
    if (errorMessage) *errorMessage = errors.p ? BufferText(errors.p) : L"Unexpected compiler error";
    return hr;
  }
  if (!code.p) return E_FAIL;

  const auto* tokens = static_cast<const DWORD*>(code.p->GetBufferPointer());
  if (shader) {
    // The source has compiled by now, but a shader was asked for without a device: the call fails
    // before any disassembly is written.
    if (!m_device) return E_FAIL;
    hr = m_device->CreatePixelShader(tokens, shader);
    if (FAILED(hr)) return hr;
  }
  if (disassembly) {
    BufferRef text;
    // A failed disassembly does not fail the call: the string stays as it was and S_OK is
    // returned.
    if (SUCCEEDED(m_d3dx.disassembleShader(tokens, FALSE, nullptr, &text.p)) && text.p)
      *disassembly = BufferText(text.p);
  }
  return S_OK;
}
