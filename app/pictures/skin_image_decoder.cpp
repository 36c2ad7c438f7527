#include "app/pictures/skin_image_decoder.h"

#include "app/application.h"

CImage* OpenSkinSheet(const std::wstring& path) {
  CImage* image = theApp.OpenImage(path.c_str(), -1, -1, 0.0, false, false, false);
  if (!image) return nullptr;
  // The thread's exit code tells a whole decode (0) from a failed or cut one,
  // which may still have left some rows. Without a thread the picture was
  // decoded on this one and OpenImage fails when that did.
  DWORD decoded = 0;
  if (image->decodeThread) {
    decoded = 1;
    if (WaitForSingleObject(image->decodeThread, INFINITE) == WAIT_OBJECT_0) {
      GetExitCodeThread(image->decodeThread, &decoded);
    }
  }
  if (decoded != 0 || image->IsEmpty()) {
    theApp.ReleaseImage(image);
    return nullptr;
  }
  return image;
}

void ReleaseSkinSheet(CImage* image) { theApp.ReleaseImage(image); }
