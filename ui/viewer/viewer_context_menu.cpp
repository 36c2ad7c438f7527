// CImageFrame: the context menu. In marquee mode it offers the marquee
// commands; otherwise it is built from the command list of the client pane
// (image view or player view), in which 2048 stands for a separator and some
// ids stand for whole submenus. Entries take their texts from the viewer's
// command table: the first record with the id, its display key when it has one.
#include <iterator>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/desktop/external_editors.h"
#include "ui/dialogs/command_table.h"
#include "ui/skin/menu_entries.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/frame_context_menu.h"
#include "ui/viewer/viewer_frame.h"

namespace {
constexpr UINT kFirstEditor = 61440;
constexpr int kMaxEditors = 10;

std::wstring Label(const wchar_t* key) { return theApp.GetLocalizedLabel(key); }

// The entry's text from the viewer's command table; empty for an id the
// table does not hold.
std::wstring ItemLabel(UINT id) {
  int32_t at = FindCommandEntry(ViewerCommandTable, kViewerCommandCount, int32_t(id));
  return at < 0 ? std::wstring() : GetCommandLabel(ViewerCommandTable[at]);
}

using Entry = MenuEntry;
constexpr Entry kSep = kMenuSeparator;
const Entry kZoom[] = {{32783, L"ID_ZOOM_ZOOMIN"},       {32784, L"ID_ZOOM_ZOOMOUT"},      kSep,
                       {32786, L"ID_ZOOM_ZOOMACTUAL"},   {32788, L"ID_ZOOM_SHRINKTOFIT"},  {32790, L"ID_ZOOM_FITWIDTH"},
                       {32789, L"ID_ZOOM_ENLARGETOFIT"}, {32787, L"ID_ZOOM_FITONSCREEN"},  {32791, L"ID_ZOOM_CUSTOM"}};
const Entry kSort[] = {{266, L"ID_SORTBY_NAME"},     {267, L"ID_SORTBY_SIZE"},      {268, L"ID_SORTBY_TYPE"},
                       {269, L"ID_SORTBY_MODIFIED"}, {270, L"ID_SORTBY_CUSTOM"},    kSep,
                       {271, L"ID_SORTBY_ASCENDING"}, {272, L"ID_SORTBY_DESCENDING"}};
const Entry kAdjust[] = {{164, L"ID_IMAGE_BRIGHTNESS_CONTRAST"}, {282, L"ID_IMAGE_COLOR_BALANCE"}, kSep,
                         {165, L"ID_IMAGE_HUE_SATURATION"},      {166, L"ID_IMAGE_DESATURATE"},    {464, L"ID_IMAGE_INVERT"},
                         {467, L"ID_IMAGE_EQUALIZE"},            {468, L"ID_IMAGE_POSTERIZE"}};
const Entry kRotate[] = {{475, L"ID_IMAGE_ROTATECANVAS_180"},          {476, L"ID_IMAGE_ROTATECANVAS_90CW"},
                         {477, L"ID_IMAGE_ROTATECANVAS_90CCW"},        {478, L"ID_IMAGE_ROTATECANVAS_ARBITRARY"},
                         kSep,
                         {288, L"ID_IMAGE_ROTATECANVAS_FLIPHORIZONTAL"}, {289, L"ID_IMAGE_ROTATECANVAS_FLIPVERTICAL"}};
const Entry kWindow[] = {{173, L"ID_WINDOW_BRING_VIEWERS_TO_FRONT"}, kSep,
                         {479, L"ID_WINDOW_ARRANGE_VIEWERS"},        {480, L"ID_WINDOW_ARRANGE_VIEWERS_HORZ"},
                         {481, L"ID_WINDOW_ARRANGE_VIEWERS_VERT"},   {482, L"ID_WINDOW_ARRANGE_VIEWERS_CUSTOM"},
                         kSep,
                         {176, L"ID_WINDOW_CLOSE_ALL_VIEWERS"}};
const Entry kWallpaper[] = {{32820, L"ID_TOOLS_WALLPAPER_CENTER"}, {32821, L"ID_TOOLS_WALLPAPER_TILE"},
                            {32822, L"ID_TOOLS_WALLPAPER_STRETCH"}};
const Entry kColorMode[] = {{469, L"ID_IMAGE_BITMAP"}, {470, L"ID_IMAGE_GRAYSCALE"}, {471, L"ID_IMAGE_INDEXED_COLOR"},
                            {472, L"ID_IMAGE_RGB_COLOR"}};

// A list id that stands for a submenu; 163 (the editors) is built apart.
struct Group {
  UINT id;
  bool needsPicture;
  const Entry* begin;
  const Entry* end;
};
const Group kGroups[] = {
    {131, true, std::begin(kZoom), std::end(kZoom)},          {129, false, std::begin(kSort), std::end(kSort)},
    {130, true, std::begin(kAdjust), std::end(kAdjust)},      {132, true, std::begin(kRotate), std::end(kRotate)},
    {133, false, std::begin(kWindow), std::end(kWindow)},     {134, true, std::begin(kWallpaper), std::end(kWallpaper)},
    {135, true, std::begin(kColorMode), std::end(kColorMode)}};

HMENU EditorsSubmenu() {
  HMENU submenu = CreatePopupMenu();
  CExternalEditorList editors;
  theApp.LoadEditors(editors);
  int n = 0;
  for (const CExternalEditor* editor : editors) {
    if (n >= kMaxEditors) break;
    AppendMenuW(submenu, MF_STRING, kFirstEditor + UINT(n), editor->Name().c_str());
    n++;
  }
  theApp.FreeEditors(editors);
  if (n == 0) AppendLabelItem(submenu, 261, L"ID_IMAGE_CONFIGURE_EDITORS");
  return submenu;
}

// Appends what one list id becomes. A group whose picture is missing sends
// commands no handler of the viewer takes, so it is left out.
void AppendListEntry(HMENU menu, int id, bool pictureShown) {
  if (id == kSeparatorCommand) {
    AppendMenuSeparator(menu);
    return;
  }
  UINT command = UINT(id);
  for (const Group& group : kGroups) {
    if (group.id != command) continue;
    if (group.needsPicture && !pictureShown) return;
    HMENU submenu = CreatePopupMenu();
    AppendMenuEntries(submenu, group.begin, group.end, Label);
    AppendSubmenu(menu, submenu, ItemLabel(command).c_str());
    return;
  }
  if (command == 163) {
    if (pictureShown) AppendSubmenu(menu, EditorsSubmenu(), ItemLabel(command).c_str());
    return;
  }
  if (command == 205 && pictureShown) return;
  AppendMenuW(menu, MF_STRING, command, ItemLabel(command).c_str());
}
}  // namespace

