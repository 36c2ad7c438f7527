/*
 * Turns parsed subtitle definitions into a time line that can be asked what shows at a given
 * moment. Parse rebuilds it from a whole file whose definitions carry their own times, while
 * Append adds definitions whose span the caller supplies. Both feed SegmentList::Insert, which
 * cuts segments so that they stay sorted and without holes, the condition the searches in Insert
 * and Find rest on. The items only point at definitions the file owns, so they are usable only
 * while those live.
 */
#include "ssf_subtitle_file.h"

#include <algorithm>

namespace ssf {

// The text is read as ssf, so order counts: the colours and bottomcenter must stand before the
// subtitle block that refers to them by name.
const std::wstring& SubtitleFile::Predefined() {
  static const std::wstring text =
      L"color#white {a: 255; r: 255; g: 255; b: 255;};\n"
      L"color#black {a: 255; r: 0; g: 0; b: 0;};\n"
      L"color#gray {a: 255; r: 128; g: 128; b: 128;};\n"
      L"color#red {a: 255; r: 255; g: 0; b: 0;};\n"
      L"color#green {a: 255; r: 0; g: 255; b: 0;};\n"
      L"color#blue {a: 255; r: 0; g: 0; b: 255;};\n"
      L"color#cyan {a: 255; r: 0; g: 255; b: 255;};\n"
      L"color#yellow {a: 255; r: 255; g: 255; b: 0;};\n"
      L"color#magenta {a: 255; r: 255; g: 0; b: 255;};\n"
      L"align#topleft {v: \"top\"; h: \"left\";};\n"
      L"align#topcenter {v: \"top\"; h: \"center\";};\n"
      L"align#topright {v: \"top\"; h: \"right\";};\n"
      L"align#middleleft {v: \"middle\"; h: \"left\";};\n"
      L"align#middlecenter {v: \"middle\"; h: \"center\";};\n"
      L"align#middleright {v: \"middle\"; h: \"right\";};\n"
      L"align#bottomleft {v: \"bottom\"; h: \"left\";};\n"
      L"align#bottomcenter {v: \"bottom\"; h: \"center\";};\n"
      L"align#bottomright {v: \"bottom\"; h: \"right\";};\n"
      L"time#time {scale: 1;};\n"
      L"time#startstop {start: \"start\"; stop: \"stop\";};\n"
      L"#b {font.weight: \"bold\"};\n"
      L"#i {font.italic: \"true\"};\n"
      L"#u {font.underline: \"true\"};\n"
      L"#s {font.strikethrough: \"true\"};\n"
      L"#nobr {linebreak: \"none\"};\n"
      L"subtitle#subtitle\n"
      L"{\n"
      L"\tframe {reference: \"video\"; resolution {cx: 640; cy: 480;};};\n"
      L"\tdirection {primary: \"right\"; secondary: \"down\";};\n"
      L"\twrap: \"normal\";\n"
      L"\tlayer: 0;\n"
      L"\tstyle\n"
      L"\t{\n"
      L"\t\tlinebreak: \"word\";\n"
      L"\t\tplacement {clip: \"none\"; margin {t: 0; r: 0; b: 0; l: 0;}; align: bottomcenter; pos: \"auto\";"
      L" offset {x: 0; y: 0;}; angle {x: 0; y: 0; z: 0;}; org: \"auto\"; path: \"\";};\n"
      L"\t\tfont {face: \"Arial\"; size: 20; weight: \"bold\"; color: white; underline: \"false\";"
      L" strikethrough: \"false\"; italic: \"false\"; spacing: 0; scale {cx: 1; cy: 1;}; kerning: \"true\";};\n"
      L"\t\tbackground {color: black; size: 2; type: \"outline\"; blur: 0;};\n"
      L"\t\tshadow {color: black {a: 128;}; depth: 2; angle: -45; blur: 0;};\n"
      L"\t\tfill {color: yellow; width: 0;};\n"
      L"\t};\n"
      L"};\n";
  return text;
}

SubtitleFile::SubtitleFile() = default;

SubtitleFile::~SubtitleFile() { m_segments.RemoveAll(); }

void SubtitleFile::Parse(InputStream& s) {
  // Emptied first, so that an exception from File::Parse leaves no segments of an earlier file
  // behind.
  m_segments.RemoveAll();
  File::Parse(s, Predefined());
  std::vector<Definition*> subs;
  GetRoot()->GetChildDefs(subs, L"subtitle");
  // Shared by the whole loop, because a signed start counts from the stop of the previous subtitle
  // with the same time id: after 1 to 3, a start of +1 and a stop of +2 give 4 to 6.
  NameMap<float> offsets;
  for (Definition* def : subs) {
    try {
      TimeSpan t;
      // GetAsTime runs first, so a subtitle without text still moves the offset for those after
      // it.
      if (def->GetAsTime(t, offsets) && def->FindValue(L"@"))
        m_segments.Insert(t.start.value, t.stop.value, def);
    } catch (Exception&) {
      // A subtitle whose time cannot be read is left out; the rest stay.
    }
  }
}

void SubtitleFile::Append(InputStream& s, float start, float stop, bool setTime) {
  ParseDefs(s, GetRoot());
  std::vector<Definition*> defs;
  GetNewDefs(defs);
  for (Definition* def : defs) {
    if (def->m_parent != GetRoot() || !def->IsType(L"subtitle") || !def->FindValue(L"@")) continue;
    m_segments.Insert(start, stop, def);
    if (!setTime) continue;
    try {
      TimeSpan t;
      NameMap<float> offsets;
      // A definition that already reads as exactly this span keeps its time as written; a missing,
      // different or unreadable time falls through and is replaced.
      if (def->GetAsTime(t, offsets) && t.start.value == start && t.stop.value == stop) continue;
    } catch (Exception&) {
    }
    // The unit keeps the time's scale away from the number: 1.5 is written as 1.500 with s, and
    // GetAsTime scales only numbers without a unit.
    def->SetChildAsNumber(L"time.start", Format(L"%.3f", double(start)), L"s");
    def->SetChildAsNumber(L"time.stop", Format(L"%.3f", double(stop)), L"s");
  }
  Commit();
}

void SubtitleFile::SegmentList::Insert(float a, float b, Definition* def) {
  // Written as a negation so that a NaN is refused along with empty and reversed spans.
  if (!(a < b)) return;
  // Made before a and b are trimmed below, so the item carries the full span in whichever segments
  // it lands.
  const SegmentItem item{def, a, b};
  auto& list = m_segments;
  if (list.empty()) {
    list.push_back({a, b, {item}});
    return;
  }
  const float headStart = list.front().start, tailStop = list.back().stop;
  // With a list ending at 3, the span 5 to 6 adds the gap [3,5) and then [5,6); a start of exactly
  // 3 needs no gap.
  if (a >= tailStop) {
    if (a > tailStop) list.push_back({tailStop, a, {}});
    list.push_back({a, b, {item}});
    return;
  }
  if (a < headStart && b <= headStart) {
    if (b < headStart) list.insert(list.begin(), Segment{b, headStart, {}});
    list.insert(list.begin(), Segment{a, b, {item}});
    return;
  }
  // For 2 to 6 on a list starting at 4, only [2,4) is new; the part from 4 on is left to the loop,
  // which works strictly inside the old range.
  if (a < headStart) {
    list.insert(list.begin(), Segment{a, headStart, {item}});
    a = headStart;
  }
  if (b > tailStop) {
    list.push_back({tailStop, b, {item}});
    b = tailStop;
  }
  // The segments are contiguous and sorted: the first one that ends after
  // `a` is found by bisection instead of a walk from the front.
  size_t i = size_t(std::upper_bound(list.begin(), list.end(), a,
                                     [](float t, const Segment& s) { return t < s.stop; }) -
                    list.begin());
  for (; i < list.size() && list[i].start < b; ++i) {
    // Splits so that a becomes a segment start; the next pass then handles the tail. Putting Y at
    // 3 to 5 into [0,10) with X gives [0,3) X, [3,5) X Y and [5,10) X.
    if (list[i].start < a && a < list[i].stop) {
      Segment tail = list[i];
      tail.start = a;
      list[i].stop = a;
      list.insert(list.begin() + ptrdiff_t(i) + 1, std::move(tail));
      continue;
    }
    if (list[i].start == a) {
      if (list[i].stop > b) {
        Segment tail = list[i];
        tail.start = b;
        list[i].stop = b;
        list.insert(list.begin() + ptrdiff_t(i) + 1, std::move(tail));
      }
      list[i].subs.push_back(item);
      // The next segment starts exactly here, so the equality test above holds again without
      // rounding trouble.
      if (list[i].stop < b) a = list[i].stop;
    }
  }
}

// The pointer leads into the vector and holds only until the list next changes. A time in a gap
// returns a segment with no subs, not null.
const SubtitleFile::Segment* SubtitleFile::SegmentList::Find(float at, size_t* index) const {
  const size_t n = m_segments.size();
  if (n == 0 || at < m_segments.front().start || at >= m_segments.back().stop) return nullptr;
  size_t i = 0, j = n - 1;
  while (i <= j) {
    const size_t k = (i + j) / 2;
    const Segment& s = m_segments[k];
    if (s.start <= at && at < s.stop) {
      if (index) *index = k;
      return &s;
    }
    // Both bounds must move on every pass: j steps below k once the range is down to one element,
    // and the test for 0 keeps the unsigned index from wrapping.
    if (at < s.start) {
      if (j == k) {
        if (k == 0) break;
        j = k - 1;
      } else {
        j = k;
      }
    } else {
      i = i == k ? k + 1 : k;
    }
  }
  // A NaN gets here: it passes the range check, matches no segment and pushes i past j.
  return nullptr;
}

void SubtitleFile::SegmentList::Lookup(float at, std::vector<SegmentItem>& items) const {
  items.clear();
  if (const Segment* s = Find(at)) items = s->subs;
}

}  // namespace ssf
