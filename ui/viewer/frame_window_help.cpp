/*
 * Routes Window and Help command ids to the application core, a dialog or a web page.
 * RunWindowCommand deals with three ids itself and passes the rest to OpenHelpPage, so its false
 * means that neither knows the id. ArrangeViewers is not reached from there and has to be called
 * for its own ids.
 */
#include "ui/viewer/frame_window_help.h"

#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"
#include "ui/dialogs/viewer_window_dialogs.h"

namespace frame_window {

void ArrangeViewers(UINT id) {
  if (theApp.GetViewerCount() < 2) return;
  if (id != kArrangeCustom) {
    theApp.ArrangeViewers(int(id), 0);
    return;
  }
  CArrangeViewersDialog dialog;
  if (dialog.DoModal(GetActiveWindow()) != IDOK) return;
  int command = 0, count = 0;
  // The dialog's choice may yield no command; the viewers then stay where they are.
  if (ArrangeViewersCommand(dialog, &command, &count)) theApp.ArrangeViewers(command, count);
}

bool OpenHelpPage(UINT id) {
  const wchar_t* path = nullptr;
  switch (id) {
    case kHelpFile:
      path = L"/help";
      break;
    case kHelpSupport:
      path = L"/contact";
      break;
    // The path stays null, so no page is named to GetWebsiteAddress.
    case kVisitWebsite:
      break;
    default:
      return false;
  }
  wchar_t address[512] = {};
  theApp.OpenWebPage(theApp.GetWebsiteAddress(address, 512, path));
  return true;
}

bool RunWindowCommand(UINT id) {
  switch (id) {
    case kAbout:
      ShowAboutBox(GetActiveWindow());
      return true;
    case kCloseAllViewers:
      theApp.CloseAllViewers();
      return true;
    case kBringViewersToFront:
      theApp.BringViewersToTop();
      return true;
    default:
      return OpenHelpPage(id);
  }
}

}  // namespace frame_window
