// The compiler's library search with stand-in libraries in the system folder
// (Wine's own numbered libraries are set aside for this program through its
// DLL overrides), and compiling with Wine's real library, whose compiler
// knows no tex2D.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <windows.h>

#include <string>
#include <vector>

#include "pixel_shader_compiler.h"
#include "support/qmtest.h"

namespace {

// Wine looks these overrides up by executable name, so they work only while the test program is
// called player_shader_tests.exe. TearDown spells the same key again.
const wchar_t kOverrides[] = L"Software\\Wine\\AppDefaults\\player_shader_tests.exe\\DllOverrides";

std::wstring SystemFile(int version) {
  wchar_t folder[MAX_PATH];
  GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\d3dx9_" + std::to_wstring(version) + L".dll";
}

std::wstring DoubleFile(const std::wstring& name) { return std::wstring(QM_SHADER_TEST_DLLS) + L"\\" + name; }

// Makes this program load only native numbered libraries, takes Wine's own
// files of them out of the system folder (they are builtin libraries, which a
// native-only load still takes) and puts stand-ins there instead; everything
// is put back at the end.
class LibrarySearchTest : public ::testing::Test {
 protected:
  // When an ASSERT here fails, googletest skips the test body but still runs TearDown, which puts
  // back whatever was saved up to then.
  void SetUp() override {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &key, nullptr));
    for (int v = 24; v <= 35; ++v) {
      const std::wstring name = L"d3dx9_" + std::to_wstring(v);
      // The size is in bytes and includes the terminator: six letters and a zero, two bytes each,
      // make 14.
      RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"native"), 14);
    }
    RegCloseKey(key);
    for (int v = 24; v <= 35; ++v) {
      // Read before the delete, since this copy is what TearDown writes back.
      saved_.push_back({v, qmtest::ReadFileBytes(SystemFile(v))});
      DeleteFileW(SystemFile(v).c_str());
      ASSERT_FALSE(qmtest::FileExists(SystemFile(v)));
    }
  }
  void TearDown() override {
    for (auto& [version, bytes] : saved_) {
      // Also removes what Install put there, which is why Install keeps no record. That holds for
      // versions 24 to 35, the ones SetUp saved.
      DeleteFileW(SystemFile(version).c_str());
      // Empty bytes mean there was nothing to put back, so no empty library is created.
      if (!bytes.empty()) qmtest::WriteFileBytes(SystemFile(version), bytes);
    }
    for (const std::wstring& placed : placed_) DeleteFileW(placed.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\player_shader_tests.exe");
  }
  // An ASSERT in a helper leaves only the helper: after a failed copy the test body carries on and
  // its own expectations fail as well.
  void Install(int version, const std::wstring& dll) {
    const std::wstring target = SystemFile(version);
    ASSERT_TRUE(CopyFileW(DoubleFile(dll).c_str(), target.c_str(), FALSE)) << GetLastError();
  }
  void Place(const std::wstring& folder, const std::wstring& dll, int version) {
    const std::wstring target = folder + L"\\d3dx9_" + std::to_wstring(version) + L".dll";
    ASSERT_TRUE(CopyFileW(DoubleFile(dll).c_str(), target.c_str(), FALSE)) << GetLastError();
    placed_.push_back(target);
  }

  std::vector<std::pair<int, std::vector<unsigned char>>> saved_;
  std::vector<std::wstring> placed_;
};

TEST_F(LibrarySearchTest, VersionThirtyThreeAloneIsNeverLoaded) {
  Install(33, L"d3dx_double_33.dll");
  CPixelShaderCompiler compiler(nullptr);
  EXPECT_EQ(0, compiler.LibraryVersion());
  std::wstring text;
  EXPECT_EQ(E_FAIL, compiler.CompileShader("x", "main", "ps_2_0", 0, nullptr, &text));
}

// The higher version is installed first, so the order of installing cannot explain the result.
TEST_F(LibrarySearchTest, TheLowestVersionPresentIsLoaded) {
  Install(30, L"d3dx_double_30.dll");
  Install(26, L"d3dx_double_26.dll");
  CPixelShaderCompiler compiler(nullptr);
  EXPECT_EQ(26, compiler.LibraryVersion());
  // No shader asked for: disassembly without a device.
  std::wstring text;
  EXPECT_EQ(S_OK, compiler.CompileShader("anything", "main", "ps_2_0", 0, nullptr, &text));
  EXPECT_EQ(L"d3dx9 double 26", text);
  IDirect3DPixelShader9* shader = nullptr;
  // Compiling succeeds here too; the failure comes from asking for a shader without a device, and
  // the out pointer is left alone.
  EXPECT_EQ(E_FAIL, compiler.CompileShader("anything", "main", "ps_2_0", 0, &shader));
  EXPECT_EQ(nullptr, shader);
}

