// ssf::SubtitleFile: an ssf file that knows its subtitles. Parse reads the
// file after the predefined definitions (colours, alignments, time scale,
// the override groups b, i, u, s and nobr, and the defaults of every
// subtitle), then enters the span of each top-level "subtitle" that has a
// time and a text into the segment list.
//
// The segment list partitions the time from the earliest start to the
// latest stop into segments [start, stop) without holes: each segment
// holds the subtitles showing during it, in insertion order; a gap holds
// none. Segments stay sorted, so a time is found by binary search.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ssf_file.h"

namespace ssf {

class Subtitle;

class SubtitleFile : public File {
 public:
  struct SegmentItem {
    Definition* pDef = nullptr;  // owned by the file
    float start = 0, stop = 0;
  };

  struct Segment {
    float start = 0, stop = 0;
    std::vector<SegmentItem> subs;
  };

  class SegmentList {
   public:
    void Insert(float start, float stop, Definition* def);
    void Lookup(float at, std::vector<SegmentItem>& items) const;
    // The segment holding `at`, or null.
    const Segment* Find(float at, size_t* index = nullptr) const;
    size_t Index(bool force = false) const { return m_segments.size(); }
    const Segment* GetSegment(size_t i) const { return i < m_segments.size() ? &m_segments[i] : nullptr; }
    void RemoveAll() { m_segments.clear(); }
    bool IsEmpty() const { return m_segments.empty(); }

   private:
    std::vector<Segment> m_segments;
  };

  static const std::wstring& Predefined();

  SubtitleFile();
  ~SubtitleFile() override;

  void Parse(InputStream& s);
  void Append(InputStream& s, float start, float stop, bool setTime = false);
  // Fills an empty list with the subtitles showing at `at`, parsed for that
  // moment and ordered by layer (equal layers in segment order); those that
  // fail to parse are left out. False when none shows, or when the list was
  // not empty. Defined with the subtitle model (ssf_subtitle.cpp).
  bool Lookup(float at, std::vector<std::unique_ptr<Subtitle>>& subs);

  SegmentList m_segments;
};

}  // namespace ssf
