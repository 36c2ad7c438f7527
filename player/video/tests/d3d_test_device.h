// A visible test window with a windowed Direct3D 9 device on it, and pixel
// read-back of render targets. Making the Direct3D object costs most of a
// second under Wine, so test programs keep one for the whole run.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "atl/atl_com.h"

namespace videotest {

IDirect3D9* SharedD3D();

class TestWindow {
 public:
  TestWindow(int width, int height);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  HWND hwnd() const { return hwnd_; }
  // The window's pixels on the screen as 0x00RRGGBB, top row first; empty
  // when they cannot be read.
  std::vector<uint32_t> Capture() const;
  // Runs the window's pending messages.
  static void Pump();

 private:
  HWND hwnd_ = nullptr;
  int width_, height_;
};

// A HAL device with a back buffer of the given size on the window.
CComPtr<IDirect3DDevice9> MakeDevice(HWND window, UINT width, UINT height);

// The pixels of a render target (or any default-pool surface of the device)
// as 32-bit values, row after row.
std::vector<uint32_t> ReadBack(IDirect3DDevice9* device, IDirect3DSurface9* surface);

}  // namespace videotest
