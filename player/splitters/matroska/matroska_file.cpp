/*
 * Opens a Matroska file and fills the records the rest of the splitter works from. Init checks the
 * magic and hands the top level to ParseTopLevel, which passes the Segment to
 * Segment::ParseHeaders. That order matters because a cluster timecode can be turned into 100 ns
 * units once Info has been read. The track and chapter lookups then work on the records alone, and
 * the in-memory source at the end serves the byte reads from a vector.
 */
#include "matroska_file.h"

#include <algorithm>

namespace MatroskaReader {

HRESULT CMatroskaFile::Init() {
  Seek(0);
  uint32_t magic = 0;
  if (ReadValue(magic) != S_OK || magic != kIdEbml) return E_FAIL;
  CElementNode root(this);
  if (FAILED(ParseTopLevel(&root))) return E_FAIL;
  // A file with no Segment or no Cluster still opens, and startTime keeps its initial 0.
  if (std::unique_ptr<CElementNode> segmentNode = root.GetFirstChild(kIdSegment, true)) {
    if (std::unique_ptr<CElementNode> cluster = segmentNode->GetFirstChild(kIdCluster, true)) {
      Cluster c;
      c.ParseTimecodeOnly(cluster.get());
      startTime = segment.TimecodeToRefTime(int64_t(c.Timecode.Get()));
    }
  }
  return S_OK;
}

HRESULT CMatroskaFile::ParseTopLevel(CElementNode* root) {
  if (!root) return E_POINTER;
  std::unique_ptr<CElementNode> node = root->GetFirstChild(0, true);
  if (!node) return S_FALSE;
  do {
    if (node->ID == kIdEbml) {
      header.Parse(node.get());
      if (header.DocType.Text() != "matroska" || header.DocTypeReadVersion > 2) return E_FAIL;
    } else if (node->ID == kIdSegment && segment.Info.SegmentUID.empty()) {
      segment.ParseHeaders(node.get());
    }
  } while (node->Next(false));
  return S_OK;
}

HRESULT Segment::ParseHeaders(CElementNode* node) {
  if (!node) return E_POINTER;
  Pos = node->DataPos;
  Len = node->Length;
  std::unique_ptr<CElementNode> child = node->GetFirstChild(0, true);
  if (!child) return S_FALSE;
  int n = 0;
  do {
    // n ends the walk at three, so it need not run on through the clusters; Cues met on the way
    // are read but not counted.
    switch (uint32_t(child->ID)) {
      case kIdTracks: Tracks.ParseAppend(child.get()), ++n; break;
      case kIdSeekHead: SeekHead.ParseAppend(child.get()), ++n; break;
      case kIdInfo: Info.Parse(child.get()), ++n; break;
      case kIdCues: Cues.ParseAppend(child.get()); break;
    }
  } while (n < 3 && child->Next(false));
  // The steps below jump about in the file, so a source without random access stops with what the
  // walk found.
  if (!node->IsRandomAccess()) return S_OK;

  // Seek heads listed in earlier ones, in order; each lies past the last.
  for (uint64_t position; (position = child->SeekHeadPosition(kIdSeekHead, child->GetPosition())) != 0;) {
    child->SeekTo(position);
    if (FAILED(child->ParseHeader()) || child->ID != kIdSeekHead) break;
    SeekHead.ParseAppend(child.get());
    if (child->GetPosition() <= position) break;
  }
  if (n == 3) {
    if (Cues.empty()) {
      if (std::unique_ptr<CElementNode> cues = node->GetFirstChild(kIdCues, false)) {
        do {
          Cues.ParseAppend(cues.get());
        } while (cues->Next(true));
      }
    }
    if (Chapters.empty())
      if (std::unique_ptr<CElementNode> chapters = node->GetFirstChild(kIdChapters, false))
        Chapters.ParseAppend(chapters.get());
    if (Attachments.empty())
      if (std::unique_ptr<CElementNode> attachments = node->GetFirstChild(kIdAttachments, false))
        Attachments.ParseAppend(attachments.get());
  }
  return S_OK;
}

// With a scale of 1000000 ns, timecode 1500 gives 1500000000 / 100 = 15000000, or 1.5 s. The
// product is signed again before the division, so negative timecodes stay negative.
int64_t Segment::TimecodeToRefTime(int64_t timecode) const {
  // Wrapping products of damaged values stay defined (unsigned arithmetic).
  return int64_t(uint64_t(timecode) * Info.TimecodeScale.Get()) / 100;
}

// The first video track wins over an earlier audio track; entries numbered 0 are passed over, and
// 1 is the fallback.
uint64_t Segment::FindPrimaryTrack() const {
  for (uint64_t type : {uint64_t(kTrackVideo), uint64_t(kTrackAudio)})
    for (const auto& tracks : Tracks)
      for (const auto& entry : *tracks)
        if (entry->TrackType == type && entry->TrackNumber != 0) return entry->TrackNumber;
  return 1;
}

// Editions are counted from 0 across the Chapters elements; uid 0 asks for the edition's own root
// atom.
ChapterAtom* Segment::LookupChapterAtom(uint64_t uid, int edition) {
  int i = 0;
  for (auto& chapters : Chapters)
    for (auto& entry : *chapters)
      if (i++ == edition) return uid == 0 ? entry.get() : entry->LookupChapterAtom(uid);
  return nullptr;
}

HRESULT CMemoryMatroskaFile::ReadBytes(void* data, int64_t count) {
  if (count < 0) return E_FAIL;
  // Seek keeps pos_ within the data, so the remainder is not negative.
  const int64_t n = std::min<int64_t>(count, int64_t(data_.size()) - pos_);
  if (n > 0) memcpy(data, data_.data() + pos_, size_t(n)), pos_ += n;
  return n == count ? S_OK : S_FALSE;
}

void CMemoryMatroskaFile::Seek(int64_t position) { pos_ = std::clamp<int64_t>(position, 0, int64_t(data_.size())); }

}  // namespace MatroskaReader
