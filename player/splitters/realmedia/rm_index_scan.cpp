/*
 * Builds the key-frame index one packet at a time. Take and Walk both pass the packet at position_
 * to Add, which records and counts it and calls NextSection after a section's last packet. Because
 * they share this state, either can go on where the other stopped.
 */
#include "rm_index_scan.h"

#include <algorithm>

void RmIndexScan::Reset(std::vector<RmDataSection> sections, int stream) {
  *this = RmIndexScan();
  sections_ = std::move(sections);
  stream_ = stream;
  // SIZE_MAX wraps to 0 at NextSection's first increment, so section 0 is examined like the
  // others.
  section_ = SIZE_MAX;
  NextSection();
}

void RmIndexScan::NextSection() {
  for (++section_; section_ < sections_.size(); ++section_) {
    if (sections_[section_].packets) {
      packet_ = 0;
      position_ = sections_[section_].firstPacket;
      return;
    }
  }
}

void RmIndexScan::Add(int64_t position, const RmMediaPacket& p, std::vector<RmIndexEntry>& index) {
  duration_ = std::max(duration_, REFERENCE_TIME(p.time) * 10000);
  if (p.stream == stream_ && (p.flags & 2) && int64_t(p.time) != lastTime_) {
    index.push_back({p.time, uint32_t(position), number_});
    lastTime_ = p.time;
  }
  ++number_;
  if (++packet_ == sections_[section_].packets) NextSection();
}

bool RmIndexScan::Take(size_t section, uint32_t packet, int64_t position, int64_t next, const RmMediaPacket& header,
                       std::vector<RmIndexEntry>& index) {
  if (Done() || section != section_ || packet != packet_ || position != position_) return false;
  Add(position, header, index);
  // If Add has moved to another section, position_ already holds that section's first packet and
  // must not be overwritten with the end of this one.
  if (section_ == section) position_ = next;
  return true;
}

bool RmIndexScan::Walk(CBaseSplitterFile& file, std::vector<RmIndexEntry>& index,
                       const std::function<bool(int64_t)>& stop) {
  while (!Done()) {
    file.Seek(position_);
    RmMediaPacket p;
    int payload = 0;
    if (ReadRmPacketHeader(file, p, payload) != S_OK) {
      NextSection();
    } else {
      const int64_t at = position_;
      const size_t section = section_;
      file.Seek(file.GetPosition() + payload);
      const int64_t next = file.GetPosition();
      Add(at, p, index);
      if (section_ == section) position_ = next;
      if (stop(at)) break;
    }
  }
  return Done();
}
