// CImageFrame: the menu bar's eight popups, rebuilt each time the bar is
// entered, and the command states that the menus, the toolbar buttons and
// the skinned window's menu bar follow.
#include <algorithm>

#include "app/application.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/skin/menu_entries.h"
#include "ui/skin/skin_wnd.h"
#include "ui/skin/wide_string_list.h"
#include "ui/viewer/frame_menus.h"
#include "ui/viewer/viewer_frame.h"

namespace {
using Entry = MenuEntry;
constexpr Entry kSeparator = kMenuSeparator;
constexpr Entry End() { return MenuEnd(); }

const Entry kFile[] = {{168, L"ID_FILE_OPEN_NEW_VIEWER"}, {32853, L"ID_FILE_OPEN_EXPLORER"}, {57603, L"ID_FILE_SAVE"},
                       {57604, L"ID_FILE_SAVE_AS"},       kSeparator,                         {57607, L"ID_FILE_PRINT"},
                       {197, L"ID_EMAIL_PICTURES"},       kSeparator,                         {196, L"ID_FILE_DELETE"},
                       {205, L"ID_FILE_RENAME"},          kSeparator,                         {57665, L"ID_APP_EXIT"}};
const Entry kEdit[] = {{57643, L"ID_EDIT_UNDO"},  kSeparator, {57635, L"ID_EDIT_CUT"},
                       {57634, L"ID_EDIT_COPY"}, {57637, L"ID_EDIT_PASTE"}, {150, L"ID_EDIT_EXTRACT"},
                       kSeparator,               {235, L"ID_EDIT_MOVETOFOLDER"}, {234, L"ID_EDIT_COPYTOFOLDER"}};
// The entry with id 0 and the later End() bracket the zoom commands; the leading separator sets
// this tail off from the sort and filter menus that FillPopups adds just before it.
const Entry kViewTail[] = {kSeparator,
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
std::wstring MenuText(const wchar_t* key) { return FrameMenuText(key); }

template <size_t N>
void Append(HMENU menu, const Entry (&entries)[N]) {
  AppendMenuEntries(menu, entries, MenuText);
}
}  // namespace

HMENU CImageFrame::CreateMenuBar() { return CreateFrameMenuBar(popups); }

bool CImageFrame::GetMenuTitles(CWideStringList* titles) { return AddFrameMenuTitles(titles); }

void CImageFrame::FillMenus() {
  FillPopups();
  UpdateCommandStates();
}

// The entries depend on the current image, so each call empties the popups first; otherwise a
// second call would append a second set. The test of popups[0] stands for the whole array, so the
// popups are expected to exist together or not at all.
void CImageFrame::FillPopups() {
  for (HMENU popup : popups) ClearMenu(popup);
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
  AppendSortAndFilterMenus(view);
  Append(view, kViewTail);

  AppendSharedFramePopups(popups);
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

// Sets one state in three places: the toolbar button if the command has one, the owner if there is
// one, and commandStates, which IsCommandEnabled reads. There bit 1 means disabled and bit 2
// checked, and each setter leaves the other's bit alone: a checked command holds 2, becomes 3 when
// disabled and returns to 2 when enabled.
void CImageFrame::UIEnable(UINT id, bool enable) {
  int slot = ButtonOfCommand(id);
  if (slot >= 0) buttons[slot].SetState(enable ? CSkinButton::kNormal : CSkinButton::kDisabled);
  if (owner) owner->UIEnable(int(id), enable);
  auto it = std::find_if(commandStates.begin(), commandStates.end(), [&](const auto& s) { return s.first == id; });
  // A command seen for the first time starts at 0, enabled and unchecked; insert returns the new
  // element's place, so the next line serves both cases.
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

// A command that has not been given a state counts as enabled, just as IsCommandChecked counts it
// as unchecked.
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

// Works out the states from the current image, list and panes. Without a list it returns early and
// the previous states stay. With no image, depth and frames are 0, and image is dereferenced below
// only behind a test of shown.
void CImageFrame::UpdateCommandStates() {
  if (!items) return;
  CImage* image = imageView.GetImage();
  bool shown = image != nullptr;
  bool metafile = shown && (image->GetFormat() == kFormatEmf || image->GetFormat() == kFormatWmf);
  int depth = shown ? image->bitsPerPixel : 0;
  int frames = shown ? image->GetFrameCount() : 0;
  // Also the zero-based number of the last page: 3 frames give 2. Without an image it is -1, so
  // extra >= 1 means at least two frames.
  int extra = frames - 1;
  int page = imageView.m_frameIndex;
  bool zip = items->GetKind() == kZipItems;
  bool marquee = imageView.IsMarqueeEnabled();
  // The clientPane test keeps two null handles from passing as a visible player.
  bool player = !shown && clientPane && clientPane == playerView.GetHwnd();
  bool loop = slideShowRunning ? slideLoop : theApp.Settings().viewerRepeat;
  int count = items->GetCount();
  int index = currentIndex;
  bool colourDepth = depth == 8 || depth == 24 || depth == 32;
  // The common condition of the editing commands: a single-frame picture that is no metafile,
  // outside a zip list, with no marquee active.
  bool editable = shown && !zip && frames == 1 && !metafile && !marquee;

  // With no marquee these two commands are not touched and keep their last state. A marquee
  // collapsed to a single point leaves 1201 disabled.
  if (marquee) {
    const RECT& m = imageView.marquee;
    UIEnable(1201, m.left != m.right || m.top != m.bottom);
    UIEnable(1192, true);
  }
  UIEnable(168, shown);
  int sortBy = items->sortBy, sortOrder = items->sortOrder;
  // Commands 266 to 269 stand for sortBy 1 to 4, so sortBy 3 checks 268; 5 has its own command,
  // and with it the two direction commands are disabled.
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
  // At the last of 5 items (index 4) this stays enabled only when looping. 183 below ignores
  // looping, so it is disabled there in either case.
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
  // Tests the parts of editable one by one except the marquee, because editable is false while the
  // marquee is on and would gray the command that shows it as checked.
  UIEnable(195, shown && !zip && colourDepth && frames == 1 && !metafile);
  UISetCheck(195, marquee);
  UISetCheck(207, slideShowRunning);
  UIEnable(193, shown && !metafile && !zip);
  for (UINT id : {475u, 476u, 477u, 478u, 288u, 289u, 167u}) UIEnable(id, editable);
  bool gray = shown && image->IsGrayscale();
  // A 24-bit colour picture gets 470 and 471 but not 472 or 469; an 8-bit gray one gets 472 and
  // 469 but not 470 or 471.
  UIEnable(470, editable && !gray);
  UIEnable(471, editable && (depth == 24 || depth == 32));
  UIEnable(472, editable && depth != 24);
  UIEnable(469, editable && gray);
  for (UINT id : {164u, 282u, 165u, 166u, 468u, 464u, 467u}) UIEnable(id, editable && colourDepth);
  UIEnable(163, shown && !zip && !marquee);
  UIEnable(348, shown && !zip && marquee && !metafile);
  // The same twelve ids as in IsPlayerCommand, which decides what is forwarded to the player
  // window; the two lists have to stay in step.
  for (UINT id : {500u, 503u, 501u, 507u, 508u, 504u, 522u, 524u, 525u, 520u, 521u, 523u}) UIEnable(id, player);
  int viewers = theApp.GetViewerCount();
  UIEnable(173, viewers >= 1);
  UIEnable(176, viewers >= 1);
  for (UINT id = 479; id <= 482; id++) UIEnable(id, viewers > 1);
}
