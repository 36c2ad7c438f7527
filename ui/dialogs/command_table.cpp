/*
 * Holds the viewer's commands as constant records and gives the two steps a menu builder needs.
 * FindCommandEntry turns a command id into a position in the table, and GetCommandLabel turns the
 * record at that position into text. Labels are resolved through theApp at the moment of the call,
 * so the table itself stores only keys and depends on no language.
 */
#include "ui/dialogs/command_table.h"

#include <iterator>

#include "app/application.h"

// The ids follow no numeric order (500, 503, 501, 2048, ...), which is why lookup is a linear scan
// and not a binary search. No id occurs twice; a second record with the same id would never be
// found.
const CommandEntry ViewerCommandTable[] = {
    {500, L"ID_PLAY", nullptr},
    {503, L"ID_STOP", nullptr},
    {501, L"ID_PAUSE", nullptr},
    {kSeparatorCommand, L"MF_SEPARATOR", L"ID_SEPARATOR"},
    {162, L"ID_ADDTOTHUMBNAILTRAY", nullptr},
    {32853, L"ID_FILE_OPEN_EXPLORER", L"ID_BROWSE"},
    {57665, L"ID_APP_EXIT", nullptr},
    {262, L"ID_IMAGE_STUDIO", nullptr},
    {193, L"ID_TOOLS_CONVERT", nullptr},
    {234, L"ID_EDIT_COPYTOFOLDER", nullptr},
    {195, L"ID_TOOLS_MARQUEE", nullptr},
    {196, L"ID_FILE_DELETE", nullptr},
    {197, L"ID_EMAIL_PICTURES", nullptr},
    {163, L"ID_IMAGE_EDITOR", nullptr},
    {57670, L"ID_HELP", nullptr},
    {208, L"ID_VIEW_FULLSCREEN", nullptr},
    {130, L"ID_IMAGE", L"ID_IMAGE_ADJUSTMENTS"},
    {164, L"ID_IMAGE_BRIGHTNESS_CONTRAST", nullptr},
    {282, L"ID_IMAGE_COLOR_BALANCE", nullptr},
    {165, L"ID_IMAGE_HUE_SATURATION", nullptr},
    {166, L"ID_IMAGE_DESATURATE", nullptr},
    {464, L"ID_IMAGE_INVERT", nullptr},
    {467, L"ID_IMAGE_EQUALIZE", nullptr},
    {468, L"ID_IMAGE_POSTERIZE", nullptr},
    {135, L"ID_IMAGE_MODE", L"ID_IMAGE_COLOR_MODE"},
    {469, L"ID_IMAGE_BITMAP", nullptr},
    {470, L"ID_IMAGE_GRAYSCALE", nullptr},
    {471, L"ID_IMAGE_INDEXED_COLOR", nullptr},
    {472, L"ID_IMAGE_RGB_COLOR", nullptr},
    {167, L"ID_IMAGE_IMAGESIZE", nullptr},
    {235, L"ID_EDIT_MOVETOFOLDER", nullptr},
    {32792, L"ID_VIEW_NEXTIMAGE", nullptr},
    {200, L"ID_VIEW_NEXTPAGE", nullptr},
    {168, L"ID_FILE_OPEN_NEW_VIEWER", nullptr},
    {132, L"ID_IMAGE_ROTATECANVAS", nullptr},
    {475, L"ID_IMAGE_ROTATECANVAS_180", nullptr},
    {476, L"ID_IMAGE_ROTATECANVAS_90CW", nullptr},
    {477, L"ID_IMAGE_ROTATECANVAS_90CCW", nullptr},
    {478, L"ID_IMAGE_ROTATECANVAS_ARBITRARY", nullptr},
    {288, L"ID_IMAGE_ROTATECANVAS_FLIPHORIZONTAL", nullptr},
    {289, L"ID_IMAGE_ROTATECANVAS_FLIPVERTICAL", nullptr},
    {201, L"ID_TOOLS_OPTIONS", nullptr},
    {202, L"ID_VIEW_PREVIOUSIMAGE", nullptr},
    {203, L"ID_VIEW_PREVIOUSPAGE", nullptr},
    {57607, L"ID_FILE_PRINT", nullptr},
    {59395, L"ID_VIEW_REFRESH", nullptr},
    {205, L"ID_FILE_RENAME", nullptr},
    {129, L"ID_SORTBY", nullptr},
    {57603, L"ID_FILE_SAVE", nullptr},
    {207, L"ID_TOOLS_SLIDESHOW", L"ID_SLIDESHOW_STARTSTOP"},
    {32858, L"ID_VIEW_STOPANIMATION", nullptr},
    {134, L"ID_TOOLS_WALLPAPER", nullptr},
    {133, L"ID_WINDOW", nullptr},
    {173, L"ID_WINDOW_BRING_VIEWERS_TO_FRONT", nullptr},
    {479, L"ID_WINDOW_ARRANGE_VIEWERS", nullptr},
    {480, L"ID_WINDOW_ARRANGE_VIEWERS_HORZ", nullptr},
    {176, L"ID_WINDOW_CLOSE_ALL_VIEWERS", nullptr},
    {131, L"ID_ZOOM", nullptr},
    {32783, L"ID_ZOOM_ZOOMIN", nullptr},
    {32784, L"ID_ZOOM_ZOOMOUT", nullptr},
    {32785, L"ID_ZOOM_ZOOMACTUAL", nullptr},
    {32788, L"ID_ZOOM_SHRINKTOFIT", nullptr},
    {407, L"ID_HELP_VISITWEBSITE", nullptr},
};

// Counted here because the header declares the array without a bound, so other sources cannot take
// its size. It follows the table when records are added or removed.
const int32_t kViewerCommandCount = int32_t(std::size(ViewerCommandTable));

// With the viewer's table, id 503 gives 1 and id 162 gives 4.
int32_t FindCommandEntry(const CommandEntry* table, int32_t count, int32_t id) {
  for (int32_t i = 0; i < count; i++) {
    if (table[i].id == id) return i;
  }
  // Callers must test for this before indexing, since -1 is no position in the table.
  return -1;
}

// Id 207 has a display key, so its label comes from "ID_SLIDESHOW_STARTSTOP"; id 500 has none and
// uses "ID_PLAY".
std::wstring GetCommandLabel(const CommandEntry& entry) {
  return theApp.GetLocalizedLabel(entry.displayKey ? entry.displayKey : entry.commandKey);
}
