// The document's styles, entry text in its two forms, and copying and
// concatenating documents.
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <set>

#include "seams/seams.h"
#include "subtitle_document.h"
#include "tag_conversion.h"

namespace {

// A free name for a style that gives its name up: the trailing number of
// the name counted on ("Default" gives "Default2", "Title5" "Title6").
std::wstring FreeStyleName(const CSTSStyleMap& styles, const std::wstring& name) {
  // Walks back over the trailing digits, so "Title5" splits into "Title" and 5.
  size_t digits = name.size();
  while (digits > 0 && iswdigit(name[digits - 1])) digits--;
  std::wstring stem = name.substr(0, digits);
  long long counter = 1;
  if (digits < name.size()) {
    wchar_t* end = nullptr;
    counter = wcstoll(name.c_str() + digits, &end, 10);
    // A number out of range restarts the count: "Title0" gives "Title2", as the loop adds one
    // before its first try.
    if (counter <= 0 || counter > INT32_MAX) counter = 1;
  }
  for (;;) {
    counter++;
    std::wstring candidate = stem + std::to_wstring(counter);
    if (!styles.Find(candidate)) return candidate;
  }
}

}  // namespace

// The newest definition gets the name; a differing older one moves to a free name and the entries
// using it follow, so they keep their look. A second "Default" turns the first into "Default2".
// The passed style may be deleted here, so callers must not use the pointer afterwards.
void CSimpleTextSubtitle::RegisterStyle(const std::wstring& rawName, STSStyle* style) {
  std::wstring name = rawName.empty() ? L"Default" : rawName;
  STSStyle* stored = styles.Find(name);
  if (!stored) {
    styles.SetAt(name, style);
    return;
  }
  if (*stored == *style) {
    delete style;
    return;
  }
  std::wstring renamed = FreeStyleName(styles, name);
  styles.SetAt(renamed, stored);
  for (STSEntry& e : entries_) {
    if (e.style == name) e.style = renamed;
  }
  // Replaces only the pointer under the name; the old style lives on under its new name, stored
  // above.
  styles.SetAt(name, style);
}

// Unless appending, source must not be this document's own map, which Free would empty before the
// copying.
void CSimpleTextSubtitle::MergeStyles(const CSTSStyleMap& source, bool append) {
  if (!append) styles.Free();
  POSITION pos = source.GetStartPosition();
  while (pos) {
    const auto* pair = source.GetNext(pos);
    // Each map deletes its styles, so sharing one object between two would delete it twice.
    RegisterStyle(pair->m_key, new STSStyle(*pair->m_value));
  }
}

STSStyle* CSimpleTextSubtitle::EnsureDefaultStyle(int charset) {
  if (STSStyle* existing = styles.Find(L"Default")) {
    defaultStyleGenerated = false;
    return existing;
  }
  STSStyle* style = new STSStyle;
  style->charSet = charset;
  RegisterStyle(L"Default", style);
  defaultStyleGenerated = true;
  // Looked up again because RegisterStyle owns the pointer by now.
  return styles.Find(L"Default");
}

// Asks once per unknown name; Cancel silences further questions, but the replacing goes on.
// "Default" itself is not checked for, so call EnsureDefaultStyle first.
void CSimpleTextSubtitle::ReplaceUnknownStyles() {
  std::set<std::wstring> reported;
  bool warn = true;
  for (STSEntry& e : entries_) {
    if (styles.Find(e.style)) continue;
    if (reported.insert(e.style).second && warn) {
      wchar_t text[1024];
      _snwprintf(text, 1023,
                 L"Unknown style found: \"%ls\", changed to \"Default\"!\n\nPress Cancel to ignore further "
                 L"warnings.",
                 e.style.substr(0, 900).c_str());
      // _snwprintf writes no terminator when the text fills its limit.
      text[1023] = 0;
      if (qm::seams::ShowMessageBox(nullptr, text, L"Warning", MB_OKCANCEL | MB_ICONWARNING) != IDOK) warn = false;
    }
    e.style = L"Default";
  }
}

// Null when "Default" is absent too; the map keeps ownership of the result.
STSStyle* CSimpleTextSubtitle::StyleOfEntry(int32_t i) const {
  CheckEntry(i);
  if (STSStyle* s = styles.Find(entries_[size_t(i)].style)) return s;
  return styles.Find(L"Default");
}

bool CSimpleTextSubtitle::CopyStyleOfEntry(int32_t i, STSStyle& out) {
  CheckEntry(i);
  STSStyle* style = styles.Find(entries_[size_t(i)].style);
  if (!style) style = styles.Find(L"Default");
  // This lookup can add a style to the document, which is why the method is not const.
  if (!style) style = EnsureDefaultStyle(DEFAULT_CHARSET);
  if (!style) return false;
  out = *style;
  // The value 2 defers to the "Default" style's own setting.
  if (out.relativeTo == 2) {
    if (STSStyle* def = styles.Find(L"Default")) out.relativeTo = def->relativeTo;
  }
  return true;
}

