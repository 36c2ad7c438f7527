/*
 * Keeps a counted reference to one picture and fits the borrowed list window into the client area.
 */
#include "ui/print/print_view_standin.h"

#include "app/application.h"

CPrintViewStandIn::~CPrintViewStandIn() { SetImage(nullptr); }

void CPrintViewStandIn::SetImage(CImage* image) {
  // Added before the old one is released, so setting the same picture again cannot drop its last
  // reference.
  if (image) theApp.AddImageRef(image);
  if (image_) theApp.ReleaseImage(image_);
  image_ = image;
}

void CPrintViewStandIn::RecalcLayout() {
  if (!m_hWnd || !printList || ::GetParent(printList) != m_hWnd) return;
  RECT client;
  GetClientRect(&client);
  int top = client.bottom - client.top > kSettingsHeight ? kSettingsHeight : 0;
  ::SetWindowPos(printList, nullptr, 0, top, client.right, client.bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
}
