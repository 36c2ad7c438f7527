// The subtitle document: entries, segments, timing and lookups.
#include "subtitle_document.h"

#include <algorithm>
#include <new>

#include "text_helpers.h"


// Keeps the entries in one array and derives from them the segments that say which entries show
// when. InsertEntry appends an entry and cuts it into the segments at once, while RebuildSegments
// discards them and computes them afresh from the entries. Segments live either in the map
// (inserting) or in the array (lookups), and segmentsInMap_ says which, so even const lookups may
// move them. Segment lists hold indices into the entry array, so code that reorders entries or
// changes their times must rebuild afterwards. The lookups by time convert through ToMs before
// comparing.
CSimpleTextSubtitle::CSimpleTextSubtitle() = default;

CSimpleTextSubtitle::~CSimpleTextSubtitle() {
  // During destruction a virtual call stops at this class, so an override of Empty in a derived
  // class does not run here.
  CSimpleTextSubtitle::Empty();
}

void CSimpleTextSubtitle::Empty() {
  scriptWidth = scriptHeight = 0;
  // Deletes the style objects, so pointers obtained from StyleOfEntry or EnsureDefaultStyle end
  // here.
  styles.Free();
  EmptyEntries();
  embeddedFonts.RemoveAll();
}

void CSimpleTextSubtitle::EmptyEntries() {
  // With no entries no list can be out of order, so AddToList may search by halving again.
  listsInReadOrder_ = true;
  segments_.clear();
  segmentMap_.clear();
  segmentsInMap_ = false;
  entries_.clear();
}

void CSimpleTextSubtitle::CheckEntry(int32_t i) const {
  if (i < 0 || size_t(i) >= entries_.size()) throw CSubtitleError{E_INVALIDARG};
}

const STSEntry& CSimpleTextSubtitle::GetEntry(int32_t i) const {
  CheckEntry(i);
  return entries_[size_t(i)];
}

// Segments don't follow changes made through this reference: after altering start, end or
// readOrder, call RebuildSegments.
STSEntry& CSimpleTextSubtitle::GetEntry(int32_t i) {
  CheckEntry(i);
  return entries_[size_t(i)];
}

int32_t CSimpleTextSubtitle::GetSegmentCount() const {
  SegmentsToArray();
  return int32_t(segments_.size());
}

// The reference lasts until the next insert or rebuild, since both clear the array.
const STSSpan& CSimpleTextSubtitle::GetSegment(int32_t i) const {
  SegmentsToArray();
  if (i < 0 || size_t(i) >= segments_.size()) throw CSubtitleError{E_INVALIDARG};
  return segments_[size_t(i)];
}

// Segments while entries are inserted: ordered by start, then by a
// sequence number that keeps equal starts (zero-length segments beside
// their neighbours) in the order of the array they stand for.
void CSimpleTextSubtitle::SegmentsToMap() const {
  // Going on here would clear the map while it holds the only copy of the segments.
  if (segmentsInMap_) return;
  segmentMap_.clear();
  int64_t seq = 0;
  for (STSSpan& s : segments_) segmentMap_.emplace(SpanKey{s.start, seq++}, SpanBody{s.end, std::move(s.entries)});
  segments_.clear();
  // Three segments take numbers 0, 1 and 2, so later ones count up from 3 and those put in front
  // count down from -1.
  nextSeq_ = seq;
  frontSeq_ = -1;
  segmentsInMap_ = true;
}

void CSimpleTextSubtitle::SegmentsToArray() const {
  if (!segmentsInMap_) return;
  segments_.clear();
  segments_.reserve(segmentMap_.size());
  for (auto& [key, body] : segmentMap_) segments_.push_back(STSSpan{key.start, body.end, std::move(body.entries)});
  segmentMap_.clear();
  segmentsInMap_ = false;
}

// Puts n behind entries of equal read order: into read orders 1, 3, 3, 5 a new 3 goes just before
// the 5. Entry n must already be in entries_, because its read order is looked up there.
void CSimpleTextSubtitle::AddToList(std::vector<int32_t>& list, int32_t n) const {
  int32_t order = entries_[size_t(n)].readOrder;
  auto greater = [&](int32_t i) { return entries_[size_t(i)].readOrder > order; };
  // In lists kept in read order the first greater one is found by halving,
  // and a file read in order only ever appends.
  auto at = listsInReadOrder_
                ? std::upper_bound(list.begin(), list.end(), order,
                                   [&](int32_t o, int32_t i) { return o < entries_[size_t(i)].readOrder; })
                : std::find_if(list.begin(), list.end(), greater);
  list.insert(at, n);
}

