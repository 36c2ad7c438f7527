/*
 * Keeps one process-wide host pointer and uses it to reach the loaded skin bitmap and the
 * localised texts. A painter builds a CSkinSourceLock, checks its dc(), passes it to
 * BlendSkinPiece for each piece, and the end of the scope unlocks the bitmap.
 */
#include "ui/skin/skin_host.h"

#include "app/skin/skin_loader.h"

namespace {
CSkinHost* g_host = nullptr;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
}  // namespace

CSkinHost* SetSkinHost(CSkinHost* host) {
  CSkinHost* previous = g_host;
  g_host = host;
  return previous;
}

CSkinHost* GetSkinHost() { return g_host; }

Skin* CurrentSkin() {
  Skin* skin = g_host ? g_host->GetSkin() : nullptr;
  return skin && skin->image.IsLoaded() ? skin : nullptr;
}

std::wstring SkinLocalizedText(const wchar_t* key) {
  if (!key) return L"";
  return g_host ? g_host->GetLocalizedText(key) : std::wstring(key);
}

// The skin is looked up once and kept, so the destructor unlocks the same bitmap that was locked
// here even if another host is registered in between.
CSkinSourceLock::CSkinSourceLock() : skin_(CurrentSkin()) {
  if (!skin_) return;
  skin_->image.Lock();
  dc_ = skin_->image.dc();
}

CSkinSourceLock::~CSkinSourceLock() {
  if (skin_) skin_->image.Unlock();
}

void BlendSkinPiece(const CSkinSourceLock& source, HDC dc, const RECT& piece, int x, int y, int cx, int cy) {
  if (!source.dc() || cx <= 0 || cy <= 0 || Width(piece) <= 0 || Height(piece) <= 0) return;
  // A record may name a rectangle outside the bitmap (a damaged or foreign
  // skin): such a piece is skipped rather than read past the sheet.
  const SkinImage& image = source.skin()->image;
  // Right and bottom are exclusive: on a sheet 100 wide, a piece from 90 to 100 is drawn and one
  // from 90 to 101 is skipped.
  if (piece.left < 0 || piece.top < 0 || piece.right > image.width() || piece.bottom > image.height()) return;
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, cx, cy, source.dc(), piece.left, piece.top, Width(piece), Height(piece), blend);
}
