// What the skinned windows and controls need of the program around them: the
// loaded skin (its element records and the shared bitmap selected in one
// memory DC, with the lock every transfer holds), the localised menu texts,
// the pane background colour, the hidden window that receives what no pane
// handles, and the notice that a skinned window goes away.
//
// The program registers its host before it makes a window; tests register
// their own. With no host, or a host without a loaded skin, the controls draw
// nothing and the windows keep the default frame painting.
#pragma once

#include <windows.h>

#include <string>

struct Skin;
class CSkinWnd;

class CSkinHost {
 public:
  // The loaded skin, or null while none is loaded.
  virtual Skin* GetSkin() = 0;
  // The text of a menu-text key; a text that is no key comes back unchanged.
  virtual std::wstring GetLocalizedMenuText(const wchar_t* key) = 0;
  // The text of a language key; the key itself when the language has none.
  virtual std::wstring GetLocalizedText(const wchar_t* key) { return key ? key : L""; }
  // The background colour handed to the panes on "OptionsChanged" 0.
  virtual COLORREF GetPaneBackgroundColor() = 0;
  // Receives the WM_NOTIFY, WM_COMMAND and WM_KEYDOWN that a skinned window
  // and its panes leave unhandled; null for none.
  virtual HWND GetHiddenWindow() = 0;
  // Called by every skinned window while it is destroyed.
  virtual bool OnFrameDestroyed(CSkinWnd* window) = 0;

 protected:
  ~CSkinHost() = default;
};

// Registers the host (null removes it); returns the previous one.
CSkinHost* SetSkinHost(CSkinHost* host);
CSkinHost* GetSkinHost();
// The loaded skin of the registered host, or null.
Skin* CurrentSkin();
// The registered host's text of a language key (the key without a host).
std::wstring SkinLocalizedText(const wchar_t* key);

// Holds the skin lock for a scope and gives the skin DC; `dc()` is null (and
// nothing is locked) when no skin is loaded.
class CSkinSourceLock {
 public:
  CSkinSourceLock();
  ~CSkinSourceLock();
  CSkinSourceLock(const CSkinSourceLock&) = delete;
  CSkinSourceLock& operator=(const CSkinSourceLock&) = delete;

  HDC dc() const { return dc_; }
  Skin* skin() const { return skin_; }

 private:
  Skin* skin_ = nullptr;
  HDC dc_ = nullptr;
};

// Blends a piece of the skin bitmap (premultiplied, per-pixel alpha) onto
// (x, y, cx, cy), stretching when the sizes differ. Call with the lock held;
// empty pieces, empty destinations and pieces reaching outside the bitmap
// draw nothing.
void BlendSkinPiece(const CSkinSourceLock& source, HDC dc, const RECT& piece, int x, int y, int cx, int cy);