void CSimpleTextSubtitle::InsertEntry(const std::wstring& rawText, bool isUnicode, int32_t start, int32_t end,
                                      const std::wstring& style, const std::wstring& actor,
                                      const std::wstring& effect, const RECT& marginRect, int32_t layer,
                                      int32_t readOrder) {
  std::wstring trimmed = rawText;
  subtitle_text::Trim(trimmed);
  // Blank text and reversed times are dropped without an error; equal start and end pass.
  if (trimmed.empty() || start > end) return;
  try {
    STSEntry e;
    e.text.reserve(trimmed.size());
    for (wchar_t c : trimmed) {
      if (c == L'\r') continue;
      if (c == L'\n') {
        e.text += L"\\N";
      } else {
        e.text += c;
      }
    }
    // Leading stars are not part of the name: "*Title" looks up "Title", and a name of stars alone
    // becomes "Default".
    size_t stars = style.find_first_not_of(L'*');
    e.style = stars == std::wstring::npos ? std::wstring() : style.substr(stars);
    if (e.style.empty()) e.style = L"Default";
    e.isUnicode = isUnicode;
    e.actor = actor;
    e.effect = effect;
    e.marginRect = marginRect;
    e.layer = layer;
    e.start = start;
    e.end = end;
    // A negative read order means "as it arrives": the size before the append, so the first entry
    // gets 0.
    e.readOrder = readOrder < 0 ? int32_t(entries_.size()) : readOrder;
    entries_.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    throw CSubtitleError{E_OUTOFMEMORY};
  }
  int32_t n = int32_t(entries_.size() - 1);
  try {
    InsertIntoSegments(n, start, end);
  } catch (const std::bad_alloc&) {
    // Takes the entry back so that a failed insert doesn't leave it in the array.
    entries_.pop_back();
    throw CSubtitleError{E_OUTOFMEMORY};
  }
}

// Cuts the existing segments at the entry's start and end and adds n to those between. With [0,10)
// showing entry 0, inserting entry 1 from 5 to 15 splits at 5, adds 1 to [5,10) and appends
// [10,15) with 1 alone.
void CSimpleTextSubtitle::InsertIntoSegments(int32_t n, int32_t start, int32_t end) {
  SegmentsToMap();
  SpanMap& m = segmentMap_;
  if (m.empty()) {
    m.emplace(SpanKey{start, nextSeq_++}, SpanBody{end, {n}});
    return;
  }
  auto first = m.begin();
  auto last = std::prev(m.end());
  if (end <= first->first.start) {
    // The falling number sorts this segment before a first segment with the same start.
    m.emplace_hint(m.begin(), SpanKey{start, frontSeq_--}, SpanBody{end, {n}});
    return;
  }
  if (start >= last->second.end) {
    m.emplace_hint(m.end(), SpanKey{start, nextSeq_++}, SpanBody{end, {n}});
    return;
  }
  if (start < first->first.start) {
    int32_t firstStart = first->first.start;
    // The part before the first segment gets a segment of its own; moving start up leaves the rest
    // to the walk below.
    m.emplace_hint(m.begin(), SpanKey{start, frontSeq_--}, SpanBody{firstStart, {n}});
    start = firstStart;
  }
  // The first segment that ends after `start` (ends rise with starts, as
  // segments never overlap).
  auto it = m.upper_bound(SpanKey{start, INT64_MAX});
  while (it != m.begin() && std::prev(it)->second.end > start) --it;
  while (it != m.end() && it->first.start < end) {
    if (it->second.end <= start) {
      ++it;
      continue;
    }
    if (it->first.start < start) {
      // Split at `start`: the front keeps the list; the rest is walked next.
      SpanKey key = it->first;
      // Copied, not moved, as both halves go on showing the same entries, and taken before the end
      // is cut on the next line.
      SpanBody rest{it->second.end, it->second.entries};
      it->second.end = start;
      it = m.emplace_hint(std::next(it), SpanKey{start, key.seq}, std::move(rest));
      continue;
    }
    if (it->second.end <= end) {
      AddToList(it->second.entries, n);
      ++it;
      continue;
    }
    // `end` falls inside: the part before it shows the entry too.
    SpanKey key = it->first;
    // Entry 1 from 0 to 4 over [0,10) with entry 0 gives [0,4) with both and [4,10) with entry 0
    // alone. The key is saved first because erase invalidates the iterator.
    SpanBody front{end, it->second.entries};
    AddToList(front.entries, n);
    SpanBody back = std::move(it->second);
    auto hint = m.erase(it);
    hint = m.emplace_hint(hint, SpanKey{end, key.seq}, std::move(back));
    m.emplace_hint(hint, key, std::move(front));
    break;
  }
  // Fetched again, since the walk may have replaced the final segment.
  last = std::prev(m.end());
  if (end > last->second.end) {
    int32_t lastEnd = last->second.end;
    m.emplace_hint(m.end(), SpanKey{lastEnd, nextSeq_++}, SpanBody{end, {n}});
  }
}

