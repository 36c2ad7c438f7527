// The text table: "language.xml" holds every language side by side,
//   <Language><english display= MENU_SHORTCUT_SEP= MENU_EXT_SEP= NEW_LINE_SEP=>
//     <ID_KEY>text</ID_KEY> ...
// A lookup tries the current language, then "english", then gives the key
// itself; an empty key element counts as missing. Names are compared byte
// for byte in the thread's ANSI code page; texts are UTF-8 in the file.
// The document is loaded once before any window exists and read without a
// lock from any thread; the texts are looked up in its index (LanguageTexts),
// made with it.
#include <tinyxml.h>

#include "app/application.h"
#include "app/resources/language_texts.h"
#include "ui/skin/skin_wnd.h"

namespace {

// Position of sep in text; an empty separator is found at 0.
size_t FindSeparator(const std::wstring& text, const std::wstring& sep) {
  return sep.empty() ? 0 : text.find(sep);
}

std::wstring WithoutAmpersands(std::wstring text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c != L'&') out += c;
  }
  return out;
}

}  // namespace

bool CApplication::FindLanguageFile(wchar_t* path) {
  lstrcpynW(m_szLanguage, L"english", 200);
  std::wstring beside = GetExecutableFolder() + L"language.xml";
  lstrcpynW(path, beside.c_str(), MAX_PATH);
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;

  wchar_t language[200];
  CRegKey user = OpenProductKey(HKEY_CURRENT_USER, KEY_READ, false);
  bool haveLanguage = user && ReadRegText(user, L"Language", language, 200);
  CRegKey machine = OpenProductKey(HKEY_LOCAL_MACHINE, KEY_READ, false);
  if (!haveLanguage && machine) haveLanguage = ReadRegText(machine, L"Language", language, 200);
  if (haveLanguage) lstrcpynW(m_szLanguage, language, 200);

  if (machine) {
    ReadRegText(machine, L"LanguageFile", path, MAX_PATH);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
      wchar_t install[MAX_PATH];
      if (GetInstallPath(install, MAX_PATH)) {
        std::wstring p = install;
        if (!p.empty() && p.back() != L'\\') p += L'\\';
        p += L"language.xml";
        lstrcpynW(path, p.c_str(), MAX_PATH);
      } else {
        lstrcpynW(path, install, MAX_PATH);
      }
    }
  }
  return true;
}

bool CApplication::ParseLanguageFile(const wchar_t* path) {
  auto document = std::make_unique<TiXmlDocument>();
  if (!document->LoadFile(WideToAnsi(path).c_str(), TIXML_DEFAULT_ENCODING)) return false;
  m_languageTexts.Build(*document);
  m_language = std::move(document);
  return true;
}

bool CApplication::LoadLanguage() {
  wchar_t path[MAX_PATH] = {};
  if (FindLanguageFile(path) && ParseLanguageFile(path)) return true;
  wchar_t text[MAX_PATH + 64];
  _snwprintf(text, MAX_PATH + 64, L"Cannot load language file: %s\n", path);
  text[MAX_PATH + 63] = L'\0';
  ShowError(text, GetActiveWindow());
  return false;
}

void CApplication::UnloadLanguage() {
  if (m_language) m_language->Clear();
  m_languageTexts.Clear();
}

std::wstring CApplication::GetTextInLanguage(const wchar_t* key, const wchar_t* language) {
  const std::wstring* text = m_languageTexts.Find(ElementName(language).view(), ElementName(key).view());
  if (text && !text->empty()) return *text;
  if (wcscmp(language, L"english") != 0) return GetTextInLanguage(key, L"english");
  return key;
}

std::wstring CApplication::GetLocalizedText(const wchar_t* key) { return GetTextInLanguage(key, m_szLanguage); }

std::wstring CApplication::GetLocalizedMenuText(const wchar_t* key) {
  std::wstring text = GetLocalizedText(key);
  if (text.empty()) return key;
  std::wstring sep = GetCurrentLanguageAttribute(L"MENU_SHORTCUT_SEP");
  if (!sep.empty()) {
    size_t at = text.find(sep);
    if (at != std::wstring::npos) text[at] = L'\t';
  }
  return text;
}

std::wstring CApplication::GetLocalizedLabel(const wchar_t* key) {
  std::wstring text = GetLocalizedText(key);
  if (text.empty()) return key;
  text = WithoutAmpersands(text);
  size_t shortcut = FindSeparator(text, GetCurrentLanguageAttribute(L"MENU_SHORTCUT_SEP"));
  size_t ext = FindSeparator(text, GetCurrentLanguageAttribute(L"MENU_EXT_SEP"));
  if (shortcut != std::wstring::npos && ext != std::wstring::npos) text.resize(std::max(shortcut, ext));
  return text;
}

std::wstring CApplication::GetLocalizedFirstLine(const wchar_t* key) {
  std::wstring text = GetLocalizedText(key);
  if (text.empty()) return key;
  text = WithoutAmpersands(text);
  size_t at = FindSeparator(text, GetCurrentLanguageAttribute(L"NEW_LINE_SEP"));
  if (at != std::wstring::npos) text.resize(at);
  return text;
}

std::wstring CApplication::GetLanguageAttribute(const wchar_t* language, const wchar_t* attribute) {
  const TiXmlElement* root = m_language ? m_language->FirstChildElement("Language") : nullptr;
  const TiXmlElement* lang = root ? root->FirstChildElement(WideToAnsi(language).c_str()) : nullptr;
  const char* value = lang ? lang->Attribute(WideToAnsi(attribute).c_str()) : nullptr;
  return value ? Utf8ToWideString(value) : std::wstring();
}

std::wstring CApplication::GetCurrentLanguageAttribute(const wchar_t* attribute) {
  return GetLanguageAttribute(m_szLanguage, attribute);
}

bool CApplication::GetLanguageNames(CWideStringList& names) {
  const TiXmlElement* root = m_language ? m_language->FirstChildElement("Language") : nullptr;
  if (!root) return false;
  for (const TiXmlNode* child = root->FirstChild(); child; child = child->NextSibling()) {
    if (child->ToElement()) names.Add(Utf8ToWideString(child->Value()).c_str());
  }
  return true;
}

bool CApplication::SetLanguage(const wchar_t* language) {
  lstrcpynW(m_szLanguage, language, 200);
  if (CRegKey key = OpenProductKey(HKEY_CURRENT_USER, KEY_WRITE, true); key) key.SetStringValue(L"Language", m_szLanguage);
  // The browser and the viewers rename their menus and titles.
  SendToMainFrame(OptionsChangedMessage(), kOptionsLanguage, 0);
  SendToViewers(OptionsChangedMessage(), kOptionsLanguage, 0);
  return true;
}