void CImageFrame::BuildContextMenu(HMENU menu) {
  if (imageView.IsMarqueeEnabled()) {
    AppendLabelItem(menu, 348, L"ID_IMAGE_CROP");
    AppendLabelItem(menu, 349, L"ID_IMAGE_SAVE_SELECTION_AS");
    AppendMenuSeparator(menu);
    AppendLabelItem(menu, 109, L"ID_TOOLS_MARQUEE_OPTIONS");
    AppendLabelItem(menu, 108, L"ID_TOOLS_MARQUEE_CANCEL");
    return;
  }
  std::vector<int> commands;
  if (clientPane && clientPane == imageView.GetHwnd()) {
    theApp.GetViewerToolbarCommands(commands);
  } else if (clientPane && clientPane == playerView.GetHwnd()) {
    theApp.GetPlayerToolbarCommands(commands);
  }
  bool pictureShown = GetImage() != nullptr;
  for (int id : commands) AppendListEntry(menu, id, pictureShown);
}

LRESULT CImageFrame::OnContextMenu(LPARAM position) {
  if (owner && owner->IsFullScreen()) SetCursorVisible(true);
  UpdateCommandStates();
  HMENU menu = CreatePopupMenu();
  if (!menu) return 0;
  BuildContextMenu(menu);
  ApplyCommandStates(
      menu, [this](UINT id) { return IsCommandEnabled(id); }, [this](UINT id) { return IsCommandChecked(id); });
  POINT screen = {short(LOWORD(position)), short(HIWORD(position))};
  contextMenuOpen = true;
  UINT command = TrackContextMenu(menu, m_hWnd, screen);
  contextMenuOpen = false;
  DestroyMenu(menu);  // its submenus with it
  SendChosenCommand(m_hWnd, command);
  return 0;
}
