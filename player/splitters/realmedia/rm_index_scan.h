// RmIndexScan: the key-frame index of a file that has no index chunk, made
// from the headers of its media packets. The walk visits the packets of
// every data section in file order and adds an entry (time stamp, offset,
// packet number counted over all sections) for each key frame of the
// indexed stream whose time stamp differs from the last entry's. A packet
// that cannot be read ends its section.
//
// The walk can stop after any packet and go on later from where it stood,
// and it has two ways forward: Walk reads the headers itself, skipping the
// payloads; Take is handed a packet that the demultiplexer has just read,
// and uses it when it is the walk's next packet. So a file played from its
// start is read once, and the headers are read on their own only for the
// part a seek or a key-frame query needs before playing has reached it.
//
// States: walking (Done false) -> done. Not thread-safe: the owner locks.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "rm_file.h"

class RmIndexScan {
 public:
  // Starts over for these sections, indexing the packets of `stream`.
  void Reset(std::vector<RmDataSection> sections, int stream);

  bool Done() const { return section_ >= sections_.size(); }
  // The latest time stamp of the packets walked so far, in 100 ns units.
  REFERENCE_TIME Duration() const { return duration_; }

  // Packet `packet` (counted from its section's start) of data section
  // `section`, read from `position` up to `next`. False when it is not the
  // walk's next packet, which leaves the walk as it was.
  bool Take(size_t section, uint32_t packet, int64_t position, int64_t next, const RmMediaPacket& header,
            std::vector<RmIndexEntry>& index);

  // Walks on through `file` until done or until `stop` (asked after every
  // packet, with the position reached) says to stop. True when done.
  bool Walk(CBaseSplitterFile& file, std::vector<RmIndexEntry>& index, const std::function<bool(int64_t)>& stop);

 private:
  void Add(int64_t position, const RmMediaPacket& header, std::vector<RmIndexEntry>& index);
  // The first packet of the next section that has any.
  void NextSection();

  std::vector<RmDataSection> sections_;
  int stream_ = -1;
  size_t section_ = 0;   // where the walk stands: this section's packet `packet_`,
  uint32_t packet_ = 0;  // at `position_`
  int64_t position_ = 0;
  uint32_t number_ = 0;  // of that packet, over all sections
  int64_t lastTime_ = -1;
  REFERENCE_TIME duration_ = 0;
};
