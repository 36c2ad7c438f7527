/*
 * Reads page layouts from an XML file and keeps those made for the current paper size. LoadFile
 * parses the file and hands the tree to LoadDocument, which turns each matching page element into
 * a slot list and each of its children into a slot. Lengths become twips before they are compared
 * or stored. Each load empties the list first, so references to earlier templates end there.
 */
#include "ui/print/print_templates.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

#include "app/core/system_services.h"
#include "app/resources/settings.h"

namespace {

// Half an inch: how far a template's paper may be from the page.
constexpr int64_t kPaperTolerance = 720;

int UnitOf(const TiXmlElement* element) {
  const char* unit = element->Attribute("unit");
  if (!unit) return kUnitInch;
  if (strcmp(unit, "cm") == 0) return kUnitCm;
  if (strcmp(unit, "mm") == 0) return kUnitMm;
  return kUnitInch;
}

// "8.5" in inches gives 8.5 * 1440 = 12240 twips.
int32_t Length(const TiXmlElement* element, const char* name, int unit) {
  const char* text = element->Attribute(name);
  return TwipsFromUnits(text ? strtod(text, nullptr) : 0.0, unit);
}

// The difference is taken in 64 bits because lengths can lie at the ends of the 32-bit range. A
// difference of 719 matches, 720 does not.
bool PaperMatches(int32_t pageLength, int32_t templateLength) {
  int64_t difference = int64_t(pageLength) - templateLength;
  return difference > -kPaperTolerance && difference < kPaperTolerance;
}

}  // namespace

// A missing attribute arrives as null and also gives Custom.
DrawMode DrawModeFromKeyword(const char* keyword) {
  static const struct {
    const char* keyword;
    DrawMode mode;
  } kModes[] = {{"CroppedRotated", CroppedRotated}, {"CenterRotated", CenterRotated}, {"Cropped", Cropped},
                {"StretchFit", StretchFit},         {"Stretch", Stretch}};
  if (keyword) {
    for (const auto& entry : kModes) {
      if (strcmp(keyword, entry.keyword) == 0) return entry.mode;
    }
  }
  return Custom;
}

void CPrintTemplates::Free() {
  // The array holds plain pointers, so the templates must be deleted before it is emptied.
  for (int i = 0; i < list_.GetSize(); i++) delete list_[i];
  list_.RemoveAll();
}

void CPrintTemplates::LoadFile(const wchar_t* path, int32_t pageWidth, int32_t pageHeight) {
  Free();
  FILE* file = _wfopen(path, L"rb");
  if (!file) return;
  TiXmlDocument document;
  bool loaded = document.LoadFile(file);
  fclose(file);
  if (loaded) LoadDocument(document, pageWidth, pageHeight);
}

void CPrintTemplates::LoadDocument(const TiXmlDocument& document, int32_t pageWidth, int32_t pageHeight) {
  Free();
  if (document.Error()) return;  // a damaged file counts as unreadable
  // Skips nodes such as the XML declaration or comments that come before the root.
  const TiXmlNode* root = document.FirstChild();
  while (root && strcmp(root->Value(), "template") != 0) root = root->NextSibling();
  if (!root) return;
  for (const TiXmlElement* page = root->FirstChildElement(); page; page = page->NextSiblingElement()) {
    int unit = UnitOf(page);
    // A page of 11906 by 16838 rejects a template of 8.5 by 11 inches: the widths differ by 334,
    // but the heights by 998.
    if (!PaperMatches(pageWidth, Length(page, "width", unit)) ||
        !PaperMatches(pageHeight, Length(page, "height", unit))) {
      continue;
    }
    auto* slots = new CPrintTemplate;
    // The list owns the template once Add succeeds; until then it must be deleted here.
    if (!list_.Add(slots)) {
      delete slots;
      return;
    }
    for (const TiXmlElement* cell = page->FirstChildElement(); cell; cell = cell->NextSiblingElement()) {
      // A cell does not inherit the page's unit; without its own it counts in inches.
      int cellUnit = UnitOf(cell);
      // Angle and crop stay zero, so a Custom slot from the file shows the whole picture unturned.
      CPrintTemplateSlot slot = {};
      slot.mode = DrawModeFromKeyword(cell->Attribute("mode"));
      slot.x = Length(cell, "x", cellUnit);
      slot.y = Length(cell, "y", cellUnit);
      slot.width = Length(cell, "width", cellUnit);
      slot.height = Length(cell, "height", cellUnit);
      if (!slots->Add(slot)) break;
    }
  }
}

void GetPrintTemplatesPath(wchar_t* path, int pathChars) {
  wchar_t folder[MAX_PATH] = L"";
  GetInstallPath(folder, MAX_PATH);
  // The default path is written first, so it remains if the registry gives nothing. The test of
  // folder[0] keeps the index valid for an empty folder.
  _snwprintf(path, pathChars, L"%s%sPrintTemplates.xml", folder,
             folder[0] && folder[wcslen(folder) - 1] != L'\\' ? L"\\" : L"");
  path[pathChars - 1] = 0;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  wchar_t stored[MAX_PATH + 1] = L"";
  DWORD bytes = MAX_PATH * sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, L"PrintTemplatePath", nullptr, &type, reinterpret_cast<BYTE*>(stored), &bytes) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // A registry string may lack its terminator: 8 bytes hold 4 characters, so the zero goes to
    // index 4. The extra array element leaves room for it at MAX_PATH.
    stored[bytes / sizeof(wchar_t) < MAX_PATH ? bytes / sizeof(wchar_t) : MAX_PATH] = 0;
    _snwprintf(path, pathChars, L"%s", stored);
    path[pathChars - 1] = 0;
  }
  RegCloseKey(key);
}
