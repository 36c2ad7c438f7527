// CImageFrame: the item list and the current item: lists and single files
// handed over by the application core, the folder-listing thread, showing a
// picture, fitting the window to it, and the reactions to changed items,
// removed drives, decode messages and the refresh command.
#include <windows.h>
#include <dbt.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>

#include "app/application.h"
#include "app/changes/file_monitor.h"
#include "app/changes/items_change.h"
#include "app/core/wait_cursor.h"
#include "app/items/file_kinds.h"
#include "app/items/item_list.h"
#include "app/tags/tag_item_files.h"
#include "imaging/image.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/frame_preload.h"
#include "ui/viewer/viewer_frame.h"

namespace {
// Fitting the window waits this long, this often, for a picture's size.
constexpr DWORD kSizeWaitMs = 1000;
constexpr int kSizeWaits = 5;
// Smallest size the fitted window takes, even for a picture narrower or lower than this.
constexpr int kMinFitWidth = 300;
constexpr int kMinFitHeight = 150;

RECT SystemWorkArea() { return theApp.WorkArea(); }
}  // namespace

// Also false while the compare view's splitter is the client pane, and while the image view is in
// place but empty.
bool CImageFrame::IsShowingPicture() const {
  return clientPane == imageView.m_hWnd && imageView.GetImage() != nullptr;
}

void CImageFrame::SetItemList(CItems* list, int index) {
  CItems* old = items;
  // The new list is referenced before the old one is released, so handing over the list already
  // held cannot drop its last reference.
  if (list) list->AddRef();
  items = list;
  if (old) theApp.ReleaseItems(old);
  viewableCount = theApp.CountViewableItems(list);
  currentIndex = list ? index : -1;
  currentPosition = list ? theApp.GetViewableIndex(list, index) : -1;
  NormalizePosition();
}

// Shows one file at once and leaves its folder to the worker thread. Until that list arrives, the
// frame has no list and counts the file as one viewable item at index 0.
void CImageFrame::OpenFile(const wchar_t* path) {
  if (listingThread) {
    // An earlier listing is made to give its list back and is joined first.
    stopListing = true;
    // The worker writes the item list, the counters and pendingPath, so it must have ended before
    // these are reset below. It reads stopListing only after its folder is listed, so this wait
    // can last as long as the listing.
    WaitForSingleObject(listingThread, INFINITE);
    CloseHandle(listingThread);
    listingThread = nullptr;
  }
  CItems* old = items;
  // The list has to be null before the new thread starts, because the worker returns at once when
  // it finds one.
  items = nullptr;
  if (old) theApp.ReleaseItems(old);
  viewableCount = 1;
  currentIndex = 0;
  currentPosition = 0;
  ShowFile(path);
  wcsncpy(pendingPath, path ? path : L"", MAX_PATH - 1);
  // wcsncpy writes no terminator when the path fills the whole count, so the last element is set
  // here.
  pendingPath[MAX_PATH - 1] = 0;
  // Cleared only now, after the earlier worker was joined and before the next one starts, so that
  // neither sees the other's value.
  stopListing = false;
  listingThread = CreateThread(nullptr, 0, ListFolderThread, this, 0, nullptr);
}

// Runs on the worker thread. It lists the folder of pendingPath, finds the file in it and
// publishes the result in the frame. If the folder cannot be listed, pendingPath stays set and
// ShowCurrentItem can still show the single file.
DWORD WINAPI CImageFrame::ListFolderThread(void* parameter) {
  auto* frame = static_cast<CImageFrame*>(parameter);
  if (frame->items || !frame->pendingPath[0]) return 0;
  wchar_t folder[MAX_PATH];
  wcscpy(folder, frame->pendingPath);
  // Cuts the file name off: C:\Pics\a.jpg becomes C:\Pics.
  PathRemoveFileSpecW(folder);
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  LPITEMIDLIST idList = theApp.GetPidlFromPath(folder);
  CItems* list = idList ? theApp.OpenItems(kFolderItems, idList, nullptr) : nullptr;
  if (idList) CoTaskMemFree(idList);
  if (list) {
    if (frame->stopListing) {
      // The frame asked for a stop, so the list is given back here and the frame's fields stay
      // untouched.
      theApp.ReleaseItems(list);
    } else {
      int index = list->FindItem(frame->pendingPath);
      frame->viewableCount = theApp.CountViewableItems(list);
      frame->currentIndex = index;
      frame->currentPosition = theApp.GetViewableIndex(list, index);
      // The reference from OpenItems passes to the frame, hence no AddRef. Count, index and
      // position are stored before the list, and the message goes out after it, so the window's
      // handler finds all of them set.
      frame->items = list;
      PostMessageW(frame->m_hWnd, WM_FOLDERLISTED, 0, 0);
      // Cleared only after the list is in place, so that ShowCurrentItem has either a list or a
      // path to work from at each moment.
      frame->pendingPath[0] = 0;
    }
  }
  // Only a successful CoInitializeEx is balanced, which includes S_FALSE for a thread that was
  // already initialised.
  if (SUCCEEDED(init)) CoUninitialize();
  return 0;
}

