// DVD-Video layout: every file of VIDEO_TS must start at the sector its IFO
// files announce. The image writer already orders the files (VIDEO_TS.IFO,
// .VOB, .BUP, then per title set VTS_tt_0.IFO, VTS_tt_k.VOB, VTS_tt_0.BUP)
// and writes each file's data followed by its pad sectors; this computes the
// pads from the IFO files.
//
//   video manager  [IFO, L sectors][menu VOB, A][backup, U]
//   title set t    [IFO, L][menu VOB, A][title VOBs, Z][backup, U]
// ending where the next title set starts. w(x) = whole sectors of x bytes.
//
// IFO numbers are big-endian. VIDEO_TS.IFO: "DVDVIDEO-VMG", last sector of
// the set (12), of the IFO (28), title set count (62), menu VOB start (192),
// title table sector (196); the table lists per title the title set's start
// sector (at 16 + 12 i, 32-bit). VTS_tt_0.IFO: "DVDVIDEO-VTS", 12, 28, 192,
// and the title VOB start (196).
//
// Every area and pad must come out between 0 and what the set announces; a
// damaged IFO that would give a negative or an absurd pad is refused with
// an error instead of being written as gigabytes of zeros.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/stream.h"
#include "image/file_tree.h"

namespace wlfilesystem {

struct IfoVmgData {
  uint32_t lastSectorOfSet = 0;
  uint32_t lastSectorOfIfo = 0;
  uint16_t titleSetCount = 0;
  uint32_t menuVobStart = 0;
  uint32_t titleTableSector = 0;
  std::vector<uint32_t> titleSetStarts;
};

struct IfoVtsData {
  uint32_t lastSectorOfSet = 0;
  uint32_t lastSectorOfIfo = 0;
  uint32_t menuVobStart = 0;
  uint32_t titleVobStart = 0;
};

class IfoReader {
 public:
  enum Type { kUnknown = 0, kVmg = 1, kVts = 2 };

  explicit IfoReader(const std::wstring& path) : in_(path) {}
  ~IfoReader() { Close(); }
  IfoReader(const IfoReader&) = delete;
  IfoReader& operator=(const IfoReader&) = delete;

  bool Open();
  int GetType() const { return type_; }
  bool ReadVmg(IfoVmgData* data);
  bool ReadVts(IfoVtsData* data);
  void Close();

 private:
  bool ReadAt(uint64_t offset, void* buffer, uint32_t count);
  bool Read32(uint64_t offset, uint32_t* value);
  bool Read16(uint64_t offset, uint16_t* value);

  wlcore::FileInStream in_;
  bool open_ = false;
  int type_ = kUnknown;
};

class DvdVideo {
 public:
  // Largest area a set may announce: more sectors than any DVD holds
  // (8 GiB), so a larger value can only come from a damaged IFO.
  static constexpr uint64_t kMaxSetSectors = 4u << 20;

  explicit DvdVideo(wlcore::Log* log) : log_(log) {}
  bool CalcFilePadding(FileTree& tree);
  bool PrintFilePadding(FileTree& tree);

 private:
  bool PadVideoManager(FileTree& tree, const IfoVmgData& vmg, const std::vector<uint32_t>& starts);
  bool PadTitleSet(FileTree& tree, int t, const std::vector<uint32_t>& starts);
  // Stores a pad after checking it is a sound count; false with a line.
  bool SetPad(FileTreeNode* node, int64_t pad);

  wlcore::Log* log_;  // not owned
};

}  // namespace wlfilesystem