void CSimpleTextSubtitle::RebuildSegments() {
  segmentMap_.clear();
  // Were the flag left set, the next lookup would overwrite the new array with the emptied map.
  segmentsInMap_ = false;
  segments_.clear();
  std::vector<int32_t> times;
  times.reserve(entries_.size() * 2);
  for (const STSEntry& e : entries_) {
    times.push_back(e.start);
    times.push_back(e.end);
  }
  // Each distinct time becomes a cut: entries 0 to 10 and 5 to 15 give 0, 5, 10, 15 and so three
  // segments, listing {0}, {0,1} and {1}.
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    int32_t b = times[0];
    for (int32_t c : times) {
      if (c == b) continue;
      segments_.push_back(STSSpan{b, c, {}});
      b = c;
    }
  }
  for (size_t i = 0; i < entries_.size(); i++) {
    const STSEntry& e = entries_[i];
    auto it = std::lower_bound(segments_.begin(), segments_.end(), e.start,
                               [](const STSSpan& s, int32_t t) { return s.start < t; });
    // An entry's own times are among the cuts, so no segment straddles its end and comparing ends
    // is enough.
    for (; it != segments_.end() && it->end <= e.end; ++it) it->entries.push_back(int32_t(i));
  }
  // Lists are in array order: in read order too when the array is.
  listsInReadOrder_ = std::is_sorted(entries_.begin(), entries_.end(), [](const STSEntry& a, const STSEntry& b) {
    return a.readOrder < b.readOrder;
  });
  OnChanged();
}

void CSimpleTextSubtitle::SortEntries(bool byReadOrder) {
  if (byReadOrder) {
    std::sort(entries_.begin(), entries_.end(),
              [](const STSEntry& a, const STSEntry& b) { return a.readOrder < b.readOrder; });
  } else {
    std::sort(entries_.begin(), entries_.end(), [](const STSEntry& a, const STSEntry& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.layer != b.layer) return a.layer < b.layer;
      return a.readOrder < b.readOrder;
    });
  }
  // Sorting changes the indices, which makes the old segment lists meaningless.
  RebuildSegments();
}

void CSimpleTextSubtitle::FramesToMilliseconds(double fps) {
  if (timingMode == 0) return;
  for (STSEntry& e : entries_) {
    // Adding 0.5 before the cut rounds to nearest: frame 1 at 23.976 fps is 41.7, stored as 42.
    e.start = int32_t(e.start * 1000.0 / fps + 0.5);
    e.end = int32_t(e.end * 1000.0 / fps + 0.5);
  }
  timingMode = 0;
  RebuildSegments();
}

void CSimpleTextSubtitle::MillisecondsToFrames(double fps) {
  if (timingMode == 1) return;
  for (STSEntry& e : entries_) {
    e.start = int32_t(e.start * fps / 1000.0 + 0.5);
    e.end = int32_t(e.end * fps / 1000.0 + 0.5);
  }
  timingMode = 1;
  // The segments still hold milliseconds. Times that round to the same frame also merge into one
  // cut.
  RebuildSegments();
}

// Cuts the fraction where FramesToMilliseconds rounds: frame 1 at 23.976 fps gives 41 here. A
// timing mode other than 0 or 1 gives 0.
int32_t CSimpleTextSubtitle::ToMs(int32_t t, double fps) const {
  if (timingMode == 0) return t;
  if (timingMode != 1) return 0;
  // Unsigned multiplication wraps on overflow, where a signed product would be undefined.
  int32_t product = int32_t(uint32_t(t) * 1000u);
  return int32_t(product / fps);
}

