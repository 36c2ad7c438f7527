/*
 * Translates names into positions in the skin's element tables. SkinElementIndex does the search
 * for images, sliders and buttons alike, and -1 stands for a missing element throughout. For a
 * button, BrowserButtonSkinIndex first picks the name from kLooks, changes it for compact mode
 * where the row asks for that, and then looks it up.
 */
#include "ui/browser/browser_skin.h"

#include <cstring>
#include <string>

// Compares exactly, including case, and returns the first match; null entries in the table are
// skipped, since strcmp can't take them.
int SkinElementIndex(const char* const* table, int count, const char* name) {
  for (int i = 0; i < count; i++) {
    if (table[i] && std::strcmp(table[i], name) == 0) return i;
  }
  return -1;
}

// These three are looked up once, while the program's globals are being initialised. Initialisers
// of globals in other source files must not use them, as the order between files isn't fixed. A
// name missing from the skin's table leaves -1 here.
const int kSkinToolbarBackground = SkinImageIndex("MAIN_TOOLBAR_BACKGROUND");
const int kSkinStatusBackground = SkinImageIndex("STATUS_BAR_BACKGROUND");
const int kSkinMainZoomSlider = SkinSliderIndex("MAIN_ZOOM_SLIDER");

namespace {
struct ButtonLook {
  const char* skin;  // the full-mode look; the compact look puts "MAIN_COMPACT_" for "MAIN_"
  bool compactLook;
  const wchar_t* tooltip;
};
// The row number is the button number, so a row can't be moved or inserted without renumbering the
// buttons. Rows 0 and 1 have no look, and only rows 26 to 31 change in compact mode.
const ButtonLook kLooks[32] = {
    {nullptr, false, L""},
    {nullptr, false, L""},
    {"MAIN_OK_BTN", false, L"ID_OK"},
    {"MAIN_CANCEL_BTN", false, L"ID_CANCEL"},
    {"MAIN_OPTIONS_BTN", false, L"ID_OPTIONS"},
    {"MAIN_SAVE_BTN", false, L"ID_SAVE"},
    {"MAIN_DISCARD_BTN", false, L"ID_DISCARD"},
    {"MAIN_BACK_BTN", false, L"ID_GOTO_BACK"},
    {"MAIN_FORWARD_BTN", false, L"ID_GOTO_FORWARD"},
    {"MAIN_UP_BTN", false, L"ID_GOTO_UP"},
    {"MAIN_PRINT_BTN", false, L"ID_FILE_PRINT"},
    {"MAIN_EMAIL_BTN", false, L"ID_EMAIL_PICTURES"},
    {"MAIN_DISC_RECORD_BTN", false, L"ID_RECORDDISC"},
    {"MAIN_SLIDESHOW_BTN", false, L"ID_SLIDESHOWDLG"},
    {"MAIN_CONVERT_BTN", false, L"ID_TOOLS_CONVERT"},
    {"MAIN_MOVE_TO_BTN", false, L"ID_EDIT_MOVETOFOLDER"},
    {"MAIN_COPY_TO_BTN", false, L"ID_EDIT_COPYTOFOLDER"},
    {"MAIN_DELETE_BTN", false, L"ID_DELETE"},
    {"MAIN_ROTATE_90CCW_BTN", false, L"ID_IMAGE_ROTATECANVAS_90CCW"},
    {"MAIN_ROTATE_90CW_BTN", false, L"ID_IMAGE_ROTATECANVAS_90CW"},
    {"MAIN_CROP_BTN", false, L"ID_IMAGE_CROP"},
    {"MAIN_BRIGHTNESS_CONTRAST_BTN", false, L"ID_IMAGE_BRIGHTNESS_CONTRAST"},
    {"MAIN_EDITOR_BTN", false, L"ID_IMAGE_EDITOR"},
    {"MAIN_VIEW_LEFT_BTN", false, L"ID_VIEW_LEFTPANE"},
    {"MAIN_VIEW_TOP_BTN", false, L"ID_VIEW_TOPPANE"},
    {"MAIN_FULLSCREEN_BTN", false, L"ID_VIEW_FULLSCREEN"},
    {"MAIN_ZOOM_OUT_BTN", true, L"ID_THUMBNAIL_ZOOMOUT"},
    {"MAIN_ZOOM_IN_BTN", true, L"ID_THUMBNAIL_ZOOMIN"},
    {"MAIN_DETAILS_VIEW_BTN", true, L"ID_VIEW_DETAILS"},
    {"MAIN_TILES_VIEW_BTN", true, L"ID_VIEW_TILES"},
    {"MAIN_THUMBNAILS_VIEW_BTN", true, L"ID_VIEW_THUMBNAILS"},
    {"MAIN_IMAGE_PREVIEW_BTN", true, L"ID_TOOLS_IMAGE_PREVIEW"},
};
}  // namespace

int BrowserButtonSkinIndex(int button, bool fullMode) {
  if (button < 0 || button >= 32 || !kLooks[button].skin) return -1;
  std::string name = kLooks[button].skin;
  // Dropping the five characters of "MAIN_" turns "MAIN_TILES_VIEW_BTN" into
  // "MAIN_COMPACT_TILES_VIEW_BTN".
  if (!fullMode && kLooks[button].compactLook) name = "MAIN_COMPACT_" + name.substr(5);
  return SkinButtonElementIndex(name.c_str());
}

// Numbers outside 0 to 31 give an empty string as well, never null. The text is a literal, so the
// caller must not free it.
const wchar_t* BrowserButtonTooltipKey(int button) {
  return button >= 0 && button < 32 ? kLooks[button].tooltip : L"";
}
