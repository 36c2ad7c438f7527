// The subtitle document: timed entries in the override-tag language, the
// time segments that say which entries show between two instants, the
// named styles, and the script settings read from the file.
//
// Entries keep start and end in milliseconds (timing mode 0) or frame
// numbers (mode 1); every time handed out by the lookups is milliseconds.
// A segment is the half-open span [start, end) with the indices of the
// entries shown in it. InsertEntry keeps the segments usable as entries
// arrive (gaps it leaves stay unfilled); RebuildSegments makes them
// contiguous from the first to the last entry time, one segment between
// each pair of consecutive distinct times, and ends with OnChanged.
//
// Index errors and failed allocations throw CSubtitleError (E_INVALIDARG,
// E_OUTOFMEMORY); readers and Open report failure by returning false.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "embedded_fonts.h"
#include "sts_style.h"
#include "text_file.h"

struct CSubtitleError {
  HRESULT hr;
};

struct STSEntry {
  std::wstring text;  // "\N" line breaks, never a raw CR or LF
  bool isUnicode = true;  // false: one byte of charset text per unit
  std::wstring style;
  std::wstring actor;
  std::wstring effect;
  RECT marginRect = {0, 0, 0, 0};  // 0: the style's margin applies
  int32_t layer = 0;
  int32_t start = 0, end = 0;
  int32_t readOrder = 0;
};

struct STSSpan {
  int32_t start = 0, end = 0;
  std::vector<int32_t> entries;
};

class CSimpleTextSubtitle;
// A format reader: true when it recognised and read its format. It adds
// entries only through InsertEntry and styles through RegisterStyle.
using SubtitleReader = bool (*)(CTextFile& file, CSimpleTextSubtitle& doc, int charset);

class CSimpleTextSubtitle {
 public:
  CSimpleTextSubtitle();
  virtual ~CSimpleTextSubtitle();
  CSimpleTextSubtitle(const CSimpleTextSubtitle&) = delete;
  CSimpleTextSubtitle& operator=(const CSimpleTextSubtitle&) = delete;

  // Called after the segments were rebuilt; the rendering document drops
  // its cache here.
  virtual void OnChanged() {}
  virtual void Copy(const CSimpleTextSubtitle& source);
  // Screen size 0, 0; no styles, segments, entries or embedded fonts. The
  // name, timing, source and script settings stay.
  virtual void Empty();

  // Entries and segments.
  void InsertEntry(const std::wstring& text, bool isUnicode, int32_t start, int32_t end,
                   const std::wstring& style = L"Default", const std::wstring& actor = L"",
                   const std::wstring& effect = L"", const RECT& marginRect = RECT{0, 0, 0, 0}, int32_t layer = 0,
                   int32_t readOrder = -1);
  void RebuildSegments();
  void SortEntries(bool byReadOrder = false);
  void FramesToMilliseconds(double fps);
  void MillisecondsToFrames(double fps);

  int32_t GetEntryCount() const { return int32_t(entries_.size()); }
  const STSEntry& GetEntry(int32_t i) const;
  STSEntry& GetEntry(int32_t i);
  int32_t GetSegmentCount() const;
  const STSSpan& GetSegment(int32_t i) const;

  int32_t EntryStartMs(int32_t i, double fps) const;
  int32_t EntryEndMs(int32_t i, double fps) const;
  int32_t SegmentStartMs(int32_t i, double fps) const;
  int32_t SegmentEndMs(int32_t i, double fps) const;
  int32_t FindEntryAt(int32_t t, double fps) const;
  const STSSpan* FindSegmentAt(int32_t t, double fps, int32_t* outIndex = nullptr, int32_t* outCount = nullptr) const;

  // Styles.
  void RegisterStyle(const std::wstring& name, STSStyle* style);  // takes ownership
  void MergeStyles(const CSTSStyleMap& styles, bool append);
  STSStyle* EnsureDefaultStyle(int charset);
  void ReplaceUnknownStyles();
  STSStyle* StyleOfEntry(int32_t i) const;
  bool CopyStyleOfEntry(int32_t i, STSStyle& out);
  int CharsetOfEntry(int32_t i);

  // Entry text.
  std::wstring EntryTextWide(int32_t i, bool keepOverrides = true);
  std::wstring EntryTextMultibyte(int32_t i, bool keepOverrides = true);
  std::string EntryTextBytes(int32_t i, bool keepOverrides = true);
  void SetEntryText(int32_t i, const std::wstring& text, bool isUnicode);
  void SetEntryText(int32_t i, const std::string& bytes);
  void ConvertEntryText(int32_t i, bool toUnicode);

  // Documents.
  void Concatenate(const CSimpleTextSubtitle& source, int32_t timeOffset);
  bool Open(const wchar_t* path, int charset, const std::wstring& name = L"");
  bool Open(CTextFile& file, int charset, const std::wstring& name);
  bool Open(const uint8_t* bytes, size_t length, int charset, const std::wstring& name);
  // Writes the document as type 0 SubRip, 1 MicroDVD, 2 SAMI, 3 brace-time
  // (".psb"), 4 SSA or 5 ASS; types 6 to 11 ("idx", "usf", "xss", "txt",
  // "ssf", "rt") give a file without content. The type's extension is
  // added unless the name has it. Formats without styles get the Default
  // style in "NAME.style" when it came from the file. fps turns frames into
  // milliseconds and back (-1.0 when unknown). False when a file cannot be
  // written; an empty name or an unknown type throws E_INVALIDARG.
  bool SaveAs(const std::wstring& fileName, int32_t type, double fps, TextEncoding encoding);

  // The readers tried by Open, in order, with the timing mode each sets.
  struct ReaderEntry {
    SubtitleReader read;
    int32_t timingMode;
    const char* format;
  };
  static const ReaderEntry* Readers(size_t& count);

  std::wstring name;
  int32_t timingMode = 0;
  TextEncoding sourceEncoding = Bytes;
  std::wstring sourcePath;
  int32_t scriptWidth = 0, scriptHeight = 0;
  int32_t wrapStyle = 0;
  int32_t collisionOrder = 0;
  bool scaledBorderAndShadow = false;
  bool defaultStyleGenerated = false;
  CSTSStyleMap styles;
  int32_t aspectCompensation = 0;
  double aspectRatio = 1.0;
  // Fonts of the script's fonts section, installed while the document
  // holds them.
  CEmbeddedFonts embeddedFonts;

 private:
  struct SpanKey {
    int32_t start;
    int64_t seq;
    bool operator<(const SpanKey& o) const { return start != o.start ? start < o.start : seq < o.seq; }
  };
  struct SpanBody {
    int32_t end;
    std::vector<int32_t> entries;
  };
  using SpanMap = std::map<SpanKey, SpanBody>;

  void EmptyEntries();
  void CheckEntry(int32_t i) const;
  int32_t ToMs(int32_t t, double fps) const;
  void AddToList(std::vector<int32_t>& list, int32_t n) const;
  void InsertIntoSegments(int32_t n, int32_t start, int32_t end);
  // Segments live in a map while entries are inserted (so inserting is not
  // quadratic) and in the array for lookups by index.
  void SegmentsToMap() const;
  void SegmentsToArray() const;

  std::vector<STSEntry> entries_;
  mutable std::vector<STSSpan> segments_;
  mutable SpanMap segmentMap_;
  mutable bool segmentsInMap_ = false;
  bool listsInReadOrder_ = true;  // every segment's list sorted by read order
  mutable int64_t nextSeq_ = 0;   // for segments placed after equal starts
  mutable int64_t frontSeq_ = -1;  // for segments placed before them
};
