/*
 * Fills a Skin from the entries of a skin file. LoadSkinFile opens the file and passes its table
 * to LoadSkinFromTable, which installs the bitmap first, then reads the records and last makes the
 * edit brush from them. The bitmap goes through a temporary file because the decoder takes a path.
 * The record readers build their keys from the shared element names and must follow the spellings
 * of the compiler's writers.
 */
#include "app/skin/skin_loader.h"

#include <cstdio>

#include "app/skin/skin_database.h"
#include "app/skin/skin_elements.h"

namespace {

// Fills up to three names into a pattern. Unused ones default to empty and are ignored by
// snprintf. A key holds at most 255 characters.
std::string Key(const char* format, const char* a, const char* b = "", const char* c = "") {
  char key[256];
  std::snprintf(key, sizeof key, format, a, b, c);
  return key;
}

// Reads "<base>left/top/width/height" (or the upper-case form) into a rectangle.
RECT ReadRect(SkinTableReader& t, const std::string& base, bool upper) {
  const char* names[4] = {"left", "top", "width", "height"};
  const char* upperNames[4] = {"LEFT", "TOP", "WIDTH", "HEIGHT"};
  int v[4];
  for (int i = 0; i < 4; ++i) v[i] = ReadSkinInt(t, base + (upper ? upperNames[i] : names[i]), 0);
  // The file stores sizes while RECT holds edges: left 10 and width 30 give right 40, one past the
  // last column. If no entry exists, the fallback of 0 gives an empty rectangle.
  return RECT{v[0], v[1], v[0] + v[2], v[1] + v[3]};
}

// Sets `field` from an integer entry only when the key exists.
template <typename Int>
void ReadIfPresent(SkinTableReader& t, const std::string& key, Int& field) {
  // The field type is a template parameter so that LONG members of a RECT can be bound as well as
  // plain int fields.
  if (t.Has(key)) field = ReadSkinInt(t, key, 0);
}

// Pairs a key with a pointer to member, so that one loop in ReadValues can fill any field of this
// type.
struct IntValue {
  const char* key;
  int SkinValues::*field;
};
struct ColorValue {
  const char* key;
  COLORREF SkinValues::*field;
};

constexpr IntValue kIntValues[] = {
    {"SKIN_TITLE_X", &SkinValues::titleX},
    {"SKIN_STATUS_X", &SkinValues::statusX},
    {"SPLITTER_BAR", &SkinValues::splitterBar},
    {"SPLITTER_BAR_EDGE", &SkinValues::splitterBarEdge},
    {"VIEWER_ZOOM_EDIT_ALIGN", &SkinValues::viewerZoomEditAlign},
};

// The keys must equal those in the compiler's attribute tables; a new colour needs a row there and
// a row here.
constexpr ColorValue kColorValues[] = {
    {"SKIN_COLOR_TITLE_TEXT", &SkinValues::titleText},
    {"SKIN_COLOR_TITLE_TEXT_2", &SkinValues::titleText2},
    {"SKIN_COLOR_STATUS_TEXT", &SkinValues::statusText},
    {"SKIN_FOLDER_COLOR_BK", &SkinValues::folderBk},
    {"SKIN_FOLDER_COLOR_TEXT", &SkinValues::folderText},
    {"SKIN_FOLDER_PREVIEW_COLOR_BK", &SkinValues::folderPreviewBk},
    {"SKIN_TRAY_COLOR_BK", &SkinValues::trayBk},
    {"SKIN_ITEMS_COLOR_TEXT", &SkinValues::itemsText},
    {"SKIN_ITEMS_COLOR_TEXT2", &SkinValues::itemsText2},
    {"SKIN_ITEMS_COLOR_BK", &SkinValues::itemsBk},
    {"SKIN_PROPERTIES_COLOR_TITLE", &SkinValues::propertiesTitle},
    {"SKIN_PROPERTIES_COLOR_TEXT", &SkinValues::propertiesText},
    {"SKIN_PROPERTIES_COLOR_HORZ_LINE", &SkinValues::propertiesHorzLine},
    {"SKIN_PROPERTIES_COLOR_BK", &SkinValues::propertiesBk},
    {"SKIN_ADDRESSBAR_COLOR_TEXT", &SkinValues::addressBarText},
    {"SKIN_ADDRESSBAR_COLOR_BK", &SkinValues::addressBarBk},
    {"SKIN_DROPDOWN_COLOR_TEXT", &SkinValues::dropDownText},
    {"SKIN_DROPDOWN_COLOR_BK", &SkinValues::dropDownBk},
    {"SKIN_DROPDOWN_COLOR_HORZ_LINE", &SkinValues::dropDownHorzLine},
    {"SKIN_DROPDOWN_COLOR_FOCUSED_TEXT", &SkinValues::dropDownFocusedText},
    {"SKIN_DROPDOWN_COLOR_FOCUSED_BK", &SkinValues::dropDownFocusedBk},
    {"SKIN_STATUSBAR_COLOR_TEXT", &SkinValues::statusBarText},
    {"MENU_COLOR_TEXT", &SkinValues::menuText},
    {"MENU_COLOR_BK", &SkinValues::menuBk},
    {"MENU_COLOR_BK_HIGHLIGHTED", &SkinValues::menuBkHighlighted},
    {"MENU_COLOR_BK_SELECTED", &SkinValues::menuBkSelected},
    {"SPLITTER_BAR_COLOR", &SkinValues::splitterBarColor},
    {"SPLITTER_BAR_EDGE_COLOR", &SkinValues::splitterBarEdgeColor},
    {"MP_TIMER_TEXT_COLOR", &SkinValues::mpTimerText},
    {"MPF_TIMER_TEXT_COLOR", &SkinValues::mpfTimerText},
};

void ReadValues(SkinTableReader& t, SkinValues& v) {
  // These fields are assigned even when the key is missing, so a value from the previous skin does
  // not linger but falls back to 0.
  for (const IntValue& e : kIntValues) v.*e.field = ReadSkinInt(t, e.key, 0);
  for (const ColorValue& e : kColorValues) v.*e.field = ReadSkinColor(t, e.key, 0);
  // This rectangle is stored under X and Y instead of LEFT and TOP, so ReadRect cannot fetch it.
  // An x of 5 and a width of 40 give the edges 5 and 45.
  const int x = ReadSkinInt(t, "VIEWER_ZOOM_EDIT_X", 0);
  const int y = ReadSkinInt(t, "VIEWER_ZOOM_EDIT_Y", 0);
  v.viewerZoomEdit = RECT{x, y, x + ReadSkinInt(t, "VIEWER_ZOOM_EDIT_WIDTH", 0),
                          y + ReadSkinInt(t, "VIEWER_ZOOM_EDIT_HEIGHT", 0)};
}

void ReadImage(SkinTableReader& t, const char* name, CSkinImageInfo& r) {
  // The two alignments keep what the record already holds when the skin does not give them; the
  // position and rectangle below are overwritten in any case.
  ReadIfPresent(t, Key("SKIN_%s_ALIGN", name), r.align);
  ReadIfPresent(t, Key("SKIN_%s_VALIGN", name), r.valign);
  r.x = ReadSkinInt(t, Key("SKIN_%s_X", name), 0);
  r.y = ReadSkinInt(t, Key("SKIN_%s_Y", name), 0);
  r.rect = ReadRect(t, Key("SKIN_%s_", name), true);
}

void ReadButton(SkinTableReader& t, const char* name, CSkinButtonInfo& r) {
  const COLORREF text = ReadSkinColor(t, Key("SKIN_%s_TEXT_COLOR", name), 0);
  // Every text colour first gets the common one; the loop below then sets the colour of each drawn
  // state.
  for (HslColor& c : r.textColors) c.SetRgb(text);
  ReadIfPresent(t, Key("SKIN_%s_ALIGN", name), r.align);
  ReadIfPresent(t, Key("SKIN_%s_X", name), r.x);
  ReadIfPresent(t, Key("SKIN_%s_VALIGN", name), r.valign);
  ReadIfPresent(t, Key("SKIN_%s_Y", name), r.y);
  const int width = ReadSkinInt(t, Key("SKIN_%s_WIDTH", name), 0);
  const int height = ReadSkinInt(t, Key("SKIN_%s_HEIGHT", name), 0);
  for (int d = 0; d < kSkinButtonStates; ++d) {
    char state[8];
    std::snprintf(state, sizeof state, "%d", d);
    // The common colour is the fallback, so a skin needs to name only the states that differ from
    // it.
    r.textColors[d].SetRgb(ReadSkinColor(t, Key("SKIN_%s_TEXT_COLOR_%s", name, state), text));
    const int left = ReadSkinInt(t, Key("SKIN_%s_LEFT_%s", name, state), 0);
    const int top = ReadSkinInt(t, Key("SKIN_%s_TOP_%s", name, state), 0);
    // All states share one size and differ in their corner: with left 20 and width 16 the state
    // covers 20 to 36.
    r.stateRects[d] = RECT{left, top, left + width, top + height};
  }
}

void ReadAnimation(SkinTableReader& t, const char* name, CSkinAnimationInfo& r) {
  ReadIfPresent(t, Key("SKIN_%s_FRAME", name), r.frameCount);
  ReadIfPresent(t, Key("SKIN_%s_TIMEOUT", name), r.timeout);
  // The old size must be taken before left and top change below, since it is the difference of the
  // old edges.
  const int width = r.rect.right - r.rect.left;
  const int height = r.rect.bottom - r.rect.top;
  ReadIfPresent(t, Key("SKIN_%s_LEFT", name), r.rect.left);
  ReadIfPresent(t, Key("SKIN_%s_TOP", name), r.rect.top);
  // Right and bottom follow the stored size only when the skin gives it.
  const std::string widthKey = Key("SKIN_%s_WIDTH", name);
  const std::string heightKey = Key("SKIN_%s_HEIGHT", name);
  // One given dimension is enough to recompute both edges. If the record is 32 wide and 16 high
  // and the skin gives LEFT 100 and WIDTH 20 but no HEIGHT, right becomes 120 and bottom becomes
  // top + 16.
  if (t.Has(widthKey) || t.Has(heightKey)) {
    r.rect.right = r.rect.left + (t.Has(widthKey) ? ReadSkinInt(t, widthKey, 0) : width);
    r.rect.bottom = r.rect.top + (t.Has(heightKey) ? ReadSkinInt(t, heightKey, 0) : height);
  }
}

void ReadBackground(SkinTableReader& t, const char* name, CSkinBkgndPos& r) {
  const std::string colorKey = Key("SKIN_%s_color", name);
  r.fillColor = ReadSkinColor(t, colorKey, 0);
  // A fill colour of 0 is also plain black, so whether the skin gives a fill is kept separately.
  r.hasFill = HasSkinColor(t, colorKey);
  r.textColor = ReadSkinColor(t, Key("SKIN_%s_TEXT_COLOR", name), 0);
  r.mode = ReadSkinInt(t, Key("SKIN_%s_mode", name), 0);
  // kParts must list the members in the order of kSkinBkgndParts, because the same index picks
  // both the key and the rectangle.
  for (int p = 0; p < 9; ++p) r.*CSkinBkgndPos::kParts[p] = ReadRect(t, Key("SKIN_%s_%s_", name, kSkinBkgndParts[p]), false);
}

void ReadSlider(SkinTableReader& t, const char* name, CSkinSliderInfo& r) {
  r.align = ReadSkinInt(t, Key("SKIN_%s_align", name), 0);
  // The compiler stores the slider's x and y as "left" and "top" in lower case, so the ordinary
  // rectangle reader fits.
  r.position = ReadRect(t, Key("SKIN_%s_", name), false);
  for (int p = 0; p < 5; ++p) r.pieces[p] = ReadRect(t, Key("SKIN_%s_%s_", name, kSkinSliderPieces[p]), false);
}

void ReadTabButton(SkinTableReader& t, const char* name, CSkinTabButtonInfo& r) {
  r.textColor.SetRgb(ReadSkinColor(t, Key("SKIN_%s_COLOR", name), 0));
  for (int s = 0; s < 3; ++s) {
    for (int q = 0; q < 3; ++q) {
      // The first index is the state and the second the part: parts[2][1] is the middle piece of
      // the hover state, read from keys containing "_hover_middle_".
      r.parts[s][q] = ReadRect(t, Key("SKIN_%s_%s_%s_", name, kSkinTabStates[s], kSkinTabParts[q]), false);
    }
  }
}

// Decodes the embedded bitmap, premultiplies it and hands it to the shared
// skin image. False only when an embedded bitmap exists and cannot be decoded
// or installed.
bool LoadSkinImage(SkinTableReader& t, SkinImage& skinImage, const SkinImageSource& source) {
  const std::string file = ReadSkinText(t, "SKIN_FILE");
  std::wstring path;
  // When no file is extracted, the shared image stays as it is and the load goes on with the
  // records.
  if (!ExtractSkinFile(t, "file://" + file, &path)) return true;
  CImage* image = source.open ? source.open(path) : nullptr;
  bool ok = false;
  if (image) {
    // Premultiplying must come before Install, which expects colours already multiplied by alpha.
    image->PremultiplyAlpha();
    // Install takes over the caller's reference whether it succeeds or fails, so the image must
    // not be released again here.
    ok = skinImage.Install(image, source.release);
  }
  // The temporary file is needed only for decoding and is removed on success and failure alike.
  DeleteFileW(path.c_str());
  return ok;
}

}  // namespace