int CSimpleTextSubtitle::CharsetOfEntry(int32_t i) {
  STSStyle style;
  CopyStyleOfEntry(i, style);
  return style.charSet;
}

std::wstring CSimpleTextSubtitle::EntryTextWide(int32_t i, bool keepOverrides) {
  CheckEntry(i);
  int charset = CharsetOfEntry(i);
  const STSEntry& e = entries_[size_t(i)];
  std::wstring text = e.isUnicode ? e.text : CharsetBytesSsaToUnicode(e.text, charset);
  return keepOverrides ? text : SsaToPlainText(text, true, charset);
}

std::wstring CSimpleTextSubtitle::EntryTextMultibyte(int32_t i, bool keepOverrides) {
  CheckEntry(i);
  int charset = CharsetOfEntry(i);
  const STSEntry& e = entries_[size_t(i)];
  std::wstring text = e.isUnicode ? UnicodeSsaToCharsetBytes(e.text, charset) : e.text;
  return keepOverrides ? text : SsaToPlainText(text, false, charset);
}

std::string CSimpleTextSubtitle::EntryTextBytes(int32_t i, bool keepOverrides) {
  return NarrowUnits(EntryTextMultibyte(i, keepOverrides));
}

// isUnicode describes the given text; the entry keeps its own form and the text is converted to it
// using the charset of the entry's style.
void CSimpleTextSubtitle::SetEntryText(int32_t i, const std::wstring& source, bool isUnicode) {
  CheckEntry(i);
  std::wstring text;
  for (wchar_t c : source) {
    if (c == L'\n') {
      text += L"\\N";
    } else {
      text += c;
    }
  }
  int charset = CharsetOfEntry(i);
  STSEntry& e = entries_[size_t(i)];
  if (e.isUnicode && !isUnicode) {
    text = CharsetBytesSsaToUnicode(text, charset);
  } else if (!e.isUnicode && isUnicode) {
    text = UnicodeSsaToCharsetBytes(text, charset);
  }
  e.text = text;
}

void CSimpleTextSubtitle::SetEntryText(int32_t i, const std::string& bytes) {
  SetEntryText(i, WidenBytes(bytes), false);
}

void CSimpleTextSubtitle::ConvertEntryText(int32_t i, bool toUnicode) {
  CheckEntry(i);
  // Converting text already in the wanted form would garble it.
  if (entries_[size_t(i)].isUnicode == toUnicode) return;
  int charset = CharsetOfEntry(i);
  STSEntry& e = entries_[size_t(i)];
  e.text = toUnicode ? CharsetBytesSsaToUnicode(e.text, charset) : UnicodeSsaToCharsetBytes(e.text, charset);
  e.isUnicode = toUnicode;
}

void CSimpleTextSubtitle::Copy(const CSimpleTextSubtitle& source) {
  // Copying onto itself would lose everything in Empty.
  if (&source == this) return;
  Empty();
  name = source.name;
  timingMode = source.timingMode;
  scriptWidth = source.scriptWidth;
  scriptHeight = source.scriptHeight;
  wrapStyle = source.wrapStyle;
  collisionOrder = source.collisionOrder;
  scaledBorderAndShadow = source.scaledBorderAndShadow;
  sourceEncoding = source.sourceEncoding;
  defaultStyleGenerated = source.defaultStyleGenerated;
  MergeStyles(source.styles, false);
  // While the source's segments sit in its map, its array is empty, so they are moved over first.
  source.SegmentsToArray();
  segments_ = source.segments_;
  entries_ = source.entries_;
  listsInReadOrder_ = source.listsInReadOrder_;
}

// A negative offset means the end of the last entry in the array. Times are added without
// conversion, so both documents must share a timing mode.
void CSimpleTextSubtitle::Concatenate(const CSimpleTextSubtitle& source, int32_t timeOffset) {
  if (&source == this) return;
  if (timeOffset < 0) timeOffset = entries_.empty() ? 0 : entries_.back().end;
  for (size_t i = 0; i < entries_.size(); i++) {
    // Drops everything from the first entry that starts after the offset, which presumes ascending
    // starts: with 0, 10, 20 and offset 15 the third goes.
    if (entries_[i].start > timeOffset) {
      entries_.resize(i);
      break;
    }
  }
  // Must precede the appending: a name clash renames the style in entries already present, and
  // those from the source must keep the name.
  MergeStyles(source.styles, true);
  for (const STSEntry& from : source.entries_) {
    STSEntry e = from;
    e.start += timeOffset;
    e.end += timeOffset;
    // The size grows with each append: after two entries, read orders 0, 1, 2 become 2, 4, 6,
    // still ascending.
    e.readOrder += int32_t(entries_.size());
    entries_.push_back(std::move(e));
  }
  RebuildSegments();
}
