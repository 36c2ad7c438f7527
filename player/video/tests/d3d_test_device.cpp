#include "d3d_test_device.h"

#include "support/x_screen.h"

#include <cstdio>
#include <cstring>

namespace videotest {

IDirect3D9* SharedD3D() {
  static IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  return d3d;
}

TestWindow::TestWindow(int width, int height) : width_(width), height_(height) {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QmVideoTestWindow";
    // No background: erasing would paint over what Direct3D presented, as
    // the player's own video window never does.
    wc.hbrBackground = nullptr;
    return RegisterClassW(&wc);
  }();
  (void)atom;
  // Topmost and away from the corner where other test programs put their
  // windows: the pixels are read from the screen.
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST, L"QmVideoTestWindow", L"video test", WS_POPUP | WS_VISIBLE, 900, 700, width,
                          height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  Pump();
}

TestWindow::~TestWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void TestWindow::Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Direct3D presents through OpenGL straight to the X window, past the GDI
// surface that BitBlt from the window's DC reads (which keeps the window's
// background), so the pixels are taken from the X screen by ImageMagick.
std::vector<uint32_t> TestWindow::Capture() const {
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RECT r;
  GetWindowRect(hwnd_, &r);
  r.right = r.left + width_;
  r.bottom = r.top + height_;
  std::vector<uint32_t> pixels = qmtest::XScreenPixels(r);
  if (pixels.empty()) fprintf(stderr, "capture: no pixels from the X screen\n");
  return pixels;
}

CComPtr<IDirect3DDevice9> MakeDevice(HWND window, UINT width, UINT height) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = window;
  pp.Windowed = TRUE;
  CComPtr<IDirect3DDevice9> device;
  if (SharedD3D())
    SharedD3D()->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &device);
  return device;
}

std::vector<uint32_t> ReadBack(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
  D3DSURFACE_DESC desc;
  if (FAILED(surface->GetDesc(&desc))) return {};
  CComPtr<IDirect3DSurface9> copy;
  if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                 nullptr)) ||
      FAILED(device->GetRenderTargetData(surface, copy)))
    return {};
  D3DLOCKED_RECT locked;
  if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return {};
  std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
  for (UINT y = 0; y < desc.Height; ++y)
    memcpy(&pixels[size_t(y) * desc.Width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
           desc.Width * 4);
  copy->UnlockRect();
  return pixels;
}

}  // namespace videotest
