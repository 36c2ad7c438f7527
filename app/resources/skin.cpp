// Choosing and loading the skin: the skin list "Skin.xml" beside the
// executable names the skins; the current one is the user's "Skin" value
// when it names a listed skin, else the first. The skin library reads the
// file into the application's skin records and shared skin image.
#include "app/application.h"
#include "app/core/system_services.h"
#include "app/pictures/skin_image_decoder.h"
#include "app/skin/skin_list.h"
#include "ui/skin/skin_wnd.h"

namespace {

bool ReadProgramSkinList(SkinList* list) {
  wchar_t path[MAX_PATH];
  CApplication::GetSkinListPath(path);
  return ReadSkinList(path, list);
}

}  // namespace

// The list beside the executable wins; an installed program without one there
// reads the installation folder's. The skin files themselves are always taken
// from the executable's folder (GetSkinFilePath).
bool CApplication::GetSkinListPath(wchar_t* path) {
  std::wstring local = GetExecutableFolder() + L"Skin.xml";
  if (GetFileAttributesW(local.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (OpenProductKey(HKEY_LOCAL_MACHINE, KEY_READ, false)) {
      wchar_t install[MAX_PATH];
      if (GetInstallPath(install, MAX_PATH)) {
        std::wstring p = install;
        if (!p.empty() && p.back() != L'\\') p += L'\\';
        lstrcpynW(path, (p + L"Skin.xml").c_str(), MAX_PATH);
        return true;
      }
    }
  }
  lstrcpynW(path, local.c_str(), MAX_PATH);
  return true;
}

bool CApplication::SelectSkin() {
  if (CRegKey key = OpenProductKey(HKEY_CURRENT_USER, KEY_READ, false); key) {
    wchar_t name[200];
    if (ReadRegText(key, L"Skin", name, 200)) lstrcpynW(m_szSkin, name, 200);
  }
  SkinList list;
  if (ReadProgramSkinList(&list)) lstrcpynW(m_szSkin, ChooseSkin(m_szSkin, list).c_str(), 200);
  return true;
}

bool CApplication::GetSkinFilePath(wchar_t* path) {
  SkinList list;
  if (!ReadProgramSkinList(&list)) return false;
  std::wstring file;
  std::wstring folder = GetExecutableFolder();
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  if (!SkinFilePath(folder, m_szSkin, list, &file)) return false;
  lstrcpynW(path, file.c_str(), MAX_PATH);
  return true;
}

bool CApplication::LoadSkin() {
  wchar_t path[MAX_PATH];
  if (!GetSkinFilePath(path)) return false;
  return LoadSkinFile(path, m_skin, ProgramSkinImageSource());
}

bool CApplication::SetSkin(const wchar_t* skin) {
  lstrcpynW(m_szSkin, skin, 200);
  if (!LoadSkin()) return false;
  if (CRegKey key = OpenProductKey(HKEY_CURRENT_USER, KEY_WRITE, true); key) key.SetStringValue(L"Skin", m_szSkin);
  // The browser and the viewers redraw in the new skin.
  SendToMainFrame(OptionsChangedMessage(), kOptionsSkin, 0);
  SendToViewers(OptionsChangedMessage(), kOptionsSkin, 0);
  return true;
}
