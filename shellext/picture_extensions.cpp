// The extensions the context menu treats as pictures.
#include <shlwapi.h>

#include "shellext/shell_ext_core.h"

namespace {

// Each entry keeps its leading dot because PathFindExtensionW returns the extension with the dot
// included.
const wchar_t* const kPictureExtensions[] = {
    L".arw", L".bmp", L".cr2", L".crw", L".dcr", L".dng", L".emf", L".erf", L".gif", L".png",
    L".ico", L".jp2", L".jpx", L".j2k", L".jpg", L".jpeg", L".jpe", L".mef", L".kdc", L".orf",
    L".pcd", L".pcx", L".pef", L".psd", L".psp", L".raf", L".sr2", L".srf", L".tga", L".vda",
    L".icb", L".vst", L".raw", L".ras", L".tif", L".tiff", L".fax", L".wmf", L".wbm", L".wbmp",
};

}  // namespace

bool HasPictureExtension(const wchar_t* name) {
  if (!name) return false;
  const wchar_t* extension = PathFindExtensionW(name);
  // Without an extension PathFindExtensionW points at the name's terminating null, so an empty
  // string here means there is nothing to compare.
  if (!*extension) return false;
  for (const wchar_t* candidate : kPictureExtensions)
    if (lstrcmpiW(extension, candidate) == 0) return true;
  return false;
}
