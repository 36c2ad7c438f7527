// The external editors, languages and skins commands both frames share:
// the command ids map back to the entry of the list the menu was built from
// (read again for every command, so an id past the list does nothing).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace frame_editors {

constexpr UINT kConfigureEditors = 261;
constexpr UINT kEditWithFirst = 163;     // Ctrl+E: the first editor
constexpr UINT kEditorBase = 61440;      // .. 61450
constexpr UINT kLanguageBase = 61456;    // .. 61476
constexpr UINT kSkinBase = 61488;        // .. 61508
constexpr uint32_t kPauseBetweenLaunchesMs = 500;

// The editor a command opens: 0 for 163, the index for 61440 to 61450, -1
// for any other id.
int EditorIndexOfCommand(UINT id);
// The editors dialog over the active window; its answer is its own.
void ConfigureEditors();
// Opens each path in the editor of that index, in order; stops at a failed
// launch (the application core has said why). Without editors the editors
// dialog opens instead and nothing is launched. `pause`: the browser's half
// second between launches.
void LaunchEditorOn(int index, const std::vector<std::wstring>& paths, bool pause);
// 61456 + i: the i-th language of the language file; false for ids outside
// the range (an index past the list is handled and does nothing).
bool SelectLanguage(UINT id);
// 61488 + i: the i-th installed skin; likewise.
bool SelectSkin(UINT id);

}  // namespace frame_editors