Skin::~Skin() {
  // The skin owns the brush; it is null until a first load has succeeded.
  if (editBrush) DeleteObject(editBrush);
}

void ReadSkinRecords(SkinTableReader& t, SkinRecords& r) {
  ReadValues(t, r.values);
  for (int i = 0; i < kSkinImageCount; ++i) {
    if (kSkinImageElements[i]) ReadImage(t, kSkinImageElements[i], r.images[i]);
  }
  for (int i = 0; i < kSkinButtonCount; ++i) {
    if (kSkinButtonElements[i]) ReadButton(t, kSkinButtonElements[i], r.buttons[i]);
  }
  ReadAnimation(t, kSkinAnimationElements[0], r.animation);
  for (int i = 0; i < kSkinBkgndCount; ++i) {
    if (kSkinBkgndElements[i]) ReadBackground(t, kSkinBkgndElements[i], r.backgrounds[i]);
  }
  // The sliders, like the single animation and tab button, are read without a null test, so their
  // name tables must have a name at every index.
  for (int i = 0; i < kSkinSliderCount; ++i) ReadSlider(t, kSkinSliderElements[i], r.sliders[i]);
  ReadTabButton(t, kSkinTabButtonElements[0], r.tabButton);
}

bool LoadSkinFromTable(SkinTableReader& table, Skin& skin, const SkinImageSource& source) {
  // The image comes first because it is the step that can fail the load; the records and the brush
  // are then still those of the previous skin.
  if (!LoadSkinImage(table, skin.image, source)) return false;
  ReadSkinRecords(table, skin.records);
  if (skin.editBrush) DeleteObject(skin.editBrush);
  // The brush depends on the records just read, so it is made last. The old one is deleted first,
  // as the handle is about to be overwritten.
  skin.editBrush = CreateSolidBrush(skin.records.backgrounds[kSkinBkgndEdit].fillColor);
  return true;
}

