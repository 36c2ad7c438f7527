// Sending WM_ITEMSCHANGED to the browser and the viewers.
#include "app/application.h"

namespace {

// A null window is skipped, which is how an absent browser or a viewer without a window passes
// through. A failed or timed-out send is not reported, so the sender goes on to the next window.
void SendTo(HWND window, CItemsChangeInfo& info) {
  if (!window) return;
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_ITEMSCHANGED, reinterpret_cast<WPARAM>(&info), 0, SMTO_ABORTIFHUNG,
                      kItemsChangedTimeoutMs, &result);
}

}  // namespace

void CApplication::SendItemsChanged(CItemsChangeInfo& info, ItemsChangeDelivery order) {
  CItemsChangeWindows* windows = m_changeWindows;
  if (!windows) return;
  bool browserFirst = order == ItemsChangeDelivery::kBrowserThenViewers ||
                      order == ItemsChangeDelivery::kBrowserThenViewersReversed ||
                      order == ItemsChangeDelivery::kBrowserOnly;
  if (browserFirst) SendTo(windows->BrowserWindow(), info);
  if (order == ItemsChangeDelivery::kBrowserOnly) return;
  int count = windows->ViewerCount();
  for (int n = 0; n < count; n++) {
    // With three viewers the reversed order gives 2, 1, 0, every other order 0, 1, 2.
    int viewer = order == ItemsChangeDelivery::kBrowserThenViewersReversed ? count - 1 - n : n;
    // Lists are compared by address, so a viewer showing an equal but separate list is passed
    // over.
    if (order == ItemsChangeDelivery::kListViewersOnly && windows->ViewerItems(viewer) != info.list) continue;
    SendTo(windows->ViewerWindow(viewer), info);
  }
  if (order == ItemsChangeDelivery::kViewersThenBrowser) SendTo(windows->BrowserWindow(), info);
}
