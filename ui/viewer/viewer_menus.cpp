// CImageFrame: the menu bar's eight popups, rebuilt each time the bar is
// entered, and the command states that the menus, the toolbar buttons and
// the skinned window's menu bar follow.
#include <algorithm>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/skin/skin_list.h"
#include "imaging/image.h"
#include "ui/skin/skin_wnd.h"
#include "ui/skin/wide_string_list.h"
#include "ui/viewer/viewer_frame.h"

namespace {
const wchar_t* const kPopupKeys[8] = {L"ID_FILE", L"ID_EDIT", L"ID_VIEW",   L"ID_IMAGE",
                                      L"ID_PLAY", L"ID_TOOLS", L"ID_WINDOW", L"ID_HELP"};

// One entry: a command with its text key, a separator (id 0, no key), a
// submenu's start (id 0 with its key) and end (id 0, key "}").
struct Entry {
  UINT id;
  const wchar_t* key;
};
constexpr Entry kSeparator = {0, nullptr};
constexpr Entry End() { return {0, L"}"}; }

const Entry kFile[] = {{168, L"ID_FILE_OPEN_NEW_VIEWER"}, {32853, L"ID_FILE_OPEN_EXPLORER"}, {57603, L"ID_FILE_SAVE"},
                       {57604, L"ID_FILE_SAVE_AS"},       kSeparator,                         {57607, L"ID_FILE_PRINT"},
                       {197, L"ID_EMAIL_PICTURES"},       kSeparator,                         {196, L"ID_FILE_DELETE"},
                       {205, L"ID_FILE_RENAME"},          kSeparator,                         {57665, L"ID_APP_EXIT"}};
const Entry kEdit[] = {{57643, L"ID_EDIT_UNDO"},  kSeparator, {57635, L"ID_EDIT_CUT"},
                       {57634, L"ID_EDIT_COPY"}, {57637, L"ID_EDIT_PASTE"}, {150, L"ID_EDIT_EXTRACT"},
                       kSeparator,               {235, L"ID_EDIT_MOVETOFOLDER"}, {234, L"ID_EDIT_COPYTOFOLDER"}};
const Entry kViewTail[] = {{0, L"ID_SORTBY"},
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
                           End(),
                           kSeparator,
                           {0, L"ID_ZOOM"},
                           {32783, L"ID_ZOOM_ZOOMIN"},
                           {32784, L"ID_ZOOM_ZOOMOUT"},
                           kSeparator,
                           {32786, L"ID_ZOOM_ZOOMACTUAL"},
                           {32788, L"ID_ZOOM_SHRINKTOFIT"},
                           {32790, L"ID_ZOOM_FITWIDTH"},
                           {32789, L"ID_ZOOM_ENLARGETOFIT"},
                           {32787, L"ID_ZOOM_FITONSCREEN"},
                           {32791, L"ID_ZOOM_CUSTOM"},
                           End(),
                           {233, L"ID_VIEW_NETVIGATOR"},
                           {59392, L"ID_VIEW_TOOLBAR"},
                           kSeparator,
                           {208, L"ID_VIEW_FULLSCREEN"}};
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
const Entry kPlay[] = {{500, L"ID_PLAY"},         {503, L"ID_STOP"},      {501, L"ID_PAUSE"},     kSeparator,
                       {32792, L"ID_NEXT"},       {202, L"ID_PREVIOUS"},  kSeparator,             {507, L"ID_FAST_FORWARD"},
                       {508, L"ID_REWIND"},       {504, L"ID_STEP"},      kSeparator,             {520, L"ID_AUTO_PLAY"},
                       {521, L"ID_REPEAT"},       {522, L"ID_CAPTURE"},   kSeparator,             {0, L"ID_VOLUME"},
                       {524, L"ID_VOLUME_UP"},    {525, L"ID_VOLUME_DOWN"}, {523, L"ID_MUTE"},    End()};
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

std::wstring MenuText(const wchar_t* key) { return theApp.GetLocalizedMenuText(key); }

// Appends entries, opening a submenu at each {0, key} and closing it at "}".
void Append(HMENU menu, const Entry* begin, const Entry* end) {
  std::vector<std::pair<HMENU, const wchar_t*>> stack;
  HMENU current = menu;
  for (const Entry* e = begin; e != end; ++e) {
    if (e->id == 0 && !e->key) {
      AppendMenuW(current, MF_SEPARATOR, 0, nullptr);
    } else if (e->id == 0 && wcscmp(e->key, L"}") == 0) {
      HMENU sub = current;
      current = stack.back().first;
      AppendMenuW(current, MF_POPUP | MF_STRING, UINT_PTR(sub), MenuText(stack.back().second).c_str());
      stack.pop_back();
    } else if (e->id == 0) {
      stack.push_back({current, e->key});
      current = CreatePopupMenu();
    } else {
      AppendMenuW(current, MF_STRING, e->id, MenuText(e->key).c_str());
    }
  }
}
template <size_t N>
void Append(HMENU menu, const Entry (&entries)[N]) {
  Append(menu, entries, entries + N);
}
}  // namespace