void CImageFrame::WaitForListing() {
  if (!listingThread) return;
  WaitCursor wait;
  // The handle stays open and set, since OpenFile closes it. A finished thread remains signalled,
  // so a repeated call returns at once.
  WaitForSingleObject(listingThread, INFINITE);
}

void CImageFrame::ShowFile(const wchar_t* path) {
  if (IsVideoFile(path) || IsAudioFile(path)) {
    PlayInPlayerView(path);
    UpdateTitle();
    return;
  }
  imageView.EnableMarquee(false);
  int width, height;
  double factor;
  imageView.GetZoom(&width, &height, &factor);
  // No size and no factor in the view's zoom: the work area serves as the size to decode for.
  if (width == 0 && height == 0 && factor == 0.0) {
    RECT work = SystemWorkArea();
    width = work.right - work.left;
    height = work.bottom - work.top;
  }
  imageView.ClearUndoImage();
  // The preview flag is set only when the window is to be fitted to the picture and this is the
  // sole viewer, the same two settings ShowImage tests before it fits the window.
  bool preview = theApp.Settings().viewerResizeFitImage && theApp.GetViewerCount() == 1;
  ShowImage(theApp.OpenImage(path, width, height, factor, preview, false, true), false);
}

void CImageFrame::PlayInPlayerView(const wchar_t* path) {
  lstrcpynW(playerFile, path ? path : L"", MAX_PATH);
  // The player view takes the picture's place.
  HWND player = playerView.GetHwnd();
  if (!player) return;
  // The player is already the client pane: the new file just starts, with no change of panes or
  // layout.
  if (clientPane == player) {
    playerView.PlayFile(playerFile);
    return;
  }
  HideImageView();
  ShowWindow(player, SW_SHOW);
  playerView.CloseCurrentMedia();
  playerView.playlist.RemoveAll();
  playerView.PlayFile(playerFile);
  // Set before the layout runs, so that RecalcLayout works with the player as the client pane.
  clientPane = player;
  RecalcLayout();
}

// Shows the item at currentIndex, or the single opened file while there is no list. The reload
// argument is ignored. When the item gives no file path, the pane keeps what it showed before.
void CImageFrame::ShowCurrentItem(bool) {
  imageView.EnableMarquee(false);
  if (!items) {
    // A single opened file whose folder is not listed (yet): shown again.
    if (pendingPath[0]) ShowFile(pendingPath);
    return;
  }
  // An empty list leaves no current item, so index and position become -1 and the view is emptied
  // along with its undo picture and confirmation bar.
  if (items->IsEmpty()) {
    currentIndex = -1;
    currentPosition = -1;
    imageView.ClearUndoImage();
    imageView.SetImage(nullptr, theApp.Settings().viewerCacheBehind, false);
    imageView.EnableMarquee(false);
    SetConfirmLayout(ConfirmLayout::kNone);
    UpdateTitle();
    return;
  }
  wchar_t path[MAX_PATH] = {};
  if (!theApp.GetItemFilePath(path, MAX_PATH, items, currentIndex)) return;
  if (IsVideoFile(path) || IsAudioFile(path)) {
    PlayInPlayerView(path);
    UpdateTitle();
    return;
  }
  int width, height;
  double factor;
  GetRequestedImageSize(&width, &height, &factor);
  imageView.ClearUndoImage();
  bool preview = theApp.Settings().viewerResizeFitImage && theApp.GetViewerCount() == 1;
  ShowImage(theApp.OpenItemImage(items, currentIndex, width, height, factor, preview, false, true), false);
}

// Both pictures and null come through here. A non-zero keepZoom swaps the picture in place: the
// window is not refitted, and the marquee and confirmation bar stay as they are.
void CImageFrame::ShowImage(CImage* image, int keepZoom) {
  // The main view is shown already when it is the client pane or the
  // compare view's left pane.
  if (clientPane != imageView.GetHwnd() && clientPane != GetCompareSplitter()) {
    if (clientPane == playerView.GetHwnd()) ShowWindow(clientPane, SW_HIDE);
    ShowWindow(imageView.GetHwnd(), SW_SHOW);
    clientPane = imageView.GetHwnd();
    RecalcLayout();
  }
  const AppSettings& settings = theApp.Settings();
  // The window is fitted before the view gets the picture, and only for a sole viewer whose window
  // is not maximised.
  if (settings.viewerResizeFitImage && theApp.GetViewerCount() == 1 && !keepZoom && owner && owner->m_hWnd &&
      !IsZoomed(owner->m_hWnd)) {
    FitWindowToImage(image);
  }
  imageView.SetImage(image, settings.viewerCacheBehind, keepZoom != 0);
  if (!keepZoom) {
    imageView.EnableMarquee(false);
    ShowEditedLayout();
  }
  // The navigator is hidden and emptied first so that it cannot keep the previous picture;
  // UpdateNavigator then decides afresh whether the new one needs it.
  navigator.Hide();
  navigator.ClearImage();
  UpdateNavigator(false);
  UpdateTitle();
}

