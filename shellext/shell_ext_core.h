// The shell extension's rules that need neither COM nor windows: which names
// are pictures, the built-in menu texts, the "ContextMenu" switches, the
// program's path and the command line the handler gives it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// True when the name's last extension (from its last dot) is one of the
// picture extensions, in any letter case.
bool HasPictureExtension(const wchar_t* name);

// The built-in text of a menu key; a key not in the table comes back as is.
std::wstring LookupMenuText(const std::wstring& key);

// HKEY_CURRENT_USER\ContextMenu: each switch is on when its value is missing
// or not a REG_DWORD. The key is created when it is missing.
struct ContextMenuSwitches {
  bool displayBrowse = true;
  bool imageItemsInSubfolder = true;
  bool displayView = true;
  bool displayPrint = true;
  bool displayEmail = true;
};
ContextMenuSwitches ReadContextMenuSwitches();

// The picture commands in menu order; an offset counts only enabled ones.
enum class PictureCommand { kView, kPrint, kEmail };
std::vector<PictureCommand> EnabledPictureCommands(const ContextMenuSwitches& switches);

// "InstallPath" of the program's key under HKEY_LOCAL_MACHINE; false when it
// cannot be read. ProgramPath appends "Quillmarten.exe".
bool ReadInstallPath(std::wstring* folder);
std::wstring ProgramPath(const std::wstring& folder);

// Whether a dropped name may be handed to the program: a full path (drive or
// UNC) that fits the shell's path limit and holds no quote, so that no name
// can read as a switch or break out of its quotes.
bool IsPassablePath(const wchar_t* name);

// The command line after the program's name: " /Print", " /Email" or nothing,
// then each picture path preceded by a blank (quoted when it has a blank).
// For a folder, a blank and the one folder.
std::wstring PictureCommandLine(PictureCommand command, const std::vector<std::wstring>& paths);
std::wstring FolderCommandLine(const std::wstring& folder);