bool LoadSkinFile(const std::wstring& path, Skin& skin, const SkinImageSource& source) {
  std::unique_ptr<SkinDatabaseReader> table = OpenSkinDatabase(path);
  // A null table ends the expression before it is dereferenced. The skin file is closed again when
  // this function returns.
  return table && LoadSkinFromTable(*table, skin, source);
}

// Writes the entry to a new file in the temporary folder and returns its path. On success the file
// belongs to the caller, who deletes it as LoadSkinImage does.
bool ExtractSkinFile(SkinTableReader& table, const std::string& key, std::wstring* path) {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  // GetTempPathW returns 0 on failure and the required size when the buffer is too small, so both
  // cases are refused here.
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring folder(temp, n);
  // The trailing backslash is dropped because the loop adds its own.
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  // The last path component of the key names the file.
  std::string name = key;
  const size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  wchar_t wideName[MAX_PATH] = L"";
  MultiByteToWideChar(CP_THREAD_ACP, 0, name.c_str(), -1, wideName, MAX_PATH);
  std::string bytes;
  const bool present = table.Get(key, &bytes);
  // The first free name; the file is created only when it does not exist, so
  // a file that appears in between is never written into.
  HANDLE file = INVALID_HANDLE_VALUE;
  // The counter goes in front of the name: 0skin.bmp is tried first, then 1skin.bmp, up to 99999.
  for (int counter = 0; counter < 100000; ++counter) {
    *path = folder + L"\\" + std::to_wstring(counter) + wideName;
    if (GetFileAttributesW(path->c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    // A missing entry fails only here, once a free name is in `path`, and no file is created.
    if (!present) return false;
    file = CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    // Only a name taken since the check above moves on to the next number; success or another
    // error ends the search.
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A partial write counts as failure, so the caller does not decode a truncated bitmap.
  const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  return ok;
}
