// The new user's fourth run (newuser_driver.exe tags FOLDER_NAME SHOTS
// FOLDER): tags made and filled by hand, with a quick hand's mouse.
#pragma once

#include <string>

// Drives the program shown on FOLDER (its tree names it FOLDER_NAME); 0 when
// every step was seen to happen.
int DriveTagsByHand(const std::wstring& folderName, const std::wstring& folder);
