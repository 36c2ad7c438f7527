// The print templates file: fixed page layouts, one paper size each.
//
//   <template>                                   root: the first node named "template"
//     <anyname unit="inch" width="11" height="8.5">   one template per child element
//       <anyname unit="inch" x="0.5" y="1" width="4" height="6" mode="CroppedRotated"/>
//     </anyname>                                  one slot per grandchild element
//   </template>
//
// Units "inch", "cm", "mm" (anything else: inch); numbers read as C doubles
// (a missing or unreadable number is 0); modes "CroppedRotated",
// "CenterRotated", "Cropped", "StretchFit", "Stretch", anything else Custom.
// Names and keywords are case-sensitive. Only templates within 720 twips
// (strictly) of the page's width and of its height are kept.
#pragma once

#include "ui/print/print_slots.h"

class TiXmlDocument;

// The loaded templates, in file order. Owns each template.
class CPrintTemplates {
 public:
  CPrintTemplates() = default;
  ~CPrintTemplates() { Free(); }
  CPrintTemplates(const CPrintTemplates&) = delete;
  CPrintTemplates& operator=(const CPrintTemplates&) = delete;

  int GetSize() const { return list_.GetSize(); }
  const CPrintTemplate& operator[](int i) const { return *list_[i]; }
  void Free();

  // Replaces the list with the templates of the file that match the page.
  // A missing or unreadable file, or one whose root is not "template",
  // leaves the list empty.
  void LoadFile(const wchar_t* path, int32_t pageWidth, int32_t pageHeight);
  void LoadDocument(const TiXmlDocument& document, int32_t pageWidth, int32_t pageHeight);

 private:
  ATL::CSimpleArray<CPrintTemplate*> list_;
};

// The draw mode of a template file's keyword.
DrawMode DrawModeFromKeyword(const char* keyword);

// The path of the templates file: "PrintTemplatePath" of the user's settings
// key when it is set, else "PrintTemplates.xml" in the installation folder.
void GetPrintTemplatesPath(wchar_t* path, int pathChars);
