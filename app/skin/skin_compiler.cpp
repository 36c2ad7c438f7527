/*
 * Turns a parsed skin.xml into key and value entries for a SkinTableWriter. BuildSkinDatabase
 * loads the XML, creates the output and passes both to CompileSkinSource, which walks the fixed
 * attribute tables first, then the element name tables with one writer function for each record
 * type, and last the files to embed. Attributes all pass through Write, which looks one up,
 * encodes it by its Kind and stores it under its key. The loader spells out the same key patterns
 * separately, so a key changed here, even in letter case, must change there too.
 */
#include "app/skin/skin_compiler.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include <tinyxml.h>

#include "app/skin/skin_database.h"
#include "app/skin/skin_elements.h"

namespace {

// Selects how Encode turns an attribute's text into the stored value. The image pair and the plain
// pair accept the same words but give different codes, so a record's writer must use the pair that
// its record expects.
enum class Kind { Colour, Number, Text, ImageHAlign, ImageVAlign, HAlign, VAlign };

// An attribute and the key it is written under.
struct Attribute {
  const char* attribute;
  const char* key;
  Kind kind;
};

// Attributes of the "SKIN" element itself. The keys cannot be derived from the attribute names
// ("x_title" becomes "SKIN_TITLE_X"), so each pair is spelled out.
constexpr Attribute kSkinAttributes[] = {
    {"file", "SKIN_FILE", Kind::Text},
    {"x_title", "SKIN_TITLE_X", Kind::Number},
    {"color_title_text", "SKIN_COLOR_TITLE_TEXT", Kind::Colour},
    {"color_title_text_2", "SKIN_COLOR_TITLE_TEXT_2", Kind::Colour},
    {"color_status_text", "SKIN_COLOR_STATUS_TEXT", Kind::Colour},
    {"x_status", "SKIN_STATUS_X", Kind::Number},
    {"color_folder_bk", "SKIN_FOLDER_COLOR_BK", Kind::Colour},
    {"color_folder_text", "SKIN_FOLDER_COLOR_TEXT", Kind::Colour},
    {"color_folder_preview_bk", "SKIN_FOLDER_PREVIEW_COLOR_BK", Kind::Colour},
    {"color_items_text", "SKIN_ITEMS_COLOR_TEXT", Kind::Colour},
    {"color_items_text2", "SKIN_ITEMS_COLOR_TEXT2", Kind::Colour},
    {"color_items_bk", "SKIN_ITEMS_COLOR_BK", Kind::Colour},
    {"color_tray_bk", "SKIN_TRAY_COLOR_BK", Kind::Colour},
    {"color_properties_title", "SKIN_PROPERTIES_COLOR_TITLE", Kind::Colour},
    {"color_properties_text", "SKIN_PROPERTIES_COLOR_TEXT", Kind::Colour},
    {"color_properties_bk", "SKIN_PROPERTIES_COLOR_BK", Kind::Colour},
    {"color_properties_horz_line", "SKIN_PROPERTIES_COLOR_HORZ_LINE", Kind::Colour},
    {"color_addressbar_text", "SKIN_ADDRESSBAR_COLOR_TEXT", Kind::Colour},
    {"color_addressbar_bk", "SKIN_ADDRESSBAR_COLOR_BK", Kind::Colour},
    {"color_dropdown_text", "SKIN_DROPDOWN_COLOR_TEXT", Kind::Colour},
    {"color_dropdown_bk", "SKIN_DROPDOWN_COLOR_BK", Kind::Colour},
    {"color_dropdown_horz_line", "SKIN_DROPDOWN_COLOR_HORZ_LINE", Kind::Colour},
    {"color_dropdown_focused_text", "SKIN_DROPDOWN_COLOR_FOCUSED_TEXT", Kind::Colour},
    {"color_dropdown_focused_bk", "SKIN_DROPDOWN_COLOR_FOCUSED_BK", Kind::Colour},
    {"color_statusbar_text", "SKIN_STATUSBAR_COLOR_TEXT", Kind::Colour},
};

// Child elements of "SKIN" with fixed names, in the order they are written.
struct FixedElement {
  const char* element;
  Attribute attribute;
};

// An element with several attributes has one row for each of them. Every row looks its element up
// again, so rows do not depend on their neighbours.
constexpr FixedElement kFixedElements[] = {
    {"MENU", {"color_text", "MENU_COLOR_TEXT", Kind::Colour}},
    {"MENU", {"color_bk", "MENU_COLOR_BK", Kind::Colour}},
    {"MENU", {"color_bk_highlighted", "MENU_COLOR_BK_HIGHLIGHTED", Kind::Colour}},
    {"MENU", {"color_bk_selected", "MENU_COLOR_BK_SELECTED", Kind::Colour}},
    {"SPLITTER", {"bar", "SPLITTER_BAR", Kind::Number}},
    {"SPLITTER", {"color", "SPLITTER_BAR_COLOR", Kind::Colour}},
    {"SPLITTER", {"edge", "SPLITTER_BAR_EDGE", Kind::Number}},
    {"SPLITTER", {"edge_color", "SPLITTER_BAR_EDGE_COLOR", Kind::Colour}},
    {"VIEWER_ZOOM_EDIT", {"align", "VIEWER_ZOOM_EDIT_ALIGN", Kind::HAlign}},
    {"VIEWER_ZOOM_EDIT", {"x", "VIEWER_ZOOM_EDIT_X", Kind::Number}},
    {"VIEWER_ZOOM_EDIT", {"y", "VIEWER_ZOOM_EDIT_Y", Kind::Number}},
    {"VIEWER_ZOOM_EDIT", {"width", "VIEWER_ZOOM_EDIT_WIDTH", Kind::Number}},
    {"VIEWER_ZOOM_EDIT", {"height", "VIEWER_ZOOM_EDIT_HEIGHT", Kind::Number}},
    {"MP_TIMER", {"x", "MP_TIMER_X", Kind::Number}},
    {"MP_TIMER", {"y", "MP_TIMER_Y", Kind::Number}},
    {"MP_TIMER", {"width", "MP_TIMER_WIDTH", Kind::Number}},
    {"MP_TIMER", {"height", "MP_TIMER_HEIGHT", Kind::Number}},
    {"MP_TIMER", {"text_color", "MP_TIMER_TEXT_COLOR", Kind::Colour}},
    {"MPF_TIMER", {"text_color", "MPF_TIMER_TEXT_COLOR", Kind::Colour}},
};

// Alignment words and their codes; the image records count from 0, the
// buttons, sliders and the zoom edit box from 1.
struct Code {
  const char* word;
  int value;
};
// Across and down use separate codes within one range: 0 to 2 and 3 to 5 for images, 1 to 3 and 4
// to 6 in the second pair. The word "right" is therefore stored as 2 for an image and as 3 for a
// button.
constexpr Code kImageHAlign[] = {{"left", 0}, {"center", 1}, {"right", 2}};
constexpr Code kImageVAlign[] = {{"top", 3}, {"middle", 4}, {"bottom", 5}};
constexpr Code kHAlign[] = {{"left", 1}, {"center", 2}, {"right", 3}};
constexpr Code kVAlign[] = {{"top", 4}, {"middle", 5}, {"bottom", 6}};

// The comparison is exact, so "Left" does not match "left". The caller stores the empty result as
// well, which means that the key exists and the loader's Has test succeeds for it.
template <size_t N>
std::string EncodeCode(const Code (&codes)[N], const char* word) {
  for (const Code& c : codes) {
    if (std::strcmp(c.word, word) == 0) return EncodeSkinInt(c.value);
  }
  return std::string();  // an unknown word: an empty entry, read as 0
}

// Colours and texts are stored just as the source spells them; a colour is interpreted only when
// the skin is loaded. Numbers are parsed here and stored in the form that EncodeSkinInt gives.
std::string Encode(Kind kind, const char* text) {
  switch (kind) {
    case Kind::Colour:
    case Kind::Text: return text;
    case Kind::Number: return EncodeSkinInt(ParseSkinNumber(text));
    case Kind::ImageHAlign: return EncodeCode(kImageHAlign, text);
    case Kind::ImageVAlign: return EncodeCode(kImageVAlign, text);
    case Kind::HAlign: return EncodeCode(kHAlign, text);
    case Kind::VAlign: return EncodeCode(kVAlign, text);
  }
  // Reached only by a value outside the enumeration, since every enumerator returns above.
  return std::string();
}

// Builds a key from a pattern with one or two %s. A pattern with one leaves `b` unused, which
// snprintf permits. The result holds at most 255 characters; anything longer is cut.
std::string Format(const char* format, const char* a, const char* b = "") {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Writes `key` from `attribute` of `element` when the attribute is present.
void Write(SkinTableWriter& out, const TiXmlElement* element, const std::string& attribute,
           const std::string& key, Kind kind) {
  // TinyXML returns null for a missing attribute, and then no entry is written. This lets the
  // loader tell "not given" from 0, because its ReadIfPresent leaves a field alone when the key is
  // missing. An attribute that is present but empty still produces an entry.
  const char* value = element->Attribute(attribute.c_str());
  if (value) out.Put(key, Encode(kind, value));
}

// Writes the four rectangle attributes "<prefix>left/top/width/height".
void WriteRect(SkinTableWriter& out, const TiXmlElement* e, const char* name, const char* part) {
  for (const char* edge : {"left", "top", "width", "height"}) {
    // For the element "EDIT" and the part "tl" the first attribute is "tl_left" and its key
    // "SKIN_EDIT_tl_left". The edge stays in lower case, which is the form ReadRect asks for when
    // its `upper` flag is false.
    const std::string attribute = std::string(part) + "_" + edge;
    Write(out, e, attribute, Format("SKIN_%s_%s", name, attribute.c_str()), Kind::Number);
  }
}

// Image keys are upper case throughout: the attribute "left" goes under a key ending in "_LEFT",
// which ReadImage fetches with ReadRect's `upper` flag set.
void WriteImage(SkinTableWriter& out, const TiXmlElement* e, const char* name) {
  Write(out, e, "align", Format("SKIN_%s_ALIGN", name), Kind::ImageHAlign);
  Write(out, e, "valign", Format("SKIN_%s_VALIGN", name), Kind::ImageVAlign);
  for (const char* a : {"x", "y", "left", "top", "width", "height"}) {
    std::string upper = a;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Write(out, e, a, Format("SKIN_%s_%s", name, upper.c_str()), Kind::Number);
  }
}

// One size serves all states of a button, so width and height are written once, while the text
// colour and the source corner can differ by state.
void WriteButton(SkinTableWriter& out, const TiXmlElement* e, const char* name) {
  Write(out, e, "text_color", Format("SKIN_%s_TEXT_COLOR", name), Kind::Colour);
  Write(out, e, "align", Format("SKIN_%s_ALIGN", name), Kind::HAlign);
  Write(out, e, "valign", Format("SKIN_%s_VALIGN", name), Kind::VAlign);
  for (const char* a : {"x", "y", "width", "height"}) {
    std::string upper = a;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Write(out, e, a, Format("SKIN_%s_%s", name, upper.c_str()), Kind::Number);
  }
  // The state number is the suffix, from 0 to 4: "left_2" is stored under a key ending in
  // "_LEFT_2". A state without its own text colour writes nothing, and ReadButton then falls back
  // to the button's common colour.
  for (int d = 0; d < kSkinButtonStates; ++d) {
    const std::string n = std::to_string(d);
    Write(out, e, "text_color_" + n, Format("SKIN_%s_TEXT_COLOR_%s", name, n.c_str()), Kind::Colour);
    Write(out, e, "left_" + n, Format("SKIN_%s_LEFT_%s", name, n.c_str()), Kind::Number);
    Write(out, e, "top_" + n, Format("SKIN_%s_TOP_%s", name, n.c_str()), Kind::Number);
  }
}

// Leaving an attribute out has a meaning here: ReadAnimation works from the record's current
// values where a key is missing.
void WriteAnimation(SkinTableWriter& out, const TiXmlElement* e, const char* name) {
  for (const char* a : {"frame", "timeout", "left", "top", "width", "height"}) {
    std::string upper = a;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Write(out, e, a, Format("SKIN_%s_%s", name, upper.c_str()), Kind::Number);
  }
}

// The mixed letter case is part of the format: "_color" and "_mode" are lower case but
// "_TEXT_COLOR" is upper case, and ReadBackground asks for exactly these spellings.
void WriteBackground(SkinTableWriter& out, const TiXmlElement* e, const char* name) {
  Write(out, e, "color", Format("SKIN_%s_color", name), Kind::Colour);
  Write(out, e, "text_color", Format("SKIN_%s_TEXT_COLOR", name), Kind::Colour);
  Write(out, e, "mode", Format("SKIN_%s_mode", name), Kind::Number);
  // Nine parts with four numbers each make up to 36 entries for one background.
  for (const char* part : kSkinBkgndParts) WriteRect(out, e, name, part);
}

// The position is renamed on the way: x and y are stored as left and top, so that ReadSlider can
// fetch the whole position with one ReadRect call. An x of 10 and a width of 50 come back as the
// edges 10 and 60.
void WriteSlider(SkinTableWriter& out, const TiXmlElement* e, const char* name) {
  Write(out, e, "align", Format("SKIN_%s_align", name), Kind::HAlign);
  Write(out, e, "x", Format("SKIN_%s_left", name), Kind::Number);
  Write(out, e, "y", Format("SKIN_%s_top", name), Kind::Number);
  Write(out, e, "width", Format("SKIN_%s_width", name), Kind::Number);
  Write(out, e, "height", Format("SKIN_%s_height", name), Kind::Number);
  for (const char* piece : kSkinSliderPieces) WriteRect(out, e, name, piece);
}

void WriteTabButton(SkinTableWriter& out, const TiXmlElement* e, const char* name) {
  Write(out, e, "color_text", Format("SKIN_%s_COLOR", name), Kind::Colour);
  for (const char* state : kSkinTabStates) {
    // The state "hover" and the part "middle" form the prefix "hover_middle", to which WriteRect
    // adds the edge, as in "hover_middle_left". The temporary string lives until the call returns,
    // so its c_str() stays valid inside WriteRect.
    for (const char* part : kSkinTabParts) WriteRect(out, e, name, (std::string(state) + "_" + part).c_str());
  }
}

using ElementWriter = void (*)(SkinTableWriter&, const TiXmlElement*, const char*);

template <size_t N>
void WriteTable(SkinTableWriter& out, const TiXmlElement* skin, const char* const (&names)[N], ElementWriter write) {
  for (const char* name : names) {
    // Unused record indices hold nullptr and have no element to look up.
    if (!name) continue;
    // Only the first child of a given name is used. A name listed at two indices writes the same
    // keys twice with the same values.
    if (const TiXmlElement* e = skin->FirstChildElement(name)) write(out, e, name);
  }
}

std::wstring Widen(const std::string& text) {
  // With a length of -1 the count includes the terminator, so "a.bmp" gives n = 6 and a string of
  // 5 characters. The second call puts its terminator over the string's own. A failed conversion
  // gives n = 0 and an empty result.
  int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, wide.data(), n);
  return wide;
}

// Counterpart of Widen in the same code page, with the same handling of the terminator. TinyXML
// takes a narrow path, which is why LoadSkinSource needs it.
std::string Narrow(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // The limit of 0x40000000 bytes (1 GiB) keeps the size within a DWORD, so one ReadFile call can
  // cover the file and the casts below lose nothing.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x40000000;
  if (ok) {
    bytes->resize(size_t(size.QuadPart));
    DWORD read = 0;
    // An empty file succeeds without a read. Otherwise a short read counts as failure, so a partly
    // read file is not embedded.
    ok = bytes->empty() || (ReadFile(file, bytes->data(), DWORD(bytes->size()), &read, nullptr) && read == bytes->size());
  }
  CloseHandle(file);
  return ok;
}

void WriteEmbeddedFiles(SkinTableWriter& out, const TiXmlElement* files, const std::wstring& folder) {
  for (const TiXmlNode* node = files->FirstChild(); node; node = node->NextSibling()) {
    const std::string name = node->ValueStr();
    std::string bytes;
    if (ReadWholeFile(folder + L"\\" + Widen(name), &bytes)) out.Put("file://" + name, bytes);
  }
}

}  // namespace