// Unlike GetEntry, a bad index gives -1 instead of throwing.
int32_t CSimpleTextSubtitle::EntryStartMs(int32_t i, double fps) const {
  if (i < 0 || size_t(i) >= entries_.size()) return -1;
  return ToMs(entries_[size_t(i)].start, fps);
}

int32_t CSimpleTextSubtitle::EntryEndMs(int32_t i, double fps) const {
  if (i < 0 || size_t(i) >= entries_.size()) return -1;
  return ToMs(entries_[size_t(i)].end, fps);
}

int32_t CSimpleTextSubtitle::SegmentStartMs(int32_t i, double fps) const {
  SegmentsToArray();
  if (i < 0 || size_t(i) >= segments_.size()) return -1;
  return ToMs(segments_[size_t(i)].start, fps);
}

int32_t CSimpleTextSubtitle::SegmentEndMs(int32_t i, double fps) const {
  SegmentsToArray();
  if (i < 0 || size_t(i) >= segments_.size()) return -1;
  return ToMs(segments_[size_t(i)].end, fps);
}

namespace {

// Halving over ascending starts: the index of a start equal to t (moved back
// over equal starts when asked), else of the last start before t as the
// search leaves it, else -1.
template <class StartOf>
int32_t SearchStarts(int32_t count, int32_t t, StartOf startOf, bool backOverEqual) {
  // Since m stays below R, the last index is never probed; callers must first settle any t at or
  // after the last start. For starts 0, 10, 20, 30 and t = 25 the probes 1, 2, 2 leave 2.
  int32_t L = 0, R = count - 1, result = -1;
  while (L < R) {
    int32_t m = (L + R) / 2;
    int32_t s = startOf(m);
    if (s == t) {
      while (backOverEqual && m > 0 && startOf(m - 1) == t) m--;
      return m;
    }
    if (t < s) {
      // Survives only when t lies before the first start; otherwise a later probe of L sets the
      // result again.
      result = -1;
      R = R == m ? m - 1 : m;
    } else {
      result = m;
      // With L and R adjacent m equals L, and without the extra step the loop would never end.
      L = L == m ? m + 1 : m;
    }
  }
  return result;
}

}  // namespace

// Needs entries ascending by start, as SortEntries() leaves them. The entry found has started by t
// but may already have ended; -1 means t precedes them all or there are none.
int32_t CSimpleTextSubtitle::FindEntryAt(int32_t t, double fps) const {
  int32_t count = int32_t(entries_.size());
  if (count > 0 && t >= EntryStartMs(count - 1, fps)) return count - 1;
  return SearchStarts(count, t, [&](int32_t i) { return EntryStartMs(i, fps); }, true);
}

// outIndex receives the segment's index, the count when t is past the end, or -1 before the first
// of several. With no segments, or t before a single one, it is not written, so callers should set
// it beforehand.
const STSSpan* CSimpleTextSubtitle::FindSegmentAt(int32_t t, double fps, int32_t* outIndex,
                                                  int32_t* outCount) const {
  SegmentsToArray();
  int32_t count = int32_t(segments_.size());
  if (outCount) *outCount = count;
  int32_t R = count - 1;
  if (count > 0) {
    if (t >= SegmentStartMs(R, fps) && t < SegmentEndMs(R, fps)) {
      if (outIndex) *outIndex = R;
      return &segments_[size_t(R)];
    }
    if (t >= SegmentEndMs(R, fps)) {
      if (outIndex) *outIndex = count;
      return nullptr;
    }
  }
  if (count <= 1) return nullptr;
  if (t < SegmentStartMs(0, fps)) {
    if (outIndex) *outIndex = -1;
    return nullptr;
  }
  int32_t result = SearchStarts(count, t, [&](int32_t i) { return SegmentStartMs(i, fps); }, false);
  if (result < 0 || result >= count) return nullptr;
  if (outIndex) *outIndex = result;
  const STSSpan& s = segments_[size_t(result)];
  // A span without entries gives null, though outIndex already names it.
  if (!s.entries.empty() && t >= SegmentStartMs(result, fps) && t < SegmentEndMs(result, fps)) return &s;
  return nullptr;
}
