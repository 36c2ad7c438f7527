// Drives as the host maps them. Under Wine a drive letter is a link to a host
// folder, and drive Z: is normally the host's whole file system: watching it
// from its root would report every change of the machine, and Wine's subtree
// watches miss changes inside folders that existed when the watch began. Code
// that would watch a whole drive asks here whether the drive is the host's
// root and then watches the folders in use instead.
#pragma once

#include <string>

namespace qm::host {

// True when the program runs under Wine.
bool RunningUnderWine();
// The host (Unix) path of a Windows path under Wine; empty on Windows or when
// the path has no host form.
std::string HostPathOf(const wchar_t* path);
// True when `root` (a drive root such as L"Z:\\") is the host's root folder.
// Always false on Windows.
bool IsHostRootDrive(const wchar_t* root);

}  // namespace qm::host
