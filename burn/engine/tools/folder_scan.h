// Builds a FileSet from a folder on disk, as a project would hand it over:
// every file and folder below the source, with "/" separators on both sides.
#pragma once

#include <string>

#include "core/progress.h"
#include "image/file_set.h"

namespace wlfilesystem {

// Adds everything below `folder` under the internal path `prefix` ("" for the
// image root). Folder links are followed; a link back to a folder on its own
// way, and a folder that cannot be opened, are left out with a warning.
// False (logged) when `folder` itself cannot be listed.
bool AddFolderToFileSet(const std::wstring& folder, const std::wstring& prefix, FileSet* set, wlcore::Log* log);

}  // namespace wlfilesystem
