/*
 * Carries out the external editor, language and skin menu commands by turning a command id into an
 * index from the start of its range. An editor command goes through EditorIndexOfCommand first and
 * then LaunchEditorOn; SelectLanguage and SelectSkin do both steps themselves.
 */
#include "ui/viewer/frame_editors.h"

#include "app/application.h"
#include "app/desktop/external_editors.h"
#include "app/skin/skin_list.h"
#include "seams/seams.h"
#include "ui/dialogs/editors_dialogs.h"
#include "ui/skin/wide_string_list.h"

namespace frame_editors {

int EditorIndexOfCommand(UINT id) {
  // Ctrl+E shares index 0 with 61440, so both open the first editor.
  if (id == kEditWithFirst) return 0;
  if (id >= kEditorBase && id <= kEditorBase + 10) return int(id - kEditorBase);
  return -1;
}

void ConfigureEditors() { RunEditorsDialog(GetActiveWindow()); }

void LaunchEditorOn(int index, const std::vector<std::wstring>& paths, bool pause) {
  if (paths.empty() || index < 0) return;
  CExternalEditorList editors;
  theApp.LoadEditors(editors);
  if (editors.empty()) {
    // Added editors count from the next command on.
    ConfigureEditors();
    theApp.FreeEditors(editors);
    return;
  }
  if (size_t(index) < editors.size()) {
    std::wstring program = editors[size_t(index)]->Path();
    for (size_t i = 0; i < paths.size(); i++) {
      if (!theApp.LaunchEditor(program.c_str(), paths[i].c_str())) break;
      // Waits only between launches: three paths give two pauses, one second in all.
      if (pause && i + 1 < paths.size()) qm::seams::SleepMs(kPauseBetweenLaunchesMs);
    }
  }
  theApp.FreeEditors(editors);
}

bool SelectLanguage(UINT id) {
  if (id < kLanguageBase || id > kLanguageBase + 20) return false;
  CWideStringList names;
  theApp.GetLanguageNames(names);
  int index = int(id - kLanguageBase);
  if (index < names.GetCount()) theApp.SetLanguage(names[index]);
  return true;
}

bool SelectSkin(UINT id) {
  if (id < kSkinBase || id > kSkinBase + 20) return false;
  SkinList skins;
  wchar_t listPath[MAX_PATH] = {};
  // Without a list path the list stays empty, so no skin is set, yet the id still counts as
  // handled.
  if (CApplication::GetSkinListPath(listPath)) ReadSkinList(listPath, &skins);
  size_t index = id - kSkinBase;
  if (index < skins.ids.size()) theApp.SetSkin(skins.ids[index].c_str());
  return true;
}

}  // namespace frame_editors
