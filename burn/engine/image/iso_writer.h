// Writes the ISO9660 side of an image and, when asked, the Joliet hierarchy
// beside it. Called in this order by the image writer, interleaved with the
// other file systems and the file data:
//   AllocateHeader, AllocatePathTables, AllocateDirEntries, (data placed),
//   WriteHeader, WritePathTables, WriteDirEntries, (data written).
// Every area is reserved with the SectorManager first and then written with
// exactly that many sectors; the output never seeks.
//
// Hierarchies: the primary one, Joliet's beside it when asked, and at
// Iso9660_1999 the enhanced one (the enhanced volume descriptor's) with the
// long names of that level; the primary hierarchy then keeps names of at
// most 31 characters, as readers of the primary descriptor expect. All of
// them list the same children; only names and record order differ.
//
// Sector areas of this writer (SectorManager owner = the IsoWriter):
//   0 volume descriptors   1 boot catalogue   2 boot images
//   3/4 ISO9660 path table L/M   5/6 Joliet path table L/M
//   8/9 enhanced path table L/M (reserved after 5/6)
//   7 directory records of every hierarchy, each folder's ISO9660 records
//     followed by its Joliet and its enhanced records
//
// Names are final once AllocatePathTables has run: every listed child of a
// folder gets a name unique within the folder. ISO9660 names that came out
// unchanged are kept; the others take a counter over the end of their base
// when their base meets a sibling's (NameIsoChildren); a name still equal to
// a sibling's is extended. Each folder's records are sorted by name and
// extension as ECMA-119 9.3 requires.
// Path tables are ordered by level, parent number and identifier.
//
// Results: 1 success, 0 failure (logged), -1 canceled (WriteDirEntries only).
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/progress.h"
#include "image/boot_support.h"
#include "image/file_set.h"
#include "image/file_tree.h"
#include "image/iso9660.h"
#include "image/sector_out_stream.h"

namespace wlfilesystem {

class IsoWriter {
 public:
  enum Area : uint8_t {
    kDescriptors = 0, kBootCatalog = 1, kBootImages = 2, kIsoPathL = 3, kIsoPathM = 4,
    kJolietPathL = 5, kJolietPathM = 6, kDirRecords = 7, kEnhancedPathL = 8, kEnhancedPathM = 9,
  };
  enum Tree { kPrimaryTree = 0, kJolietTree = 1, kEnhancedTree = 2 };

  IsoWriter(wlcore::Log* log, SectorOutStream* out, SectorManager* sectors, Iso9660* iso, Joliet* joliet,
            BootSupport* boot, bool useFileTimes, bool jolietEnabled);

  int AllocateHeader();
  int AllocatePathTables(wlcore::Progress* progress, const FileSet& set, FileTree& tree);
  int AllocateDirEntries(FileTree& tree);
  int WriteHeader(const FileSet& set, FileTree& tree);
  int WritePathTables(const FileSet& set, FileTree& tree, wlcore::Progress* progress);
  int WriteDirEntries(FileTree& tree, wlcore::Progress* progress);

  uint64_t GetPathTableSize() const { return pathTableSize_; }
  uint64_t GetJolietPathTableSize() const { return jolietPathTableSize_; }

  // Whether a folder at `level` (root 1) lists the child in its records.
  bool IsListed(const FileTreeNode& child, int level) const;

 private:
  struct DiskFacts {
    bool known = false;
    uint8_t date[7] = {};
    bool hidden = false;
  };

  void ReportDeepEntries(wlcore::Progress* progress, const FileSet& set);
  bool AssignNames(FileTree& tree);
  void ReportChangedJolietNames(wlcore::Progress* progress, FileTree& tree);
  bool NameFolderChildren(FileTreeNode& folder, int level);
  bool NameIsoChildren(FileTreeNode& folder, const std::vector<FileTreeNode*>& listed, const Iso9660& rules,
                       std::string FileTreeNode::*field);
  // (is a folder, name to extend) -> the first counter ExtendName tries.
  using NextCandidates = std::map<std::pair<bool, std::string>, uint32_t>;
  bool ExtendName(const FileTreeNode& node, const Iso9660& rules, std::string* bare,
                  const std::unordered_set<std::string>& taken, NextCandidates* next);
  uint64_t PathTableBytes(FileTree& tree, Tree t) const;
  uint64_t DirectorySectors(const FileTreeNode& folder, Tree t) const;
  bool WritePathTable(FileTree& tree, Tree t, bool bigEndian);
  int WriteFolderRecords(const FileTreeNode& folder, Tree t, wlcore::Progress* progress);
  bool HasEnhancedTree() const { return iso_->GetInterchangeLevel() == Iso9660_1999; }
  std::vector<Tree> Trees() const;
  uint64_t TableSize(Tree t) const;
  bool WriteRecord(const uint8_t* record, size_t length, size_t* fill);
  const DiskFacts& FactsOf(const FileTreeNode& node);
  void FillDescriptorCommon(uint8_t* d, uint32_t pathTableSize, uint32_t tableL, uint32_t tableM,
                            uint32_t rootSector, uint32_t rootLength);

  wlcore::Log* log_;          // not owned
  SectorOutStream* out_;      // not owned
  SectorManager* sectors_;    // not owned
  Iso9660* iso_;              // not owned
  Iso9660 primaryRules_;      // the name rules of the primary hierarchy
  Joliet* joliet_;            // not owned
  BootSupport* boot_;         // not owned; null without boot images
  bool useFileTimes_;
  bool jolietEnabled_;
  uint64_t pathTableSize_ = 0, jolietPathTableSize_ = 0, enhancedPathTableSize_ = 0;
  uint64_t dirSectors_ = 0;
  tm creationTime_{};
  uint8_t creationDate_[7] = {};
  int8_t zoneOffset_ = 0;
  std::unordered_map<const FileTreeNode*, DiskFacts> facts_;
};

// The 7-byte and 17-byte date forms of ECMA-119 (8.4.26.1 and 9.1.5).
void MakeRecordDate(const tm& time, int8_t zoneOffset, uint8_t out[7]);
void MakeVolumeDate(const tm& time, int8_t zoneOffset, uint8_t out[17]);

}  // namespace wlfilesystem
