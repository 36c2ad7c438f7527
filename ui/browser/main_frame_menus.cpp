// CMainFrame: the menu bar and its popups, refilled on each opening of the
// bar from the browser's command table (Image, Play, Tools, Window and Help
// are the viewer's), with the entries that depend on the mode and on the
// previewed picture's pages.
#include "app/application.h"
#include "imaging/image.h"
#include "ui/browser/main_frame.h"
#include "ui/skin/menu_entries.h"
#include "ui/viewer/frame_menus.h"

namespace {
using Entry = MenuEntry;
constexpr Entry kSeparator = kMenuSeparator;
// Closes the submenu begun by the MenuSubmenu entry before it, so the two must stay paired in a
// table. Without it, the entries that follow would not return to the parent popup.
constexpr Entry End() { return MenuEnd(); }

// The File popup is put together in order from this table, one of the two mode tables and
// kFileTail. This one ends in a separator and the tail starts with one, so the mode tables carry
// none.
const Entry kFileHead[] = {{185, L"ID_FILE_OPEN_VIEWER"},
                           {168, L"ID_FILE_OPEN_NEW_VIEWER"},
                           {57603, L"ID_FILE_SAVE"},
                           {57604, L"ID_FILE_SAVE_AS"},
                           kSeparator,
                           MenuSubmenu(L"ID_ACQUIRE"),
                           {159, L"ID_ACQUIRE_REMOVABLEDRIVES"},
                           kSeparator,
                           {344, L"ID_ACQUIRE_CLIPBOARD"},
                           {178, L"ID_ACQUIRE_SCREENCAPTURE"},
                           {161, L"ID_ACQUIRE_WIA"},
                           End(),
                           MenuSubmenu(L"ID_TWAIN"),
                           {220, L"ID_TWAIN_ACQUIRE"},
                           {152, L"ID_TWAIN_SELECTSOURCE"},
                           kSeparator,
                           {188, L"ID_ACQUIRE_OUTPUTSETTING"},
                           End(),
                           kSeparator,
                           {57607, L"ID_FILE_PRINT"},
                           {197, L"ID_EMAIL_PICTURES"},
                           {155, L"ID_FILE_RECORDDISC"},
                           kSeparator,
                           {196, L"ID_FILE_DELETE"},
                           {205, L"ID_FILE_RENAME"},
                           kSeparator};
// Each mode offers only the switch to the other one. Always on top is listed for compact mode
// alone, because SetAlwaysOnTop returns at once in full mode.
const Entry kFileFull[] = {{474, L"ID_FILE_MODE_COMPACT"}};
const Entry kFileCompact[] = {{473, L"ID_FILE_MODE_FULL"}, {291, L"ID_ALWAYS_ON_TOP"}};
const Entry kFileTail[] = {kSeparator, {484, L"ID_REVEAL_IN_EXPLORER"}, {57665, L"ID_APP_EXIT"}};
const Entry kEdit[] = {{57643, L"ID_EDIT_UNDO"},        kSeparator,
                       {57635, L"ID_EDIT_CUT"},         {57634, L"ID_EDIT_COPY"},
                       {57637, L"ID_EDIT_PASTE"},       {150, L"ID_EDIT_EXTRACT"},
                       kSeparator,                      {235, L"ID_EDIT_MOVETOFOLDER"},
                       {234, L"ID_EDIT_COPYTOFOLDER"},  kSeparator,
                       {57636, L"ID_EDIT_FIND"},        kSeparator,
                       {57642, L"ID_EDIT_SELECT_ALL"},  {151, L"ID_EDIT_INVERTSELECTION"}};
const Entry kViewHead[] = {{32792, L"ID_VIEW_NEXTIMAGE"}, {202, L"ID_VIEW_PREVIOUSIMAGE"}, kSeparator};
// Brings its own closing separator, so that leaving the page entries out for a single picture does
// not put two separators in a row.
const Entry kViewPages[] = {{200, L"ID_VIEW_NEXTPAGE"}, {203, L"ID_VIEW_PREVIOUSPAGE"}, kSeparator};
const Entry kViewModes[] = {{530, L"ID_VIEW_THUMBNAILS"}, {531, L"ID_VIEW_TILES"}, {532, L"ID_VIEW_DETAILS"}, kSeparator};
// Starts with a separator because the sort and filter menus are appended between kViewModes and
// this table.
const Entry kViewTail[] = {kSeparator,
                           {226, L"ID_VIEW_LEFTPANE"},
                           {222, L"ID_VIEW_TOPPANE"},
                           {225, L"ID_VIEW_FOLDERSPANE"},
                           {224, L"ID_VIEW_PROPERTIESPANE"},
                           kSeparator,
                           {294, L"ID_TOOLS_IMAGE_PREVIEW"},
                           {295, L"ID_TOOLS_FOLDER_PREVIEW"},
                           kSeparator,
                           {230, L"ID_VIEW_SHOWSUBFOLDER"},
                           {154, L"ID_VIEW_ADDRESSBAR"},
                           {59392, L"ID_VIEW_TOOLBAR"},
                           {59393, L"ID_VIEW_STATUS_BAR"},
                           kSeparator,
                           MenuSubmenu(L"ID_GOTO"),
                           {417, L"ID_GOTO_BACK"},
                           {418, L"ID_GOTO_FORWARD"},
                           {419, L"ID_GOTO_UP"},
                           kSeparator,
                           {217, L"ID_GOTO_HOME"},
                           {215, L"ID_GOTO_FAVORITES"},
                           {214, L"ID_GOTO_ADDRESSBAR"},
                           End(),
                           {59395, L"ID_VIEW_REFRESH"},
                           {208, L"ID_VIEW_FULLSCREEN"}};

// Takes the table by reference to an array, so its length is deduced and no count has to be kept
// in step with the entries. A plain pointer would not compile here.
template <size_t N>
void Append(HMENU menu, const Entry (&entries)[N]) {
  AppendMenuEntries(menu, entries, FrameMenuText);
}
}  // namespace

// Hands over the same popups array that FillMenus later reads, so the bar has to be created before
// filling has an effect.
HMENU CMainFrame::CreateMenuBar() { return CreateFrameMenuBar(popups); }

bool CMainFrame::GetMenuTitles(CWideStringList* titles) { return AddFrameMenuTitles(titles); }

// Empties the popups before appending to them; without that, each further call would add a second
// copy of the entries. The order of the Append calls is the order on screen.
void CMainFrame::FillMenus() {
  for (HMENU popup : popups) ClearMenu(popup);
  // The first handle stands for the whole set: when it is null, nothing is appended.
  if (popups[0]) {
    Append(popups[0], kFileHead);
    if (IsFullMode()) {
      Append(popups[0], kFileFull);
    } else {
      Append(popups[0], kFileCompact);
    }
    Append(popups[0], kFileTail);
    Append(popups[1], kEdit);
    HMENU view = popups[2];
    Append(view, kViewHead);
    CImage* image = GetImage();
    // A picture with one frame gives 0 and gets no page entries; one with three gives 2 and gets
    // them.
    if (image && image->GetFrameCount() - 1 > 0) Append(view, kViewPages);
    Append(view, kViewModes);
    AppendSortAndFilterMenus(view);
    Append(view, kViewTail);
    AppendSharedFramePopups(popups);
  }
  // Comes last because the entries were just made anew and do not yet show the state of their
  // commands.
  UpdateCommandStates();
}
