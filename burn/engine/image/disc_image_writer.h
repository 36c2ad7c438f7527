// Turns a FileSet into a complete data-disc image, written front to back into
// one sector stream (an image file, a counting stream, or a pipe).
//
// File-system types:
//   0 ISO9660   1 ISO9660 + Joliet   2 ISO9660 + UDF   3 ISO9660 + Joliet + UDF
//   4 UDF only  5 DVD-Video (ISO9660 + UDF, padded VIDEO_TS files)
// Layout (n = sector offset): n..n+15 zeros; from n+16 the volume descriptors
// (primary, boot record, enhanced, Joliet, terminator); boot catalogue and
// images; UDF recognition sequence; path tables (ISO L, M, Joliet L, M,
// at ISO 9660:1999 the enhanced hierarchy's L, M);
// directory records; UDF descriptors and entries; file data in walk order,
// each file in whole sectors; UDF closing anchor. With UDF and boot images
// the recognition sequence comes before the boot catalogue (readers look for
// it right after the volume descriptors) and the boot images follow the
// last file-system structure, before the data. When the ISO9660 path
// tables and directory records would reach into the UDF descriptors before
// the anchor at n+256, they follow the UDF entries instead (udf_writer.h).
//
// Walk of the data: a stack of (folder, level), the root at level 1; a child
// folder is pushed only while the level is below the data depth limit; files
// are placed and written in the order met. The limit is the ISO9660 maximum
// directory level when only ISO9660 (and Joliet) describe the data. UDF has
// no depth limit, so in images with UDF every file gets its data and its UDF
// entry; folders below the ISO9660 level are then reported as left out of
// ISO9660 and Joliet only. Placement and writing use the
// same walk, so data lands on the sectors placed; the writer checks that it
// does, and that every file still has the size it had in the file set.
//
// Create returns 1 (image complete), 0 (failed, logged) or -1 (canceled).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/progress.h"
#include "image/file_set.h"
#include "image/file_tree.h"
#include "image/el_torito.h"
#include "image/iso9660.h"
#include "image/sector_out_stream.h"
#include "image/udf.h"

namespace wlfilesystem {

enum FileSystemType {
  FsIso9660 = 0,
  FsIso9660Joliet = 1,
  FsIso9660Udf = 2,
  FsIso9660UdfJoliet = 3,
  FsUdf = 4,
  FsDvdVideo = 5,
};

using PathMap = std::map<std::wstring, std::wstring>;

class DiscImageWriter {
 public:
  // The deepest folder level whose files get data (the root is level 1);
  // deeper folders are left out with a warning.
  int DataDepthLimit() const;
  DiscImageWriter(wlcore::Log* log, FileSystemType type);

  void SetLongJolietNames(bool on) { joliet_.SetLongNames(on); }
  void SetIsoLevel(int level);
  void SetIncludeVersionNumbers(bool on);
  void SetDeepDirectories(bool on) { iso_.SetRelaxMaxDirLevel(on); }
  void SetVolumeLabel(const std::wstring& label);
  void SetVolumeTexts(const std::wstring& system, const std::wstring& volumeSet, const std::wstring& publisher,
                      const std::wstring& preparer);
  void SetFileIdentifiers(const std::wstring& copyright, const std::wstring& abstractFile,
                          const std::wstring& bibliographic);
  // Boot images, in boot catalogue order; false when the image is refused.
  bool AddNoEmulationBootImage(const std::wstring& path, bool bootable, uint16_t loadSegment, uint16_t sectorCount);
  bool AddFloppyBootImage(const std::wstring& path, bool bootable);
  bool AddHardDiskBootImage(const std::wstring& path, bool bootable);

  // Seen by tools and tests: the finished tree, just before Create returns 1.
  void SetTreeObserver(std::function<void(const FileTree&)> observer) { observer_ = std::move(observer); }
  // Block size of file data copies (default 1 MiB).
  void SetCopyBlockSize(uint32_t bytes) { copyBlockSize_ = bytes; }

  int Create(SectorOutStream* output, const FileSet& set, wlcore::Progress* progress, uint32_t sectorOffset,
             PathMap* pathMap);

  const Iso9660& GetIso9660() const { return iso_; }
  const Joliet& GetJoliet() const { return joliet_; }

 private:
  struct WalkItem {
    FileTreeNode* node;
    int level;
  };
  template <class Visit>
  int Walk(FileTree& tree, wlcore::ProgressTracker* tracker, Visit visit);
  bool IsTooLargeForIso(const FileTreeNode& node) const;
  bool PlaceData(FileTree& tree, wlcore::Progress* progress, uint64_t dataStart, uint64_t* dataEnd);
  int WriteData(SectorOutStream* output, FileTree& tree, wlcore::ProgressTracker* tracker);
  int WriteFile(SectorOutStream* output, FileTreeNode& node, wlcore::ProgressTracker* tracker);
  void FillPathMap(const FileTree& tree, PathMap* map) const;
  bool SkipsLargeFiles() const;
  // Whether the ISO9660 tables would end early enough to sit before the UDF
  // descriptors (a trial allocation on a scratch sector manager).
  bool IsoFitsBeforeUdf(const FileSet& set, FileTree& tree, uint32_t sectorOffset);
  int Fail(SectorOutStream* output, int result);

  wlcore::Log* log_;  // not owned
  FileSystemType type_;
  bool writeIso_, writeUdf_, writeJoliet_;
  Iso9660 iso_;
  Joliet joliet_;
  ElTorito boot_;
  Udf udf_;
  std::function<void(const FileTree&)> observer_;
  uint32_t copyBlockSize_ = 1 << 20;
  std::unique_ptr<uint8_t[]> copyBuffer_;  // one buffer for every file of an image
};

}  // namespace wlfilesystem
