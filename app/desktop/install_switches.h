// "/Install" and "/Uninstall": what the product's installer and uninstaller
// ask of the program. Both report nothing; the switch ends the process with
// code 0 whatever happened.
#pragma once

// The still-image launch entry's application name.
constexpr wchar_t kStillImageAppName[] = L"Quillmarten Photo & Video Software";

// "/Install": the still-image launch entry (command line: `programName`
// quoted, then " /Acquire"), "InstallPath" under the product key of
// HKEY_LOCAL_MACHINE, and on Vista and later the registered-application
// capabilities with one file-type class per extension.
void InstallProgram(const wchar_t* programName);
// "/Uninstall" after the running instance was asked to quit: the program's
// file associations, its four shortcuts and the still-image launch entry go.
// The values "/Install" wrote under HKEY_LOCAL_MACHINE and the classes stay.
void UninstallProgram();