// The "SKIN" and "FILE" sections are independent, and either may be missing. Without the expected
// root element nothing is written.
void CompileSkinSource(const TiXmlDocument& source, const std::wstring& folder, SkinTableWriter& out) {
  const TiXmlElement* root = source.FirstChildElement("QUILLMARTEN");
  if (!root) return;
  if (const TiXmlElement* skin = root->FirstChildElement("SKIN")) {
    for (const Attribute& a : kSkinAttributes) Write(out, skin, a.attribute, a.key, a.kind);
    for (const FixedElement& f : kFixedElements) {
      if (const TiXmlElement* e = skin->FirstChildElement(f.element)) {
        Write(out, e, f.attribute.attribute, f.attribute.key, f.attribute.kind);
      }
    }
    // Each name table is paired with the writer for its record type. ReadSkinRecords pairs the
    // same tables with the matching readers, so a change to one pairing needs the other.
    WriteTable(out, skin, kSkinImageElements, WriteImage);
    WriteTable(out, skin, kSkinButtonElements, WriteButton);
    WriteTable(out, skin, kSkinAnimationElements, WriteAnimation);
    WriteTable(out, skin, kSkinBkgndElements, WriteBackground);
    WriteTable(out, skin, kSkinSliderElements, WriteSlider);
    WriteTable(out, skin, kSkinTabButtonElements, WriteTabButton);
  }
  if (const TiXmlElement* files = root->FirstChildElement("FILE")) WriteEmbeddedFiles(out, files, folder);
}

bool LoadSkinSource(const std::wstring& folder, TiXmlDocument* source) {
  return source->LoadFile(Narrow(folder + L"\\skin.xml").c_str());
}

bool BuildSkinDatabase(const wchar_t* folder, const wchar_t* outputPath) {
  const std::wstring source = folder ? folder : L"";
  const std::wstring output = outputPath && *outputPath ? outputPath : source + L"\\skin.dat";
  TiXmlDocument document;
  // Parsing comes before creating the output because creation overwrites: a malformed skin.xml
  // must not cost an existing skin file.
  if (!LoadSkinSource(source, &document)) return false;
  std::unique_ptr<SkinDatabaseWriter> out = CreateSkinDatabase(output);
  if (!out) return false;
  CompileSkinSource(document, source, *out);
  // Returning destroys the writer, which closes the database.
  return true;
}
