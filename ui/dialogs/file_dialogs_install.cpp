#include "ui/dialogs/file_dialogs_install.h"

#include "app/pictures/picture_saving.h"
#include "ui/dialogs/save_options_dialogs.h"

bool RunSaveOptionsDialog(ImageFormat format, HWND owner) {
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

void InstallFileDialogs() { SetSaveOptionsDialog(RunSaveOptionsDialog); }
