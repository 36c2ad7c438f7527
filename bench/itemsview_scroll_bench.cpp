// Scrolling the items view through 10,000 thumbnails beside Wine's own list
// view in icon mode with the same pictures in its image list: each frame
// scrolls one row of cells and repaints at once. Targets: the items view at
// most 1x the list view's time per frame, and under 16.7 ms.
//
// Run under Wine with a display, from the build folder:
//   wine64 bench/itemsview_scroll_bench.exe Z:<build>/app/skin_default.dat
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

#include "app/skin/skin_loader.h"
#include "imaging/image.h"
#include "imaging/png_codec.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/items/items.h"
#include "bench_skin_host.h"

namespace {

constexpr int kItems = 10000;
constexpr int kPictures = 20;
constexpr int kBox = 96;
// With cells at least as wide as the 96-pixel box, a 640-pixel window holds at most six in a row,
// so 10,000 items make 1,667 rows or more and 400 one-row steps never reach the end.
constexpr int kFrames = 400;

// The caller owns the one reference returned. The seed shifts each channel so that the pictures
// differ, and the casts wrap sums above 255: x = 10, y = 4, seed = 1 gives 31, 17 and 27.
CImage* Picture(int seed) {
  CImage* image = new CImage();
  image->Create(kBox, kBox * 3 / 4, 24, 0);
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) {
      uint8_t* p = image->GetPixel24(x, y, true);
      p[0] = uint8_t(x * 2 + seed * 11), p[1] = uint8_t(y * 3 + seed * 5), p[2] = uint8_t((x ^ y) + seed * 13);
    }
  return image;
}

HWND Frame() {
  return CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 600, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Milliseconds as a fraction, from the performance counter; only differences between two calls
// mean anything.
double Now() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Handles what is queued and returns once the queue is empty, without waiting for more.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// With `idle`, each frame also lets the view fill one more row of its buffer,
// as the message loop's idle time does between two scroll steps; that time
// counts too.
double TimeItemsView(CImage** pictures, bool idle) {
  HWND frame = Frame();
  CItemsViewCtrl view;
  view.Create(frame, RECT{0, 0, 640, 600}, 100);
  view.SetViewMode(IVM_THUMBNAILS);
  view.SetViewStyle(0, IVS_SHADOW | IVS_GROUPS);
  view.SetThumbnailSize(kBox, kBox);
  auto* list = new CImageItems();
  for (int i = 0; i < kItems; i++) {
    // One reference for each entry, not for each picture: 10,000 entries over 20 pictures add 500
    // to every picture.
    pictures[i % kPictures]->AddRef();
    list->images.push_back(pictures[i % kPictures]);
  }
  view.AddItems(list);
  list->Release();
  Pump();
  int row = view.layout.cellHeight + view.layout.vSpacing;
  double best = 1e9;
  for (int round = 0; round < 2; round++) {
    // Back to the top with the messages drained before the clock starts, so the long jump is not
    // charged to the first frame. The lower average of the two rounds counts.
    view.ScrollTo(0);
    Pump();
    double start = Now();
    for (int i = 0; i < kFrames; i++) {
      view.ScrollTo(view.GetScrollPos() + row);
      if (idle) view.OnIdle();
      // GDI may batch drawing calls; flushing charges each frame's drawing to that frame.
      GdiFlush();
    }
    best = std::min(best, (Now() - start) / kFrames);
  }
  DestroyWindow(frame);
  return best;
}

double TimeListView(CImage** pictures) {
  HWND frame = Frame();
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 640, 600, frame, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  HIMAGELIST images = ImageList_Create(kBox, kBox * 3 / 4, ILC_COLOR24, kPictures, 0);
  // The image list copies the bitmap, so the caller's references stay as they were. Each bitmap is
  // exactly one cell wide and therefore adds one image, which keeps image index and picture index
  // equal.
  for (int i = 0; i < kPictures; i++) ImageList_Add(images, pictures[i]->bitmap, nullptr);
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, LPARAM(images));
  // Keeps the control from repainting during the 10,000 insertions; the first full paint is then
  // forced below, ahead of the timing.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  for (int i = 0; i < kItems; i++) {
    std::wstring text = L"Item " + std::to_wstring(i);
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = i;
    item.iImage = i % kPictures;
    item.pszText = text.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump();
  DWORD spacing = DWORD(SendMessageW(list, LVM_GETITEMSPACING, FALSE, 0));
  // The high word holds the vertical distance between icons, that is, one row.
  int row = HIWORD(spacing);
  double best = 1e9;
  for (int round = 0; round < 2; round++) {
    // This message scrolls by a relative amount, so a distance far beyond the list's 400 steps
    // brings it back to the top.
    SendMessageW(list, LVM_SCROLL, 0, -1000000);
    Pump();
    double start = Now();
    for (int i = 0; i < kFrames; i++) {
      SendMessageW(list, LVM_SCROLL, 0, row);
      // No messages are pumped inside the timed loop, so a pending paint has to be forced here to
      // count in its frame.
      UpdateWindow(list);
      GdiFlush();
    }
    best = std::min(best, (Now() - start) / kFrames);
  }
  DestroyWindow(frame);
  ImageList_Destroy(images);
  return best;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: itemsview_scroll_bench <skin file>\n");
    return 2;
  }
  BenchSkinHost host;
  if (!host.Load(argv[1])) return 1;
  // Registers the list view's window class, which must exist before TimeListView creates its
  // control.
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  CImage* pictures[kPictures];
  for (int i = 0; i < kPictures; i++) pictures[i] = Picture(i);
  double listMs = TimeListView(pictures);
  double viewMs = TimeItemsView(pictures, false);
  double idleMs = TimeItemsView(pictures, true);
  std::printf("scrolling %d thumbnails of %d pixels, %d frames of one row each\n", kItems, kBox, kFrames);
  std::printf("  Wine's list view (icons): %.3f ms per frame\n", listMs);
  // A ratio below 1 means the items view is faster: 2 ms against 4 ms prints 0.50x. The targets
  // are only printed; missing them does not change the exit code.
  std::printf("  items view:               %.3f ms per frame (%.2fx; target at most 1x and under 16.7 ms)\n", viewMs,
              viewMs / listMs);
  std::printf("  items view with idle filling: %.3f ms per frame (%.2fx)\n", idleMs, idleMs / listMs);
  for (CImage* p : pictures) p->Release();
  return 0;
}
