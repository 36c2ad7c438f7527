// Sizing a picture for the desktop wallpaper. Styles are those of the
// wallpaper commands: 0 centred, 1 tiled, 2 stretched, anything else removes
// the wallpaper (CApplication::SetDesktopWallpaper).
#pragma once

#include <windows.h>

#include <cstdint>

// The system's wallpaper styles (WPSTYLE_CENTER, _TILE, _STRETCH).
constexpr DWORD kWallpaperCentre = 0;
constexpr DWORD kWallpaperTile = 1;
constexpr DWORD kWallpaperStretch = 2;

struct WallpaperPlan {
  bool remove = false;
  int32_t width = 0;   // the size to store the picture at; 0 x 0: its own
  int32_t height = 0;  // (or the screen-sized decode for oversized tiles)
  DWORD systemStyle = kWallpaperCentre;
};

// The plan for a w x h picture on a screenWidth x screenHeight screen.
WallpaperPlan PlanWallpaper(int style, int32_t w, int32_t h, int32_t screenWidth, int32_t screenHeight);
