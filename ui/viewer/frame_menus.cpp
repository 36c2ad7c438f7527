/*
 * Builds the menu bar and fills the popups that the browser and the viewer have in common.
 * CreateFrameMenuBar makes eight empty popups, and AppendSharedFramePopups later fills those at
 * positions 3 to 7. Fixed entries come from static tables that Append hands on together with
 * FrameMenuText, which supplies the texts. Editors, languages and skins are read at filling time
 * and numbered from a base id. The handlers in frame_editors.cpp subtract the same base, so both
 * sides must agree on the bases and on list order.
 */
#include "ui/viewer/frame_menus.h"

#include "app/application.h"
#include "app/skin/skin_list.h"
#include "ui/skin/menu_entries.h"
#include "ui/skin/wide_string_list.h"

// The order is binding: AppendSharedFramePopups addresses the popups by position, 3 being ID_IMAGE
// and 7 ID_HELP. The bar items keep pointers to these strings, so they have to live as long as the
// menu.
const wchar_t* const kFramePopupKeys[8] = {L"ID_FILE", L"ID_EDIT", L"ID_VIEW",   L"ID_IMAGE",
                                           L"ID_PLAY", L"ID_TOOLS", L"ID_WINDOW", L"ID_HELP"};

namespace {
using Entry = MenuEntry;
constexpr Entry kSeparator = kMenuSeparator;
constexpr Entry End() { return MenuEnd(); }

// An entry with id 0 and a key opens a submenu, and End() closes it. This table therefore adds two
// submenus side by side.
const Entry kSortAndFilter[] = {{0, L"ID_SORTBY"},
                           {266, L"ID_SORTBY_NAME"},
                           {267, L"ID_SORTBY_SIZE"},
                           {268, L"ID_SORTBY_TYPE"},
                           {269, L"ID_SORTBY_MODIFIED"},
                           {270, L"ID_SORTBY_CUSTOM"},
                           kSeparator,
                           {271, L"ID_SORTBY_ASCENDING"},
                           {272, L"ID_SORTBY_DESCENDING"},
                           End(),
                           {0, L"ID_FILTER"},
                           {273, L"ID_FILTER_ALL"},
                           kSeparator,
                           {274, L"ID_FILTER_IMAGE"},
                           {275, L"ID_FILTER_VIDEO"},
                           {276, L"ID_FILTER_AUDIO"},
                           {277, L"ID_FILTER_DOCUMENT"},
                           {278, L"ID_FILTER_FOLDER"},
                           {279, L"ID_FILTER_OTHERS"},
                           End()};
// Every command id here has its row in kCommands of frame_image_edit.cpp; a new entry needs one
// there too. The closing separator divides these entries from the editors appended after them.
const Entry kImageHead[] = {{164, L"ID_IMAGE_BRIGHTNESS_CONTRAST"},
                            {282, L"ID_IMAGE_COLOR_BALANCE"},
                            {0, L"ID_IMAGE_ADJUSTMENTS"},
                            {165, L"ID_IMAGE_HUE_SATURATION"},
                            {166, L"ID_IMAGE_DESATURATE"},
                            {464, L"ID_IMAGE_INVERT"},
                            {467, L"ID_IMAGE_EQUALIZE"},
                            {468, L"ID_IMAGE_POSTERIZE"},
                            End(),
                            {0, L"ID_IMAGE_ROTATECANVAS"},
                            {475, L"ID_IMAGE_ROTATECANVAS_180"},
                            {476, L"ID_IMAGE_ROTATECANVAS_90CW"},
                            {477, L"ID_IMAGE_ROTATECANVAS_90CCW"},
                            {478, L"ID_IMAGE_ROTATECANVAS_ARBITRARY"},
                            kSeparator,
                            {288, L"ID_IMAGE_ROTATECANVAS_FLIPHORIZONTAL"},
                            {289, L"ID_IMAGE_ROTATECANVAS_FLIPVERTICAL"},
                            End(),
                            {167, L"ID_IMAGE_IMAGESIZE"},
                            {0, L"ID_IMAGE_COLOR_MODE"},
                            {469, L"ID_IMAGE_BITMAP"},
                            {470, L"ID_IMAGE_GRAYSCALE"},
                            {471, L"ID_IMAGE_INDEXED_COLOR"},
                            {472, L"ID_IMAGE_RGB_COLOR"},
                            End(),
                            kSeparator};
// The End() here closes the volume submenu, not the table.
const Entry kPlay[] = {{500, L"ID_PLAY"},         {503, L"ID_STOP"},      {501, L"ID_PAUSE"},     kSeparator,
                       {32792, L"ID_NEXT"},       {202, L"ID_PREVIOUS"},  kSeparator,             {507, L"ID_FAST_FORWARD"},
                       {508, L"ID_REWIND"},       {504, L"ID_STEP"},      kSeparator,             {520, L"ID_AUTO_PLAY"},
                       {521, L"ID_REPEAT"},       {522, L"ID_CAPTURE"},   kSeparator,             {0, L"ID_VOLUME"},
                       {524, L"ID_VOLUME_UP"},    {525, L"ID_VOLUME_DOWN"}, {523, L"ID_MUTE"},    End()};
// 32820 and 32823 are kWallpaperCenter and kWallpaperRemove of FrameFileCommand.
const Entry kTools[] = {{0, L"ID_TOOLS_WALLPAPER"},
                        {32820, L"ID_TOOLS_WALLPAPER_CENTER"},
                        {32821, L"ID_TOOLS_WALLPAPER_TILE"},
                        {32822, L"ID_TOOLS_WALLPAPER_STRETCH"},
                        {32823, L"ID_TOOLS_WALLPAPER_REMOVE"},
                        End(),
                        {207, L"ID_TOOLS_SLIDESHOW"},
                        {193, L"ID_TOOLS_CONVERT"},
                        {195, L"ID_TOOLS_MARQUEE"},
                        kSeparator,
                        {201, L"ID_TOOLS_OPTIONS"}};
const Entry kWindow[] = {{173, L"ID_WINDOW_BRING_VIEWERS_TO_FRONT"},
                         kSeparator,
                         {479, L"ID_WINDOW_ARRANGE_VIEWERS"},
                         {480, L"ID_WINDOW_ARRANGE_VIEWERS_HORZ"},
                         {481, L"ID_WINDOW_ARRANGE_VIEWERS_VERT"},
                         {482, L"ID_WINDOW_ARRANGE_VIEWERS_CUSTOM"},
                         kSeparator,
                         {176, L"ID_WINDOW_CLOSE_ALL_VIEWERS"}};


// N is taken from the array itself, so a table can grow without a count to keep in step.
template <size_t N>
void Append(HMENU menu, const Entry (&entries)[N]) {
  AppendMenuEntries(menu, entries, FrameMenuText);
}

// The external editors (at most ten, the first with its shortcut), then a
// separator when there was one.
void AppendEditors(HMENU menu) {
  CExternalEditorList editors;
  theApp.LoadEditors(editors);
  int n = 0;
  for (const auto& editor : editors) {
    // Ten editors take the ids 61440 to 61449, which EditorIndexOfCommand maps back to 0 to 9.
    if (n >= 10) break;
    std::wstring text = editor->Name();
    // Windows sets the text after the tab apart as the shortcut. The key's own command, 163, leads
    // to the same index 0.
    if (n == 0) text += L"\tCtrl+E";
    AppendMenuW(menu, MF_STRING, 61440 + n, text.c_str());
    n++;
  }
  if (n > 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  // The list can go now, since the menu keeps its own copy of each text.
  theApp.FreeEditors(editors);
}

void AppendHelp(HMENU help) {
  AppendMenuW(help, MF_STRING, 57670, FrameMenuText(L"ID_HELP_FILE").c_str());
  AppendMenuW(help, MF_STRING, 146, FrameMenuText(L"ID_HELP_SUPPORT").c_str());
  AppendMenuW(help, MF_SEPARATOR, 0, nullptr);
  HMENU languages = CreatePopupMenu();
  CWideStringList names;
  // The position in this list becomes the command id. SelectLanguage reads the list again and
  // counts from the same base, so the third language is 61458 on both sides.
  theApp.GetLanguageNames(names);
  for (int i = 0; i < names.GetCount(); i++) {
    // The menu shows the display attribute, while the check mark and SelectLanguage go by the name
    // itself.
    std::wstring display = theApp.GetLanguageAttribute(names[i], L"display");
    UINT flags = MF_STRING | (_wcsicmp(names[i], theApp.GetLanguageName()) == 0 ? MF_CHECKED : 0);
    AppendMenuW(languages, flags, 61456 + i, display.c_str());
  }
  // With MF_POPUP the id argument carries the submenu's handle. The submenu then belongs to the
  // Help popup and is destroyed with it.
  AppendMenuW(help, MF_POPUP | MF_STRING, UINT_PTR(languages), FrameMenuText(L"ID_LANGUAGE").c_str());
  HMENU skins = CreatePopupMenu();
  SkinList skinList;
  wchar_t listPath[MAX_PATH] = {};
  // Without a list path the skins submenu is still added, but empty.
  if (CApplication::GetSkinListPath(listPath)) ReadSkinList(listPath, &skinList);
  for (size_t i = 0; i < skinList.ids.size(); i++) {
    UINT flags = MF_STRING | (_wcsicmp(skinList.ids[i].c_str(), theApp.GetSkinName()) == 0 ? MF_CHECKED : 0);
    // names runs parallel to ids: the name is shown, and SelectSkin uses the id at the same
    // position.
    AppendMenuW(skins, flags, 61488 + UINT(i), skinList.names[i].c_str());
  }
  AppendMenuW(help, MF_POPUP | MF_STRING, UINT_PTR(skins), FrameMenuText(L"ID_SKIN").c_str());
  AppendMenuW(help, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(help, MF_STRING, 407, FrameMenuText(L"ID_HELP_VISITWEBSITE").c_str());
  AppendMenuW(help, MF_STRING, 57664, FrameMenuText(L"ID_APP_ABOUT").c_str());
}
}  // namespace

std::wstring FrameMenuText(const wchar_t* key) { return theApp.GetLocalizedMenuText(key); }

HMENU CreateFrameMenuBar(HMENU (&popups)[8]) {
  HMENU bar = CreateMenu();
  for (int i = 0; i < 8; i++) {
    popups[i] = CreatePopupMenu();
    MENUITEMINFOW item = {sizeof(item)};
    // No text is set through the mask, so whatever draws the item has to start from the key in its
    // item data. MIIM_ID with the zeroed structure gives each bar item the id 0.
    item.fMask = MIIM_FTYPE | MIIM_SUBMENU | MIIM_DATA | MIIM_ID;
    item.fType = MFT_OWNERDRAW;
    item.hSubMenu = popups[i];
    item.dwItemData = ULONG_PTR(kFramePopupKeys[i]);
    // TRUE makes i a position, and as i equals the number of items so far, each one lands at the
    // end.
    InsertMenuItemW(bar, UINT(i), TRUE, &item);
  }
  return bar;
}

bool AddFrameMenuTitles(CWideStringList* titles) {
  if (!titles) return true;
  // Adds the texts in bar order, so title i belongs to popup i.
  for (const wchar_t* key : kFramePopupKeys) titles->Add(FrameMenuText(key).c_str());
  return true;
}

void AppendSortAndFilterMenus(HMENU view) { Append(view, kSortAndFilter); }

// The AppendMenuW calls add to what a popup already holds, so a refill has to start from emptied
// popups.
void AppendSharedFramePopups(HMENU (&popups)[8]) {
  Append(popups[3], kImageHead);
  // Brings its own separator only when there are editors. Without any, the next entry directly
  // follows the separator that ends kImageHead, and no double line appears.
  AppendEditors(popups[3]);
  // 261 is kConfigureEditors of frame_editors.h.
  AppendMenuW(popups[3], MF_STRING, 261, FrameMenuText(L"ID_IMAGE_CONFIGURE_EDITORS").c_str());
  Append(popups[4], kPlay);
  Append(popups[5], kTools);
  Append(popups[6], kWindow);
  AppendHelp(popups[7]);
}