void CImageFrame::PreloadNextImage() {
  if (!IsPreloadEnabled()) return;
  PreloadNextPicture(imageView, items, currentPosition, direction, nextRandomPosition);
}

void CImageFrame::DropPreloadedImage() { DropPreloadedPicture(imageView); }

void CImageFrame::HideImageView() {
  ShowWindow(imageView.GetHwnd(), SW_HIDE);
  navigator.Hide();
  imageView.SetImage(nullptr, false, false);
  imageView.ClearUndoImage();
  imageView.EnableMarquee(false);
  SetConfirmLayout(ConfirmLayout::kNone);
  navigator.ClearImage();
}

// The view lets go of its picture before the list is released, and the title is rebuilt last, when
// the frame already has no items.
void CImageFrame::CloseItems() {
  HideImageView();
  CItems* old = items;
  items = nullptr;
  if (old) theApp.ReleaseItems(old);
  viewableCount = 0;
  currentIndex = -1;
  UpdateTitle();
}

// Sizes the top-level window to the picture and centres it in the work area. It may block the
// calling thread while the decoder finds the picture's size.
void CImageFrame::FitWindowToImage(CImage* image) {
  if (!theApp.Settings().viewerResizeFitImage || !image || !owner || !owner->m_hWnd || IsZoomed(owner->m_hWnd)) {
    return;
  }
  // Waits at most 5 times 1000 ms, and stops early once the width is known or loading has ended.
  for (int i = 0; i < kSizeWaits && image->fullWidth == 0 && image->loading; i++) {
    WaitForSingleObject(image->sizeEvent, kSizeWaitMs);
  }
  RECT work = SystemWorkArea();
  int W = work.right - work.left, H = work.bottom - work.top;
  // Without a known size the window takes the whole work area. This return comes before updates
  // are switched off, so they need no switching back on.
  if (image->fullWidth == 0 || image->fullHeight == 0) {
    SetWindowPos(owner->m_hWnd, nullptr, work.left, work.top, W, H, SWP_NOZORDER);
    return;
  }
  imageView.EnableUpdates(false);
  int width, height;
  double factor;
  imageView.GetZoom(&width, &height, &factor);
  double w = image->fullWidth, h = image->fullHeight;
  // A width and height of -1 mean that the zoom is a plain factor; a factor of 0 or less counts as
  // 1.
  if (width == -1 && height == -1) {
    w *= factor > 0 ? factor : 1.0;
    h *= factor > 0 ? factor : 1.0;
  } else if (w > W || h > H) {
    // The smaller ratio keeps the proportions and fits both sides: 3200 x 1600 in a 1600 x 1000
    // area gives min(0.5, 0.625) = 0.5, so 1600 x 800.
    double scale = std::min(W / w, H / h);
    w *= scale;
    h *= scale;
  }
  // The window never grows past the picture's full size because of zoom, but the minimum wins
  // last: a 200 x 100 picture at factor 2 is capped from 400 x 200 to 200 x 100, then raised to
  // 300 x 150.
  int tw = std::max(kMinFitWidth, std::min({int(w), image->fullWidth, W}));
  int th = std::max(kMinFitHeight, std::min({int(h), image->fullHeight, H}));
  // Half of the spare space goes on each side: a width of 300 in a 1600 wide area starts 650 from
  // its left edge.
  int x = tw < W ? work.left + (W - tw) / 2 : work.left;
  int y = th < H ? work.top + (H - th) / 2 : work.top;
  // SWP_NOSENDCHANGING keeps WM_WINDOWPOSCHANGING from being sent, and SWP_NOCOPYBITS drops the
  // old client pixels instead of carrying them into the new size.
  SetWindowPos(owner->m_hWnd, nullptr, x, y, tw, th, SWP_NOSENDCHANGING | SWP_NOCOPYBITS | SWP_SHOWWINDOW | SWP_NOZORDER);
  imageView.EnableUpdates(true);
}

