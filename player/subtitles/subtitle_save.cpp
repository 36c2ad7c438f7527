// Saving a document as SubRip, MicroDVD, SAMI, brace-time, SSA or ASS,
// with the companion ".style" file for the formats that hold no styles.
#include <windows.h>

#include <cmath>
#include <cwchar>

#include "subtitle_document.h"
#include "text_helpers.h"

namespace {

// Turns a subtitle document into a text file in one of several formats. SaveAs checks its
// arguments, settles the name, then writes an optional header, one block of text per entry and,
// for SAMI, a footer. The header and entry builders only return strings, so the file handling
// stays in SaveAs. SSA and ASS carry the document's styles in their header; for other types the
// Default style may go to a second file, written once the first is closed.
const wchar_t* const kExtensions[] = {L"srt", L"sub", L"smi", L"psb", L"ssa", L"ass",
                                      L"idx", L"usf", L"xss", L"txt", L"ssf", L"rt"};
// These values index kExtensions, so the two must keep the same order. kTypeCount is the length of
// that table and the bound SaveAs checks.
enum { kSubRip, kMicroDvd, kSami, kBraceTime, kSsa, kAss, kTypeCount = 12 };

using subtitle_text::FormatAscii;

std::wstring Replace(std::wstring text, const std::wstring& from, const std::wstring& to) {
  // Stepping past the inserted text keeps a replacement from being searched again. An empty `from`
  // would match at every position and never finish.
  for (size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// Splits milliseconds into clock parts: 3723456 gives 1 h, 2 min, 3 s and 456 ms. Hours are not
// wrapped at 24.
struct Clock {
  int32_t hours, minutes, seconds, milliseconds;
  explicit Clock(int32_t t)
      : hours(t / 3600000), minutes(t / 60000 % 60), seconds(t / 1000 % 60), milliseconds(t % 1000) {}
  // Truncates rather than rounds, so 456 ms gives 45 and the result stays within two digits.
  int32_t Hundredths() const { return milliseconds / 10; }
};

// The column order here must match the values AssStyleFields prints. The companion style file uses
// this head too.
const char kAssStyleHead[] =
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n";
const char kSsaStyleHead[] =
    "[V4 Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, "
    "Bold, Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\n";

int BorderStyleNumber(int32_t borderStyle) { return borderStyle == 0 ? 1 : borderStyle == 1 ? 3 : 0; }

// Converts keypad-style alignment to SSA numbering: 1 to 3 (bottom) stay, 4 to 6 (middle) become 9
// to 11, and 7 to 9 (top) become 5 to 7. So 5 gives 10 and 8 gives 6; anything else falls back to
// bottom centre.
int SsaAlignment(int32_t alignment) {
  if (alignment >= 1 && alignment <= 3) return alignment;
  if (alignment >= 4 && alignment <= 6) return alignment + 5;
  if (alignment >= 7 && alignment <= 9) return alignment - 2;
  return 2;
}

// The fields of an ASS style line after its name.
std::wstring AssStyleFields(const STSStyle& s) {
  uint32_t colours[4];
  // Alpha goes in the top byte above the 24-bit colour: alpha 0x80 with colour 0x0000FF prints as
  // &H800000ff. The mask keeps stray high bits out of the alpha.
  for (int i = 0; i < 4; i++) colours[i] = uint32_t(s.alpha[i]) << 24 | (s.colors[i] & 0xFFFFFF);
  // Starts with a comma because the caller has already written the style name. Sizes lose their
  // fractions, any weight above FW_NORMAL becomes the bold flag -1, and the single vertical margin
  // is the mean of top and bottom, so 10 and 20 give 15.
  return L"," + s.fontName +
         FormatAscii(",%d,&H%08x,&H%08x,&H%08x,&H%08x,%d,%d,%d,%d,%d,%d,%d,%.2f,%d,%d,%d,%d,%d,%d,%d,%d\n",
                int(s.fontSize), colours[0], colours[1], colours[2], colours[3], s.fontWeight > FW_NORMAL ? -1 : 0,
                s.italic ? -1 : 0, s.underline ? -1 : 0, s.strikeOut ? -1 : 0, int(s.fontScaleX), int(s.fontScaleY),
                int(s.fontSpacing), double(float(s.angleZ)), BorderStyleNumber(s.borderStyle), int(s.outlineWidthY),
                int(s.shadowDepthY), int(s.alignment), int(s.marginRect.left), int(s.marginRect.right),
                int((s.marginRect.top + s.marginRect.bottom) / 2), int(s.charSet));
}

// The SSA counterpart has no underline, strikeout, scale, spacing or angle columns. Per-colour
// alpha is dropped, and the AlphaLevel column is written as 0.
std::wstring SsaStyleFields(const STSStyle& s) {
  return L"," + s.fontName +
         FormatAscii(",%d,&H%06x,&H%06x,&H%06x,&H%06x,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", int(s.fontSize),
                s.colors[0] & 0xFFFFFF, s.colors[1] & 0xFFFFFF, s.colors[2] & 0xFFFFFF, s.colors[3] & 0xFFFFFF,
                s.fontWeight > FW_NORMAL ? -1 : 0, s.italic ? -1 : 0, BorderStyleNumber(s.borderStyle),
                int(s.outlineWidthY), int(s.shadowDepthY), SsaAlignment(s.alignment), int(s.marginRect.left),
                int(s.marginRect.right), int((s.marginRect.top + s.marginRect.bottom) / 2), 0, int(s.charSet));
}

std::wstring ScriptHeader(const CSimpleTextSubtitle& doc, bool ass) {
  std::wstring head = L"[Script Info]\n";
  head += ass ? L"; This is an Advanced Sub Station Alpha v4+ script.\n" : L"; This is a Sub Station Alpha v4 script.\n";
  head += L"; \n";
  head += ass ? L"ScriptType: v4.00+\n" : L"ScriptType: v4.00\n";
  head += doc.collisionOrder != 0 ? L"Collisions: Reverse\n" : L"Collisions: Normal\n";
  if (ass && doc.scaledBorderAndShadow) head += L"ScaledBorderAndShadow: Yes\n";
  head += FormatAscii("PlayResX: %d\nPlayResY: %d\nTimer: 100.0000\n\n", int(doc.scriptWidth), int(doc.scriptHeight));
  head += FormatAscii("%s", ass ? kAssStyleHead : kSsaStyleHead);
  POSITION pos = doc.styles.GetStartPosition();
  while (pos) {
    const auto* pair = doc.styles.GetNext(pos);
    head += L"Style: " + pair->m_key + (ass ? AssStyleFields(*pair->m_value) : SsaStyleFields(*pair->m_value));
  }
  // The Format line has to agree with the Dialogue fields EntryLine writes: SSA begins with
  // Marked, ASS with Layer.
  if (doc.GetEntryCount() > 0) {
    head += L"\n[Events]\n";
    head += ass ? L"Format: Layer, Start, End, Style, Actor, MarginL, MarginR, MarginV, Effect, Text\n"
                : L"Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  }
  return head;
}

// The class name UNKNOWNCC must match the one EntryLine puts in each paragraph, or the style rule
// would not apply. The body opened here is closed at the end of SaveAs.
const wchar_t kSamiHeader[] =
    L"<SAMI>\n<HEAD>\n<STYLE TYPE=\"text/css\">\n<!--\n"
    L"P {margin-left: 16pt; margin-right: 16pt; margin-bottom: 16pt; margin-top: 16pt;\n"
    L"   text-align: center; font-size: 18pt; font-family: arial; font-weight: bold; color: #f0f0f0;}\n"
    L".UNKNOWNCC {Name:Unknown; lang:en-US; SAMIType:CC;}\n-->\n</STYLE>\n</HEAD>\n\n<BODY>\n";

std::wstring ScriptClock(const Clock& c) {
  return FormatAscii("%d:%02d:%02d.%02d", int(c.hours), int(c.minutes), int(c.seconds), int(c.Hundredths()));
}

std::wstring EntryLine(int type, int32_t number, int32_t start, int32_t end, double fps, const STSEntry& e,
                       const std::wstring& rawText) {
  Clock s(start), t(end);
  switch (type) {
    case kSubRip:
      return FormatAscii("%d\n%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d\n", int(number), int(s.hours), int(s.minutes),
                    int(s.seconds), int(s.milliseconds), int(t.hours), int(t.minutes), int(t.seconds),
                    int(t.milliseconds)) +
             rawText + L"\n\n";
    case kMicroDvd:
      // Times become frame numbers, cut to whole frames: 2500 ms at 25 fps is 62.5 and prints as
      // 62. Line feeds become bars because an entry takes one line.
      return FormatAscii("{%d}{%d}", int(std::trunc(start * fps / 1000.0)), int(std::trunc(end * fps / 1000.0))) +
             Replace(rawText, L"\n", L"|") + L"\n";
    case kSami:
      // SAMI has no end time, so a second sync point holding only a hard space clears the text at
      // the end.
      return FormatAscii("<SYNC Start=%d><P Class=UNKNOWNCC>\n", int(start)) + Replace(rawText, L"\n", L"<br>") +
             FormatAscii("\n<SYNC Start=%d><P Class=UNKNOWNCC>&nbsp;\n", int(end));
    case kBraceTime:
      return FormatAscii("{%d:%02d:%02d}{%d:%02d:%02d}", int(s.hours), int(s.minutes), int(s.seconds), int(t.hours),
                    int(t.minutes), int(t.seconds)) +
             Replace(rawText, L"\n", L"|") + L"\n";
    case kSsa:
    case kAss: {
      std::wstring fields = type == kSsa ? L"Dialogue: Marked=0," : FormatAscii("Dialogue: %d,", int(e.layer));
      fields += ScriptClock(s) + L"," + ScriptClock(t) + L"," + e.style + L"," + e.actor;
      fields += FormatAscii(",%04d,%04d,%04d,", int(e.marginRect.left), int(e.marginRect.right),
                       int((e.marginRect.top + e.marginRect.bottom) / 2));
      // A raw line feed would end the Dialogue line early, hence the \N form. The text comes last
      // because it may itself contain commas.
      return fields + e.effect + L"," + Replace(rawText, L"\n", L"\\N") + L"\n";
    }
    default:
      return std::wstring();
  }
}

// The name with the type's extension, unless it already ends with it.
std::wstring FileNameFor(const std::wstring& fileName, int type) {
  size_t dot = fileName.rfind(L'.');
  std::wstring ext = dot == std::wstring::npos ? fileName : fileName.substr(dot + 1);
  if (_wcsicmp(ext.c_str(), kExtensions[type]) == 0) return fileName;
  std::wstring name = fileName;
  // Needs a non-empty name, which SaveAs ensures. For SubRip, "movie.txt" becomes "movie.txt.srt"
  // and "movie." becomes "movie.srt", while "movie.SRT" is returned unchanged by the test above.
  if (name.back() != L'.') name += L'.';
  return name + kExtensions[type];
}

}  // namespace

bool CSimpleTextSubtitle::SaveAs(const std::wstring& fileName, int32_t type, double fps, TextEncoding encoding) {
  if (fileName.empty()) throw CSubtitleError{E_INVALIDARG};
  if (type < 0 || type >= kTypeCount) throw CSubtitleError{E_INVALIDARG};
  std::wstring name = FileNameFor(fileName, type);
  CTextFile file(Bytes);
  if (!file.OpenForWriting(name.c_str(), encoding)) return false;
  if (type == kSami) file.WriteText(kSamiHeader);
  if (type == kSsa || type == kAss) file.WriteText(ScriptHeader(*this, type == kAss));
  bool keepOverrides = type == kSsa || type == kAss;
  int32_t skipped = 0;
  for (int32_t i = 0; i < GetEntryCount(); i++) {
    int32_t start = EntryStartMs(i, fps), end = EntryEndMs(i, fps);
    // Entries that start before zero are left out. Counting them keeps SubRip numbers consecutive:
    // if the second of three is skipped, the third is numbered 2 + 1 - 1 = 2.
    if (start < 0) {
      skipped++;
      continue;
    }
    std::wstring text = file.IsUnicode() ? EntryTextWide(i, keepOverrides) : EntryTextMultibyte(i, keepOverrides);
    file.WriteText(EntryLine(type, i + 1 - skipped, start, end, fps, GetEntry(i), text));
  }
  if (type == kSami) file.WriteText(L"</BODY>\n</SAMI>\n");
  file.Close();

  const STSStyle* def = styles.Find(L"Default");
  // No companion file is needed when the Default style is missing or was generated, or when the
  // script header already holds the styles.
  if (defaultStyleGenerated || !def || type == kSsa || type == kAss) return true;
  CTextFile styleFile(Bytes);
  // A failure here also returns false, although the subtitle file is already complete and stays on
  // disk. The suffix follows the full name, as in "movie.srt.style".
  if (!styleFile.OpenForWriting((name + L".style").c_str(), encoding)) return false;
  styleFile.WriteText(FormatAscii("ScriptType: v4.00+\nPlayResX: %d\nPlayResY: %d\n\n%s", int(scriptWidth),
                             int(scriptHeight), kAssStyleHead) +
                      L"Style: Default" + AssStyleFields(*def));
  styleFile.Close();
  return true;
}