HMENU CImageFrame::CreateMenuBar() {
  HMENU bar = CreateMenu();
  for (int i = 0; i < 8; i++) {
    popups[i] = CreatePopupMenu();
    MENUITEMINFOW item = {sizeof(item)};
    item.fMask = MIIM_FTYPE | MIIM_SUBMENU | MIIM_DATA | MIIM_ID;
    item.fType = MFT_OWNERDRAW;
    item.hSubMenu = popups[i];
    item.dwItemData = ULONG_PTR(kPopupKeys[i]);
    InsertMenuItemW(bar, UINT(i), TRUE, &item);
  }
  return bar;
}

bool CImageFrame::GetMenuTitles(CWideStringList* titles) {
  if (!titles) return true;
  for (const wchar_t* key : kPopupKeys) titles->Add(MenuText(key).c_str());
  return true;
}

void CImageFrame::FillMenus() {
  FillPopups();
  UpdateCommandStates();
}

void CImageFrame::FillPopups() {
  for (HMENU popup : popups) {
    if (!popup) continue;
    while (DeleteMenu(popup, 0, MF_BYPOSITION)) {
    }
  }
  if (!popups[0]) return;
  Append(popups[0], kFile);
  Append(popups[1], kEdit);

  HMENU view = popups[2];
  AppendMenuW(view, MF_STRING, 32792, MenuText(L"ID_VIEW_NEXTIMAGE").c_str());
  AppendMenuW(view, MF_STRING, 202, MenuText(L"ID_VIEW_PREVIOUSIMAGE").c_str());
  AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
  CImage* image = imageView.GetImage();
  if (image && image->GetFrameCount() > 1) {
    AppendMenuW(view, MF_STRING, 200, MenuText(L"ID_VIEW_NEXTPAGE").c_str());
    AppendMenuW(view, MF_STRING, 203, MenuText(L"ID_VIEW_PREVIOUSPAGE").c_str());
    AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
  }
  if (image && image->animated) AppendMenuW(view, MF_STRING, 32858, MenuText(L"ID_VIEW_STOPANIMATION").c_str());
  Append(view, kViewTail);

  HMENU imageMenu = popups[3];
  Append(imageMenu, kImageHead);
  CExternalEditorList editors;
  theApp.LoadEditors(editors);
  int n = 0;
  for (const auto& editor : editors) {
    if (n >= 10) break;
    std::wstring text = editor->Name();
    if (n == 0) text += L"\tCtrl+E";
    AppendMenuW(imageMenu, MF_STRING, 61440 + n, text.c_str());
    n++;
  }
  if (n > 0) AppendMenuW(imageMenu, MF_SEPARATOR, 0, nullptr);
  theApp.FreeEditors(editors);
  AppendMenuW(imageMenu, MF_STRING, 261, MenuText(L"ID_IMAGE_CONFIGURE_EDITORS").c_str());

  Append(popups[4], kPlay);
  Append(popups[5], kTools);
  Append(popups[6], kWindow);

  HMENU help = popups[7];
  AppendMenuW(help, MF_STRING, 57670, MenuText(L"ID_HELP_FILE").c_str());
  AppendMenuW(help, MF_STRING, 146, MenuText(L"ID_HELP_SUPPORT").c_str());
  AppendMenuW(help, MF_SEPARATOR, 0, nullptr);
  HMENU languages = CreatePopupMenu();
  CWideStringList names;
  theApp.GetLanguageNames(names);
  for (int i = 0; i < names.GetCount(); i++) {
    std::wstring display = theApp.GetLanguageAttribute(names[i], L"display");
    UINT flags = MF_STRING | (_wcsicmp(names[i], theApp.GetLanguageName()) == 0 ? MF_CHECKED : 0);
    AppendMenuW(languages, flags, 61456 + i, display.c_str());
  }
  AppendMenuW(help, MF_POPUP | MF_STRING, UINT_PTR(languages), MenuText(L"ID_LANGUAGE").c_str());
  HMENU skins = CreatePopupMenu();
  SkinList skinList;
  wchar_t listPath[MAX_PATH] = {};
  if (CApplication::GetSkinListPath(listPath)) ReadSkinList(listPath, &skinList);
  for (size_t i = 0; i < skinList.ids.size(); i++) {
    UINT flags = MF_STRING | (_wcsicmp(skinList.ids[i].c_str(), theApp.GetSkinName()) == 0 ? MF_CHECKED : 0);
    AppendMenuW(skins, flags, 61488 + UINT(i), skinList.names[i].c_str());
  }
  AppendMenuW(help, MF_POPUP | MF_STRING, UINT_PTR(skins), MenuText(L"ID_SKIN").c_str());
  AppendMenuW(help, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(help, MF_STRING, 407, MenuText(L"ID_HELP_VISITWEBSITE").c_str());
  AppendMenuW(help, MF_STRING, 57664, MenuText(L"ID_APP_ABOUT").c_str());
}

// ---------------------------------------------------------------------------
// Command states

namespace {
// The toolbar slot that shows a command (-1 none); slots 19 and 20 never change.
int ButtonOfCommand(UINT id) {
  static const std::pair<UINT, int> kMap[] = {
      {1201, 1},  {1192, 2},  {61696, 3}, {57603, 4}, {61697, 5}, {233, 7},  {202, 8},
      {32792, 9}, {57607, 10}, {197, 11}, {207, 12}, {196, 13}, {477, 14}, {476, 15},
      {195, 16},  {164, 17},  {163, 18},  {32786, 21}, {32788, 22}, {32790, 23}};
  for (const auto& entry : kMap) {
    if (entry.first == id) return entry.second;
  }
  return -1;
}
}  // namespace

void CImageFrame::UIEnable(UINT id, bool enable) {
  int slot = ButtonOfCommand(id);
  if (slot >= 0) buttons[slot].SetState(enable ? CSkinButton::kNormal : CSkinButton::kDisabled);
  if (owner) owner->UIEnable(int(id), enable);
  auto it = std::find_if(commandStates.begin(), commandStates.end(), [&](const auto& s) { return s.first == id; });
  if (it == commandStates.end()) it = commandStates.insert(commandStates.end(), {id, 0});
  it->second = enable ? (it->second & ~1) : (it->second | 1);
}

void CImageFrame::UISetCheck(UINT id, bool check) {
  int slot = ButtonOfCommand(id);
  if (slot >= 0) buttons[slot].SetState(check ? CSkinButton::kChecked : CSkinButton::kUncheck);
  if (owner) owner->UISetCheck(int(id), check);
  auto it = std::find_if(commandStates.begin(), commandStates.end(), [&](const auto& s) { return s.first == id; });
  if (it == commandStates.end()) it = commandStates.insert(commandStates.end(), {id, 0});
  it->second = check ? (it->second | 2) : (it->second & ~2);
}

bool CImageFrame::IsCommandEnabled(UINT id) const {
  for (const auto& s : commandStates) {
    if (s.first == id) return !(s.second & 1);
  }
  return true;
}

bool CImageFrame::IsCommandChecked(UINT id) const {
  for (const auto& s : commandStates) {
    if (s.first == id) return (s.second & 2) != 0;
  }
  return false;
}

void CImageFrame::UpdateCommandStates() {
  if (!items) return;
  CImage* image = imageView.GetImage();
  bool shown = image != nullptr;
  bool metafile = shown && (image->GetFormat() == kFormatEmf || image->GetFormat() == kFormatWmf);
  int depth = shown ? image->bitsPerPixel : 0;
  int frames = shown ? image->GetFrameCount() : 0;
  int extra = frames - 1;
  int page = imageView.m_frameIndex;
  bool zip = items->GetKind() == kZipItems;
  bool marquee = imageView.IsMarqueeEnabled();
  bool player = !shown && clientPane && clientPane == playerView.GetHwnd();
  bool loop = slideShowRunning ? slideLoop : theApp.Settings().viewerRepeat;
  int count = items->GetCount();
  int index = currentIndex;
  bool colourDepth = depth == 8 || depth == 24 || depth == 32;
  bool editable = shown && !zip && frames == 1 && !metafile && !marquee;

  if (marquee) {
    const RECT& m = imageView.marquee;
    UIEnable(1201, m.left != m.right || m.top != m.bottom);
    UIEnable(1192, true);
  }
  UIEnable(168, shown);
  int sortBy = items->sortBy, sortOrder = items->sortOrder;
  for (int i = 0; i < 4; i++) UISetCheck(266 + i, sortBy == i + 1);
  UISetCheck(270, sortBy == 5);
  UIEnable(271, sortBy != 5);
  UIEnable(272, sortBy != 5);
  UISetCheck(271, sortOrder == 1);
  UISetCheck(272, sortOrder == 2);
  for (UINT id : {32783u, 32784u}) UIEnable(id, shown);
  const std::pair<UINT, int> zooms[] = {{32786, 1}, {32787, 2}, {32788, 4}, {32789, 5}, {32790, 3}, {32791, 0}};
  for (const auto& z : zooms) {
    UIEnable(z.first, shown);
    UISetCheck(z.first, imageView.zoomMode == z.second);
  }
  UISetCheck(59392, IsToolbarVisible());
  UIEnable(32792, count > 1 && (index != count - 1 || loop));
  UIEnable(183, index != count - 1);
  UIEnable(202, count > 1 && (index != 0 || loop));
  UIEnable(182, index != 0);
  UIEnable(200, shown && extra >= 1 && page < extra);
  UIEnable(203, shown && extra >= 1 && page != 0);
  UIEnable(181, shown && extra >= 1);
  UIEnable(32858, shown && extra >= 1 && image->animated);
  UISetCheck(32858, shown && extra >= 1 && image->animated && !imageView.animating);
  UIEnable(233, shown);
  UISetCheck(233, navigator.IsVisible());
  UISetCheck(208, owner && owner->IsFullScreen());
  UIEnable(57607, !zip);
  UIEnable(57603, shown && image->modified && !metafile && !zip);
  UIEnable(57604, shown && !metafile);
  for (UINT id : {57634u, 57635u, 57637u}) UIEnable(id, shown && !zip);
  UIEnable(57643, shown && imageView.HasUndoImage());
  UIEnable(150, shown && zip);
  for (UINT id : {234u, 235u, 196u, 205u}) UIEnable(id, !zip);
  for (UINT id = 32820; id <= 32823; id++) UIEnable(id, shown && !metafile);
  UIEnable(195, shown && !zip && colourDepth && frames == 1 && !metafile);
  UISetCheck(195, marquee);
  UISetCheck(207, slideShowRunning);
  UIEnable(193, shown && !metafile && !zip);
  for (UINT id : {475u, 476u, 477u, 478u, 288u, 289u, 167u}) UIEnable(id, editable);
  bool gray = shown && image->IsGrayscale();
  UIEnable(470, editable && !gray);
  UIEnable(471, editable && (depth == 24 || depth == 32));
  UIEnable(472, editable && depth != 24);
  UIEnable(469, editable && gray);
  for (UINT id : {164u, 282u, 165u, 166u, 468u, 464u, 467u}) UIEnable(id, editable && colourDepth);
  UIEnable(163, shown && !zip && !marquee);
  UIEnable(348, shown && !zip && marquee && !metafile);
  for (UINT id : {500u, 503u, 501u, 507u, 508u, 504u, 522u, 524u, 525u, 520u, 521u, 523u}) UIEnable(id, player);
  int viewers = theApp.GetViewerCount();
  UIEnable(173, viewers >= 1);
  UIEnable(176, viewers >= 1);
  for (UINT id = 479; id <= 482; id++) UIEnable(id, viewers > 1);
}