void CImageFrame::OnDecodeMessage(UINT message) {
  switch (message) {
    case WM_IMAGECREATED:
      UpdateTitle();
      break;
    case WM_IMAGEDECODED:
      if (imageView.GetImage()) {
        UpdateTitle();
        UpdateNavigator(false);
      }
      break;
    case WM_IMAGEFAILED:
      // A failed picture has no size to fit to, so the window fills the work area, as in
      // FitWindowToImage.
      if (owner && owner->m_hWnd && theApp.Settings().viewerResizeFitImage) {
        RECT work = SystemWorkArea();
        SetWindowPos(owner->m_hWnd, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                     SWP_NOZORDER);
      }
      break;
    default:
      break;
  }
}

void CImageFrame::OnRefresh() {
  // Empties the view first, so the item is opened anew while the view no longer holds the old
  // picture. If the item then gives no path, the view stays empty.
  ShowImage(nullptr, false);
  ShowCurrentItem(true);
}

void CImageFrame::OnItemsChanged(const CItemsChangeInfo* info) {
  // Changes matter only while a picture from a list is shown; past this line both the list and the
  // image are non-null.
  if (!info || !items || !IsShowingPicture()) return;
  CImage* image = imageView.GetImage();
  const wchar_t* shown = image ? image->path : L"";
  // Compared without regard to case, as Windows file names are.
  bool isShown = info->path && _wcsicmp(info->path, shown) == 0;
  switch (info->code) {
    case kItemsEntryAdded:
      if (items->GetKind() == kTagItems || (info->path && items->FindItem(info->path) >= 0)) UpdateTitle();
      break;
    case kItemsEntryRemoved:
      if (items->IsEmpty()) {
        // Posted rather than closed directly, so this handler finishes before the window starts to
        // go away.
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        break;
      }
      if (isShown) {
        // Removing the last viewable item steps back to the one before it: with a count of 5,
        // position 4 becomes 3. Elsewhere the position is not changed here.
        if (currentPosition == viewableCount - 1) currentPosition = currentPosition - 1;
        NormalizePosition();
        ShowCurrentItem(true);
        UpdateTitle();
      } else if (info->path && items->FindItem(info->path) >= 0) {
        NormalizePosition();
        UpdateTitle();
      } else {
        // The removed file was in the list: the list no longer holds it.
        NormalizePosition();
        UpdateTitle();
      }
      if (CImage* preload = imageView.PreloadImage()) {
        // A picture decoded ahead for the removed file must not be shown as the next one.
        if (info->path && _wcsicmp(preload->path, info->path) == 0) DropPreloadedImage();
      }
      break;
    case kItemsFileRenamed:
      if (!isShown) break;
      UpdateTitle();
      // Shown from a tag list: the catalogue entry takes the new path.
      if (items->GetKind() == kTagItems) RenameTagListItem(static_cast<CTagItemsData*>(items), currentIndex, info->path);
      break;
    case kItemsListRenamed:
      ShowCurrentItem(true);
      break;
    case kItemsLocationChanged:
      // The location carries the list's own pointer value here, so only a change of the very list
      // this viewer holds closes it.
      if (info->location == INT_PTR(items)) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      break;
    case kItemsFileModified:
      // A picture with unsaved edits is not reloaded, since that would replace the edits with the
      // file's content.
      if (isShown && !image->modified) ShowCurrentItem(true);
      if (CImage* preload = imageView.PreloadImage()) {
        if (info->path && _wcsicmp(preload->path, info->path) == 0) DropPreloadedImage();
      }
      break;
    case kItemsListReloaded:
      if (info->list == items && image) {
        // The list's order may have changed, so the shown picture is found again by path. If it
        // moved from 3 to 7, only index and title follow and nothing is decoded again.
        int index = items->FindItem(image->path);
        if (index != currentIndex) {
          currentIndex = index;
          UpdateTitle();
        }
      }
      break;
    default:
      break;
  }
}

void CImageFrame::OnDeviceChange(WPARAM event, LPARAM header) {
  if (event != DBT_DEVICEQUERYREMOVE && event != DBT_DEVICEREMOVECOMPLETE) return;
  auto* base = reinterpret_cast<const DEV_BROADCAST_HDR*>(header);
  // The header is common to all device kinds; the type must be checked before the cast to the
  // volume structure below.
  if (!base || base->dbch_devicetype != DBT_DEVTYP_VOLUME) return;
  auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header);
  // Only a folder list has the folderPath read below, so the kind check is what makes the cast
  // valid.
  if (!items || items->GetKind() != kFolderItems) return;
  const std::wstring& location = static_cast<CFolderItemsData*>(items)->folderPath;
  // The unit mask has one bit per drive, bit 0 for A, so mask 4 stands for C. A network path
  // starts with a backslash and matches no drive letter.
  if (!location.empty() && towupper(location[0]) == towupper(DriveLetterFromUnitMask(volume->dbcv_unitmask))) {
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  }
}
