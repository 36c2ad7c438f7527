/*
 * Works out how many zero sectors must follow each VIDEO_TS file so that the next one starts where
 * the IFO files say it does. IfoReader identifies an IFO by its first 12 bytes and pulls
 * big-endian numbers out of it. DvdVideo takes the title set starts from VIDEO_TS.IFO, pads the
 * video manager files, then pads each title set in order of its start sector. The results go into
 * padSectors of the tree nodes, so the tree must already hold its files with their sizes. A
 * failure stops the run, and pads stored before it stay in the tree.
 */
#include "image/dvd_video.h"

#include <algorithm>
#include <cstring>

#include "core/file.h"
#include "image/file_set.h"

namespace wlfilesystem {

// ---- IfoReader ----

bool IfoReader::Open() {
  // Closing first lets the same reader be opened again. open_ must be set before the identifier is
  // read, because ReadAt refuses to work without it. A file with neither identifier is closed at
  // once, so true means the type is known.
  Close();
  if (!in_.Open()) return false;
  open_ = true;
  char id[12];
  if (!ReadAt(0, id, 12)) {
    Close();
    return false;
  }
  if (memcmp(id, "DVDVIDEO-VMG", 12) == 0) type_ = kVmg;
  else if (memcmp(id, "DVDVIDEO-VTS", 12) == 0) type_ = kVts;
  else Close();
  return type_ != kUnknown;
}

void IfoReader::Close() {
  if (open_) in_.Close();
  open_ = false;
  type_ = kUnknown;
}

// Succeeds only when all count bytes arrive; a short read counts as a failure. Offsets are
// computed in 64 bits but Seek takes 32, so a larger one is refused here rather than cut down to a
// wrong position.
bool IfoReader::ReadAt(uint64_t offset, void* buffer, uint32_t count) {
  // Offsets come from the file itself: never seek past its end.
  if (!open_ || offset + count > in_.Size() || offset > 0xFFFFFFFFull) return false;
  if (!in_.Seek(uint32_t(offset), wlcore::kStreamStart)) return false;
  return in_.Read(buffer, count) == int64_t(count);
}

bool IfoReader::Read32(uint64_t offset, uint32_t* value) {
  uint8_t b[4];
  if (!ReadAt(offset, b, 4)) return false;
  *value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  return true;
}

bool IfoReader::Read16(uint64_t offset, uint16_t* value) {
  uint8_t b[2];
  if (!ReadAt(offset, b, 2)) return false;
  *value = uint16_t((b[0] << 8) | b[1]);
  return true;
}

// On false the structure may be partly filled, so callers must drop it.
bool IfoReader::ReadVmg(IfoVmgData* d) {
  if (!Read32(12, &d->lastSectorOfSet) || !Read32(28, &d->lastSectorOfIfo) || !Read16(62, &d->titleSetCount) ||
      !Read32(192, &d->menuVobStart) || !Read32(196, &d->titleTableSector))
    return false;
  // The table position is a sector number, widened before the multiplication because a 32-bit
  // product would wrap from sector 2097152 on.
  uint64_t table = uint64_t(d->titleTableSector) * 2048;
  uint16_t titles = 0;
  if (!Read16(table, &titles)) return false;
  d->titleSetStarts.clear();
  for (uint32_t i = 0; i < titles; ++i) {
    uint32_t start = 0;
    // An 8-byte table header and the start field 8 bytes into each 12-byte entry give the 16:
    // title 0 is read at table + 16, title 1 at table + 28. Titles of one set repeat the same
    // start, and the repeats are kept here.
    if (!Read32(table + 16 + 12 * uint64_t(i), &start)) return false;
    d->titleSetStarts.push_back(start);
  }
  return true;
}

bool IfoReader::ReadVts(IfoVtsData* d) {
  return Read32(12, &d->lastSectorOfSet) && Read32(28, &d->lastSectorOfIfo) && Read32(192, &d->menuVobStart) &&
         Read32(196, &d->titleVobStart);
}

// ---- DvdVideo ----

namespace {
std::wstring TitleSetName(int t, const wchar_t* kind) {
  wchar_t name[32];
  if (t == 0) swprintf(name, 32, L"VIDEO_TS.%ls", kind);
  else swprintf(name, 32, L"VTS_%02d_0.%ls", t, kind);
  return name;
}

FileTreeNode* Find(FileTree& tree, const std::wstring& name) {
  return tree.GetNodeFromPath(L"/VIDEO_TS/" + name);
}

// Sectors a file's data takes in the image (whole sectors, rounded up, as
// the data placement counts them).
int64_t SectorsOfNode(const FileTreeNode* node) { return node ? int64_t(SectorsOf(node->fileSize)) : 0; }
}  // namespace

// A null node passes, so callers can hand over an optional file without testing for it. The upper
// bound also keeps the narrowing to 32 bits exact.
bool DvdVideo::SetPad(FileTreeNode* node, int64_t pad) {
  if (!node) return true;
  if (pad < 0 || uint64_t(pad) > kMaxSetSectors) {
    log_->PrintLine(L"  Error: %s does not fit the area its IFO file announces (pad of %I64d sectors).",
                    node->fileName.c_str(), pad);
    return false;
  }
  node->padSectors = uint32_t(pad);
  return true;
}

bool DvdVideo::CalcFilePadding(FileTree& tree) {
  FileTreeNode* ifo = tree.GetNodeFromPath(L"/VIDEO_TS/VIDEO_TS.IFO");
  if (!ifo) {
    log_->PrintLine(L"  Error: Unable to locate VIDEO_TS.IFO in file tree.");
    return false;
  }
  IfoVmgData vmg;
  {
    IfoReader reader(ifo->fullPath);
    if (!reader.Open()) {
      log_->PrintLine(L"  Error: Unable to open and identify VIDEO_TS.IFO.");
      return false;
    }
    if (reader.GetType() != IfoReader::kVmg) {
      log_->PrintLine(L"  Error: VIDEO_TS.IFO is not of VMG format.");
      return false;
    }
    if (!reader.ReadVmg(&vmg)) {
      log_->PrintLine(L"  Error: Unable to read VIDEO_TS.IFO VMG data.");
      return false;
    }
  }
  // Index t - 1 of the sorted, duplicate-free list is the start of title set t. Titles listing
  // 500, 300, 500 give 300, 500: set 1 starts at 300 and set 2 at 500. PadTitleSet relies on this
  // order to find its neighbour.
  std::vector<uint32_t> starts = vmg.titleSetStarts;
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  if (starts.size() > 99) {
    log_->PrintLine(L"  Error: VIDEO_TS.IFO lists %u title sets; a DVD-Video holds at most 99.",
                    unsigned(starts.size()));
    return false;
  }
  if (!PadVideoManager(tree, vmg, starts)) {
    log_->PrintLine(L"  Error: Unable to obtain necessary information from VIDEO_TS.* files.");
    return false;
  }
  for (int t = 1; t <= int(starts.size()); ++t) {
    if (!PadTitleSet(tree, t, starts)) {
      log_->PrintLine(L"  Error: Unable to obtain necessary information from DVD-Video files.");
      return false;
    }
  }
  return true;
}

// Splits the manager's area into L, A and U, then subtracts the file sizes to get pads. Example:
// IFO of 10 sectors, menu VOB of 50 starting at 12, set of 100, first title set at 120. L = 12
// gives the IFO pad 2; A = 100 - 12 - 10 = 78 gives the VOB pad 28; U = 120 - 78 - 12 = 30 gives
// the BUP pad 20.
bool DvdVideo::PadVideoManager(FileTree& tree, const IfoVmgData& v, const std::vector<uint32_t>& starts) {
  FileTreeNode* i = Find(tree, L"VIDEO_TS.IFO");
  FileTreeNode* m = Find(tree, L"VIDEO_TS.VOB");
  FileTreeNode* b = Find(tree, L"VIDEO_TS.BUP");
  int64_t wI = SectorsOfNode(i), wM = SectorsOfNode(m);
  int64_t set = int64_t(v.lastSectorOfSet) + 1;
  if (uint64_t(set) > kMaxSetSectors) {
    log_->PrintLine(L"  Error: VIDEO_TS.IFO announces %I64d sectors, more than a DVD holds.", set);
    return false;
  }
  // The backup is counted with the size of the IFO, so the set must have room for the IFO twice.
  if (2 * wI > set) {
    log_->PrintLine(L"  Error: Invalid VIDEO_TS.IFO file size.");
    return false;
  }
  // With a menu VOB the IFO area runs up to the VOB's start. Without one it takes everything but
  // the last wI sectors, which puts the backup at the end of the set: a set of 40 with an IFO of
  // 10 gives L = 30. When two IFO sizes fill the set exactly, the IFO's own last sector decides.
  int64_t l;
  if (m) l = std::max<int64_t>(int64_t(v.lastSectorOfIfo) + 1, v.menuVobStart);
  else l = 2 * wI < set ? set - wI : int64_t(v.lastSectorOfIfo) + 1;
  if (l > set) {
    log_->PrintLine(L"  Error: VIDEO_TS.IFO is larger than 4 million blocks (%I64u blocks).", uint64_t(l));
    return false;
  }
  if (!SetPad(i, l - wI)) return false;
  int64_t a = 0;
  if (m) {
    a = set - l - wI;
    if (a < 0) {
      log_->PrintLine(L"  Error: VIDEO_TS.VOB is larger than 4 million blocks (%I64u blocks).", uint64_t(a));
      return false;
    }
    if (!SetPad(m, a - wM)) return false;
  }
  // The backup area stretches to the first title set, or to the end of the manager's set when
  // there are no titles.
  int64_t end = starts.empty() ? set : int64_t(starts[0]);
  int64_t u = end - a - l;
  if (u < 0 || uint64_t(u) > kMaxSetSectors) {
    log_->PrintLine(L"  Error: VIDEO_TS.BUP is larger than 4 million blocks (%I64u blocks).", uint64_t(u));
    return false;
  }
  return SetPad(b, u - wI);
}

// Example: IFO of 10 sectors, menu VOB of 90 at 16, title VOBs at 116 with 870 sectors in all, set
// of 1000, next set 1010 sectors further on. L = 16, A = 100, Z = 1000 - 16 - 100 - 10 = 874 and U
// = 1010 - 874 - 100 - 16 = 20, so the pads are 6, 10, 4 and 10.
bool DvdVideo::PadTitleSet(FileTree& tree, int t, const std::vector<uint32_t>& starts) {
  FileTreeNode* i = Find(tree, TitleSetName(t, L"IFO"));
  FileTreeNode* m = Find(tree, TitleSetName(t, L"VOB"));
  FileTreeNode* b = Find(tree, TitleSetName(t, L"BUP"));
  if (!i) {
    log_->PrintLine(L"  Error: Unable to find IFO file in file tree.");
    return false;
  }
  IfoVtsData v;
  {
    IfoReader reader(i->fullPath);
    if (!reader.Open()) {
      log_->PrintLine(L"  Error: Unable to open and identify %s.", i->fileName.c_str());
      return false;
    }
    if (reader.GetType() != IfoReader::kVts) {
      log_->PrintLine(L"  Error: %s is not of VTS format.", i->fileName.c_str());
      return false;
    }
    if (!reader.ReadVts(&v)) {
      log_->PrintLine(L"  Error: Unable to read VTS data from %s.", i->fileName.c_str());
      return false;
    }
  }
  // The title VOBs on disk beside the IFO, parts 1 to 9 up to the first gap,
  // and the last of them in the tree.
  std::wstring folder = i->fullPath.substr(0, i->fullPath.find_last_of(L"/\\") + 1);
  // Each part is rounded up to whole sectors by itself, since each starts on a fresh sector. A
  // size query that fails with a negative result adds nothing.
  int64_t wX = 0;
  for (int part = 1; part <= 9; ++part) {
    wchar_t name[32];
    swprintf(name, 32, L"VTS_%02d_%d.VOB", t, part);
    std::wstring path = folder + name;
    if (!wlcore::File::ExistsByPath(path.c_str())) break;
    wX += int64_t(SectorsOf(uint64_t(std::max<int64_t>(0, wlcore::File::SizeByPath(path.c_str())))));
  }
  // Only the last part gets a pad: the title VOBs must follow each other without a gap, so all
  // spare sectors of their area go behind them.
  FileTreeNode* last = nullptr;
  for (int part = 1; part <= 9; ++part) {
    wchar_t name[32];
    swprintf(name, 32, L"VTS_%02d_%d.VOB", t, part);
    FileTreeNode* node = Find(tree, name);
    if (!node) break;
    last = node;
  }

  int64_t wI = SectorsOfNode(i), wM = SectorsOfNode(m);
  int64_t set = int64_t(v.lastSectorOfSet) + 1;
  if (uint64_t(set) > kMaxSetSectors) {
    log_->PrintLine(L"  Error: %s announces %I64d sectors, more than a DVD holds.", i->fileName.c_str(), set);
    return false;
  }
  if (2 * wI > set) {
    log_->PrintLine(L"  Error: Invalid size of %s.", i->fileName.c_str());
    return false;
  }
  // Checks the bare file sizes before any pad of this set is stored: the IFO counted twice for its
  // backup, the title VOBs and, if present, the menu VOB.
  if (m && 2 * wI + wX + wM > set) {
    log_->PrintLine(L"  Error: Either IFO or menu VOB related to %s is of incorrect size. (1)", i->fileName.c_str());
    return false;
  }
  if (!m && 2 * wI + wX > set) {
    log_->PrintLine(L"  Error: Either IFO or menu VOB related to %s is of incorrect size. (2)", i->fileName.c_str());
    return false;
  }
  int64_t l = std::max<int64_t>(int64_t(v.lastSectorOfIfo) + 1, v.menuVobStart);
  if (l > set) {
    log_->PrintLine(L"  Error: IFO file larger than 4 million blocks.");
    return false;
  }
  if (!SetPad(i, l - wI)) return false;
  int64_t a = 0;
  if (m) {
    a = int64_t(v.titleVobStart) - int64_t(v.menuVobStart);
    if (!SetPad(m, a - wM)) return false;
  }
  // The title VOBs must begin where the IFO says they do.
  if (last && l + a != int64_t(v.titleVobStart)) {
    log_->PrintLine(L"  Error: The title VOBs of %s would start at sector %I64d instead of %u.", i->fileName.c_str(),
                    l + a, v.titleVobStart);
    return false;
  }
  int64_t z = set - l - a - wI;
  if (z < 0) {
    log_->PrintLine(L"  Error: Title files larger than 4 million blocks.");
    return false;
  }
  if (last && !SetPad(last, z - wX)) return false;
  // starts[t] is the start of set t + 1, because the list counts from 0. The last set has no
  // successor and ends with its own announced size, which leaves its backup a pad of 0.
  int64_t end = size_t(t) < starts.size() ? int64_t(starts[t]) - int64_t(starts[t - 1]) : set;
  int64_t u = end - z - a - l;
  if (u < 0 || uint64_t(u) > kMaxSetSectors) {
    log_->PrintLine(L"  Error: BUP file larger than 4 million blocks.");
    return false;
  }
  return SetPad(b, u - wI);
}

// Lists the pads as they stand in the tree, so it shows useful numbers only after CalcFilePadding.
bool DvdVideo::PrintFilePadding(FileTree& tree) {
  log_->PrintLine(L"DvdVideo::PrintFilePadding");
  FileTreeNode* folder = tree.GetNodeFromPath(L"/VIDEO_TS");
  if (!folder) {
    log_->PrintLine(L"  Error: Unable to locate VIDEO_TS folder in file tree.");
    return false;
  }
  for (const auto& child : folder->children)
    log_->PrintLine(L"  %s: pad %u sector(s).", child->fileName.c_str(), child->padSectors);
  return true;
}

}  // namespace wlfilesystem
