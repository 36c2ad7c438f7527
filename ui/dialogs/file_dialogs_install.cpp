/*
 * Connects dialog functions to the application's hooks, so that the callers reach them through
 * registered functions. Registering opens no dialog; each one is built when its hook is called.
 */
#include "ui/dialogs/file_dialogs_install.h"

#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"
#include "app/files/file_operations.h"
#include "app/pictures/picture_saving.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/browse_folder_dialog.h"
#include "ui/dialogs/editing_dialogs_install.h"
#include "ui/dialogs/email_pictures_dialog.h"
#include "ui/dialogs/replace_image_dialog.h"
#include "ui/dialogs/save_options_dialogs.h"
#include "ui/dialogs/slide_show_dialog.h"
#include "ui/dialogs/small_dialogs.h"
#include "ui/items/explorertree/explorer_tree.h"

bool RunSaveOptionsDialog(ImageFormat format, HWND owner) {
  // Each dialog lives on the stack for its modal run, and only the yes or no leaves here.
  // Comparing with IDOK makes a cancel and a dialog that failed to open both count as false.
  if (format == kFormatPng) {
    CPngOptionsDialog dialog;
    return dialog.DoModal(owner) == IDOK;
  }
  if (format == kFormatJpeg) {
    CJpegOptionsDialog dialog;
    return dialog.DoModal(owner) == IDOK;
  }
  return false;
}

void InstallFileDialogs() {
  SetSaveOptionsDialog(RunSaveOptionsDialog);
  SetBrowseFolderDialog(RunFolderPicker);
  SetExplorerTreeCollectionDialog(AskCollectionPath);
  theApp.SetZipPasswordPrompt(AskArchivePassword);
  SetEmailPicturesDialog(AskEmailPictureOptions);
  InstallEditingDialogs();
  SetAboutBox(RunAboutBox);
  SetReplaceDialog(RunReplaceImageDialog);
  SetSlideShowDialogRunner(RunSlideShowSettings);
}
