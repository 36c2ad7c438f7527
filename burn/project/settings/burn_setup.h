// The burning settings records as the burn projects keep them: the module's
// paths filled once per process, the project reset and the disc label of a
// new project. The records themselves are the engine's globals
// (g_globalSettings, g_eraseSettings, g_burnImageSettings,
// g_burnAdvancedSettings, g_projectSettings); every run starts from their
// defaults and nothing stores them.
#pragma once

#include <windows.h>

#include <string>

namespace burnproject {

// Longest disc label (the label field holds 128 characters with its end).
constexpr size_t kMaxLabelLength = 127;

// Fills the global settings' paths once: the tools folder ("cdrtools\"
// beside the executable) and the temporary folder (the system's, with its
// trailing backslash). Later calls do nothing.
void InitGlobalSettings();
// The project settings back to a new project's values: file system 0,
// level 0, format 0, Joliet with long names, version numbers kept, no deep
// folders, every text and the boot images empty.
void ResetProjectSettings();
// The label of a project started at `now` (local time): "yyMMdd_HHmm".
std::wstring MakeProjectLabel(const SYSTEMTIME& now);
// Sets the disc label, cut to kMaxLabelLength characters.
void SetDiscLabel(const std::wstring& label);

}  // namespace burnproject
