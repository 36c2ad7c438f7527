// CApplication::SetDesktopWallpaper: the picture is stored as a BMP in the
// data folder ("<user>'s Wallpaper - Quillmarten.bmp", overwritten each
// time) at a size fitted to the screen, then handed to the shell.
#include "app/desktop/wallpaper.h"

#include <windows.h>
#include <objbase.h>
// The shell declares its Active Desktop interface only after wininet.h.
#include <wininet.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "imaging/bmp_codec.h"
#include "imaging/image.h"
#include "seams/seams.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;

// Fits w x h inside the screen, keeping the aspect ratio.
void FitInside(int32_t w, int32_t h, int32_t screenW, int32_t screenH, WallpaperPlan* plan) {
  double rx = double(screenW) / w, ry = double(screenH) / h;
  if (ry >= rx) {
    plan->width = screenW;
    plan->height = int32_t(h * rx);
  } else {
    plan->width = int32_t(w * ry);
    plan->height = screenH;
  }
}

std::wstring WallpaperFilePath() {
  wchar_t folder[MAX_PATH];
  if (!theApp.GetDataFolder(folder, CSIDL_PERSONAL)) return std::wstring();
  wchar_t user[101] = {};
  DWORD chars = 101;
  if (!GetUserNameW(user, &chars)) user[0] = L'\0';
  user[100] = L'\0';
  wchar_t name[160];
  _snwprintf(name, 160, L"%s's Wallpaper - Quillmarten.bmp", user);
  name[159] = L'\0';
  return std::wstring(folder) + L"\\" + name;
}

bool IsCurrentWallpaper(const wchar_t* file) {
  wchar_t current[MAX_PATH] = {};
  return SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, current, 0) && lstrcmpiW(current, file) == 0;
}

// Through the shell's Active Desktop. Where it is missing or does not take
// the file (Wine's answers success and changes nothing), the classic
// wallpaper parameters say the same.
void ApplyWallpaper(const wchar_t* file, DWORD style) {
  CComPtr<IActiveDesktop> desktop;
  if (SUCCEEDED(CoCreateInstance(CLSID_ActiveDesktop, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveDesktop,
                                 reinterpret_cast<void**>(&desktop)))) {
    WALLPAPEROPT options = {sizeof(WALLPAPEROPT), style};
    if (SUCCEEDED(desktop->SetWallpaper(file, 0)) && SUCCEEDED(desktop->SetWallpaperOptions(&options, 0))) {
      desktop->ApplyChanges(AD_APPLY_ALL);
    }
    desktop.Release();
    if (IsCurrentWallpaper(file)) return;
  }
  CRegKey key;
  if (key.Open(HKEY_CURRENT_USER, L"Control Panel\\Desktop", KEY_WRITE) == ERROR_SUCCESS) {
    key.SetStringValue(L"WallpaperStyle", style == kWallpaperStretch ? L"2" : L"0");
    key.SetStringValue(L"TileWallpaper", style == kWallpaperTile ? L"1" : L"0");
  }
  SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(file), SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
}

void ClearWallpaper() {
  wchar_t empty[1] = {};
  SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, empty, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
}

}  // namespace

WallpaperPlan PlanWallpaper(int style, int32_t w, int32_t h, int32_t screenWidth, int32_t screenHeight) {
  WallpaperPlan plan;
  bool exceeds = w > screenWidth || h > screenHeight;
  switch (style) {
    case 0:
      plan.systemStyle = kWallpaperCentre;
      if (!exceeds) break;
      FitInside(w, h, screenWidth, screenHeight, &plan);
      if (w > screenWidth && h > screenHeight) {
        // Larger both ways: fill the screen; centring cuts the rest.
        double rx = double(screenWidth) / w, ry = double(screenHeight) / h;
        if (ry <= rx) {
          plan.width = screenWidth;
          plan.height = int32_t(h * rx);
        } else {
          plan.width = int32_t(w * ry);
          plan.height = screenHeight;
        }
      }
      break;
    case 1:
      plan.systemStyle = kWallpaperTile;
      break;
    case 2:
      plan.systemStyle = kWallpaperStretch;
      if (exceeds) FitInside(w, h, screenWidth, screenHeight, &plan);
      if (plan.width && plan.height) plan.systemStyle = kWallpaperCentre;
      break;
    default:
      plan.remove = true;
      break;
  }
  return plan;
}

void CApplication::SetDesktopWallpaper(const wchar_t* path, int style) {
  bool removing = style < 0 || style > 2;
  std::wstring question = GetLocalizedText(removing ? L"ID_WALLPAPER_REMOVE" : L"ID_WALLPAPER_SET");
  std::wstring caption = GetLocalizedText(L"ID_CONFIRMATION");
  if (qm::seams::ShowMessageBox(GetFocus(), question.c_str(), caption.c_str(), MB_ICONQUESTION | MB_OKCANCEL) != IDOK) {
    return;
  }
  // Removing needs no picture: it must not depend on the current one decoding.
  if (removing) {
    ClearWallpaper();
    return;
  }
  CImage* info = ReadImageInfo(path);
  if (!info) return;
  int32_t w = info->fullWidth, h = info->fullHeight;
  info->Release();
  HDC screen = GetDC(nullptr);
  int32_t screenWidth = GetDeviceCaps(screen, HORZRES), screenHeight = GetDeviceCaps(screen, VERTRES);
  ReleaseDC(nullptr, screen);
  if (w <= 0 || h <= 0) return;
  WallpaperPlan plan = PlanWallpaper(style, w, h, screenWidth, screenHeight);

  CImage* picture = nullptr;
  bool scaled = plan.width && plan.height;
  if (scaled) {
    picture = LoadScaledImage(path, plan.width, plan.height, kWhite, nullptr);
  } else {
    picture = OpenImage(path, screenWidth, screenHeight, 0.0, false, false, true);
  }
  if (!picture) return;
  if (picture->decodeThread) WaitForSingleObject(picture->decodeThread, INFINITE);
  std::wstring file = WallpaperFilePath();
  bool written = false;
  if (!file.empty()) {
    BmpEncoder encoder;
    written = encoder.Encode(file.c_str(), picture);
  }
  if (scaled) {
    picture->Release();
  } else {
    ReleaseImage(picture);
  }
  // A picture that could not be written leaves the previous wallpaper.
  if (written) ApplyWallpaper(file.c_str(), plan.systemStyle);
}