// Version 25 lacks the disassembler and 27 is complete. The search settles on 25 and does not go
// on to 27, so every compile fails.
TEST_F(LibrarySearchTest, ALibraryMissingAnEntryCompilesNothing) {
  Install(25, L"d3dx_double_partial.dll");
  Install(27, L"d3dx_double_26.dll");
  CPixelShaderCompiler compiler(nullptr);
  EXPECT_EQ(25, compiler.LibraryVersion());
  std::wstring text = L"kept";
  EXPECT_EQ(E_FAIL, compiler.CompileShader("anything", "main", "ps_2_0", 0, nullptr, &text));
  // The call gives up before writing any output, so the caller's text survives.
  EXPECT_EQ(L"kept", text);
}

TEST_F(LibrarySearchTest, LibrariesOutsideTheSystemFolderAreNotLoaded) {
  // Beside the program and in the current folder, where a search by bare
  // name would find them first.
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring folder(program);
  // Cuts the program's path before its last backslash, leaving the folder without a trailing one,
  // as Place expects.
  folder.resize(folder.rfind(L'\\'));
  Place(folder, L"d3dx_double_26.dll", 24);
  qmtest::TempDir current;
  Place(current.path(), L"d3dx_double_30.dll", 25);
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(current.path().c_str());
  HMODULE bare = LoadLibraryW(L"d3dx9_24.dll");
  EXPECT_NE(nullptr, bare) << "a bare name finds the program's folder";
  if (bare) FreeLibrary(bare);
  CPixelShaderCompiler compiler(nullptr);
  // Put back as soon as the compiler exists, because the library is sought in its constructor.
  // Windows also refuses to remove a folder that is a process's current one.
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(0, compiler.LibraryVersion());
}

// Gives the tests a real Direct3D 9 device, which creating a shader needs, on a small window that
// is never shown. The library files are left as the machine has them.
class WineCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_TRUE(d3d);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    ASSERT_EQ(S_OK, d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device));
  }
  // Runs after a failed SetUp too, hence the null tests. The device goes before the Direct3D
  // object, and the window they used goes last.
  void TearDown() override {
    if (device) device->Release();
    if (d3d) d3d->Release();
    DestroyWindow(window);
  }
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

const char kFlatRed[] = "float4 main() : COLOR { return float4(1, 0, 0, 1); }";

TEST_F(WineCompilerTest, AShaderWithoutTexturesCompilesDisassemblesAndIsCreated) {
  CPixelShaderCompiler compiler(device);
  // The lowest version in the search range, so Wine's own file must be in the system folder; the
  // search tests have to have restored it if they ran earlier.
  EXPECT_EQ(24, compiler.LibraryVersion());
  IDirect3DPixelShader9* shader = nullptr;
  std::wstring text, errors;
  ASSERT_EQ(S_OK, compiler.CompileShader(kFlatRed, "main", "ps_2_0", 0, &shader, &text, &errors));
  ASSERT_NE(nullptr, shader);
  // Gives back the reference CreatePixelShader handed out; a shader still held would keep the
  // device alive past TearDown.
  shader->Release();
  EXPECT_NE(std::wstring::npos, text.find(L"ps_2_0")) << qmtest::Narrow(text);
  CPixelShaderCompiler withoutDevice(nullptr);
  // The pointer still holds the released shader's address, so it is cleared before being passed
  // again.
  shader = nullptr;
  EXPECT_EQ(E_FAIL, withoutDevice.CompileShader(kFlatRed, "main", "ps_2_0", 0, &shader));
  EXPECT_EQ(S_OK, withoutDevice.CompileShader(kFlatRed, "main", "ps_2_0", 0, nullptr, &text));
}

TEST_F(WineCompilerTest, FailuresReturnTheCompilersCodeAndMessage) {
  CPixelShaderCompiler compiler(device);
  // Wine's compiler knows no tex2D, so the resizer shaders cannot be compiled
  // on this machine.
  const char sampled[] =
      "sampler s : register(s0);\n"
      "float4 main(float2 t : TEXCOORD0) : COLOR { return tex2D(s, t); }";
  // Broken by the missing semicolon after the return value, a plain syntax error beside the
  // unknown function above.
  const char broken[] = "float4 main() : COLOR { return float4(1, 0, 0, 1) }";
  for (const char* source : {sampled, broken}) {
    std::wstring errors;
    IDirect3DPixelShader9* shader = nullptr;
    const HRESULT hr = compiler.CompileShader(source, "main", "ps_2_0", 0, &shader, nullptr, &errors);
    EXPECT_TRUE(FAILED(hr)) << source;
    EXPECT_EQ(nullptr, shader);
    EXPECT_FALSE(errors.empty());
    // The same source without any out arguments must give the same code, so the result does not
    // depend on a message being asked for.
    EXPECT_EQ(hr, compiler.CompileShader(source, "main", "ps_2_0", 0, nullptr));
  }
  std::wstring errors;
  compiler.CompileShader(sampled, "main", "ps_2_0", 0, nullptr, nullptr, &errors);
  // The fallback text "Unexpected compiler error" does not contain this name, so finding it shows
  // that the compiler's own message came through.
  EXPECT_NE(std::wstring::npos, errors.find(L"tex2D")) << qmtest::Narrow(errors);
}

}  // namespace
