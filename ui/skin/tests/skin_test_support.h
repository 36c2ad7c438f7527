// Shared pieces of the skinned window tests: a skin host that loads one of
// the skins the build made, a 32-bit drawing surface, the premultiplied
// source-over rule the skin transfers follow, message pumping through the
// thread's message loop (so message filters see the messages) and mouse
// input through SendInput.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/skin/skin_loader.h"
#include "atl/atl.h"
#include "seams/seams.h"
#include "ui/skin/skin_host.h"

class CSkinWnd;

class TestSkinHost : public CSkinHost {
 public:
  // Loads the built skin file ("skin_default.dat", "skin_light.dat"; empty:
  // none) and registers itself; the destructor unregisters.
  explicit TestSkinHost(const std::wstring& skinFile = L"skin_default.dat");
  ~TestSkinHost();
  TestSkinHost(const TestSkinHost&) = delete;
  TestSkinHost& operator=(const TestSkinHost&) = delete;

  Skin* GetSkin() override { return loaded ? &skin : nullptr; }
  std::wstring GetLocalizedMenuText(const wchar_t* key) override;
  COLORREF GetPaneBackgroundColor() override { return paneBackground; }
  HWND GetHiddenWindow() override { return hidden; }
  bool OnFrameDestroyed(CSkinWnd* window) override;

  bool loaded = false;
  Skin skin;
  std::map<std::wstring, std::wstring> menuTexts;
  COLORREF paneBackground = RGB(12, 34, 56);
  HWND hidden = nullptr;
  std::vector<CSkinWnd*> destroyed;
  std::function<void(CSkinWnd*)> onDestroyed;

 private:
  CSkinHost* previous_ = nullptr;
};

// The index of a named element in its table, -1 when absent.
int SkinButtonIndex(const char* name);
int SkinBkgndIndex(const char* name);

// A top-down 32-bit DIB section selected in a memory DC.
class Surface {
 public:
  Surface(int width, int height);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t& at(int x, int y) { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
  // A pattern no skin colour repeats, so a missing or extra transfer shows.
  void FillPattern();
  std::vector<uint32_t> Copy() const { return std::vector<uint32_t>(pixels_, pixels_ + size_t(width_) * height_); }
  bool SavePng(const std::wstring& path);

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* pixels_ = nullptr;
};

// The sheet's premultiplied BGRA pixel.
uint32_t SheetPixel(const Skin& skin, int x, int y);
// Premultiplied source over destination, as the skin transfers blend.
uint32_t BlendOver(uint32_t dst, uint32_t src);
// Only the colour channels (the destination's alpha is not compared).
inline uint32_t Rgb(uint32_t pixel) { return pixel & 0x00FFFFFF; }
inline uint32_t ColorRefToPixel(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

// A message loop registered for the test's thread, so skinned windows add
// their message filters; Pump runs the queue through its filters.
class TestLoop {
 public:
  TestLoop();
  ~TestLoop();
  // Handles what is queued now.
  void Pump();
  // Pumps until cond holds or timeoutMs passed; returns cond(). The default
  // bound is for a slow, busy machine: a wait that ends by it is a failure
  // the caller asserts.
  bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 60000);

  WTL::CMessageLoop loop;
};

// Runs the real modal loops for the object's scope (the test main answers
// them otherwise).
class RealModalLoops {
 public:
  RealModalLoops() : previous_(qm::seams::SetModalHook(nullptr)) {}
  ~RealModalLoops() { qm::seams::SetModalHook(previous_); }
  RealModalLoops(const RealModalLoops&) = delete;
  RealModalLoops& operator=(const RealModalLoops&) = delete;

 private:
  qm::seams::ModalHook previous_;
};

// Mouse input through SendInput, at a screen point.
void MouseMoveTo(int x, int y);
void MouseDown();
void MouseUp();

// Captures the whole window, non-client area included (window DC).
bool CaptureWholeWindow(HWND window, const std::wstring& pngPath);
// The window DC's pixel (x, y) in window coordinates, as BGR.
uint32_t WindowPixel(HWND window, int x, int y);

// Where test pictures go (the build folder of the tests).
std::wstring ArtefactPath(const std::wstring& name);
