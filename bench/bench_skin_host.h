// The skin host of the window benchmarks: a skin file loaded with its PNG
// sheets and made the process's skin, menu texts shown as their keys.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "app/skin/skin_loader.h"
#include "imaging/image.h"
#include "imaging/png_codec.h"
#include "ui/skin/skin_host.h"

class BenchSkinHost : public CSkinHost {
 public:
  Skin* GetSkin() override { return loaded ? &skin : nullptr; }
  std::wstring GetLocalizedMenuText(const wchar_t* key) override { return key; }
  COLORREF GetPaneBackgroundColor() override { return RGB(40, 40, 48); }
  HWND GetHiddenWindow() override { return nullptr; }
  bool OnFrameDestroyed(CSkinWnd*) override { return true; }

  // Loads `file` and installs this host; false, with a message, when the
  // skin cannot be loaded.
  bool Load(const wchar_t* file) {
    loaded = LoadSkinFile(file, skin, SkinImageSource{OpenSheet, [](CImage* i) { i->Release(); }});
    if (!loaded) {
      std::fprintf(stderr, "cannot load the skin %ls\n", file);
      return false;
    }
    SetSkinHost(this);
    return true;
  }

  Skin skin;
  bool loaded = false;

 private:
  static CImage* OpenSheet(const std::wstring& path) {
    CImage* image = new CImage(path.c_str());
    PngDecoder decoder;
    if (!decoder.Load(path.c_str(), image) || image->IsEmpty()) {
      image->Release();
      return nullptr;
    }
    return image;
  }
};
