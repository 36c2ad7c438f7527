/*
 * Builds a disc image with ISO9660, Joliet and UDF structures over one shared copy of the file
 * data. Create first allocates sectors for each structure, then fixes the place of every file, and
 * afterwards writes it all in the same order to a sequential output. Nothing can be moved once
 * written, so allocation and writing must stay in step; two checks compare the bytes written with
 * the planned sectors. The file tree carries the positions from the planning to the writing half.
 * Results are 1 for success, 0 for failure and -1 for a cancel.
 */
#include "image/disc_image_writer.h"

#include <climits>
#include <new>
#include <vector>

#include "core/stream.h"
#include "image/dvd_video.h"
#include "image/iso_writer.h"
#include "image/udf_writer.h"

namespace wlfilesystem {
namespace {
// Sinks for the trial allocation: its lines and events belong to the real run.
class SilentLog : public wlcore::Log {
 public:
  void Print(const wchar_t*, ...) override {}
  void PrintLine(const wchar_t*, ...) override {}
};
class SilentProgress : public wlcore::Progress {
 public:
  void SetStatus(const wchar_t*, ...) override {}
  void Notify(int, const wchar_t*, ...) override {}
  bool IsCanceled() override { return false; }
};
// How the boot images sit in an image. Without UDF as the ISO9660 writer
// lays them out: catalogue and images right after the volume descriptors.
// With UDF the recognition sequence must follow the volume descriptors
// directly (readers stop at the first sector that is neither), and the
// images must not push the UDF descriptors past the anchor: the recognition
// sequence then comes first in the catalogue's area, and the images follow
// the last file-system structure, before the file data.
class BootLayout : public BootSupport {
 public:
  BootLayout(ElTorito* boot, UdfWriter* udf) : boot_(boot), udf_(udf) {}
  void SetImagesStart(uint64_t sector) { imagesStart_ = sector; }

  bool HasImages() const override { return boot_->HasImages(); }
  // With UDF, three sectors for the recognition sequence are counted as part of the catalogue,
  // which makes the ISO9660 writer leave room for them.
  uint64_t CatalogBytes() const override { return (udf_ ? 3 * kSectorSize : 0) + boot_->GetCatalogSize(); }
  // With UDF the ISO9660 writer is told of no image sectors; Create allocates them itself after
  // the last structure.
  uint64_t ImageSectors() const override { return udf_ ? 0 : boot_->GetDataSectors(); }
  bool PlaceImages(uint64_t firstSector) override {
    return boot_->AssignDataSectors(udf_ ? imagesStart_ : firstSector);
  }
  bool WriteBootRecord(SectorOutStream& out, uint32_t catalogSector) override {
    // The catalogue lies behind the recognition sequence. If the area starts at sector 19, the
    // boot record has to name sector 22.
    return boot_->WriteBootRecord(out, catalogSector + (udf_ ? 3 : 0));
  }
  bool WriteCatalog(SectorOutStream& out) override {
    // The order matches the space set aside in CatalogBytes: recognition sequence first, catalogue
    // second.
    return (!udf_ || udf_->WriteHeader() == 1) && boot_->WriteCatalog(out);
  }
  // With UDF this reports success without writing, as Create writes the images later.
  bool WriteImages(SectorOutStream& out) override { return udf_ || boot_->WriteImages(out); }

 private:
  ElTorito* boot_;    // not owned
  UdfWriter* udf_;    // not owned; null without UDF
  // Used by PlaceImages with UDF, so SetImagesStart has to come before the placement that counts.
  uint64_t imagesStart_ = 0;
};


// What shows that a source file was written to: its size and last write
// time, read through its attributes.
struct FileStamp {
  uint64_t size = 0;
  FILETIME written{};
  bool operator==(const FileStamp& o) const {
    return size == o.size && CompareFileTime(&written, &o.written) == 0;
  }
};

// On failure the stamp is left as it was. WriteFile skips the comparison when the first reading
// fails, but takes a failed second one as a change.
bool ReadStamp(const std::wstring& path, FileStamp* stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  stamp->size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp->written = data.ftLastWriteTime;
  return true;
}
}  // namespace

// The type decides which structures are made: FsIso9660UdfJoliet gives all three, FsDvdVideo gives
// ISO9660 and UDF without Joliet, FsUdf gives UDF alone.
DiscImageWriter::DiscImageWriter(wlcore::Log* log, FileSystemType type)
    : log_(log), type_(type), boot_(log), udf_(type == FsDvdVideo) {
  writeIso_ = type != FsUdf;
  writeUdf_ = type == FsIso9660Udf || type == FsIso9660UdfJoliet || type == FsUdf || type == FsDvdVideo;
  writeJoliet_ = type == FsIso9660Joliet || type == FsIso9660UdfJoliet;
}

void DiscImageWriter::SetIsoLevel(int level) {
  // A level outside the known range becomes Level1 instead of being refused.
  if (level < Level1 || level > Iso9660_1999) level = Level1;
  iso_.SetInterchangeLevel(InterchangeLevel(level));
}

void DiscImageWriter::SetIncludeVersionNumbers(bool on) {
  iso_.SetIncludeVersionInfo(on);
  joliet_.SetIncludeVersionInfo(on);
}

void DiscImageWriter::SetVolumeLabel(const std::wstring& label) {
  iso_.SetVolumeLabel(label);
  joliet_.SetVolumeLabel(label);
  udf_.SetVolumeLabel(label);
}

void DiscImageWriter::SetVolumeTexts(const std::wstring& system, const std::wstring& volumeSet,
                                     const std::wstring& publisher, const std::wstring& preparer) {
  iso_.SetTextFields(system, volumeSet, publisher, preparer);
  joliet_.SetTextFields(system, volumeSet, publisher, preparer);
}

void DiscImageWriter::SetFileIdentifiers(const std::wstring& copyright, const std::wstring& abstractFile,
                                         const std::wstring& bibliographic) {
  iso_.SetFileFields(copyright, abstractFile, bibliographic);
  joliet_.SetFileFields(copyright, abstractFile, bibliographic);
}

bool DiscImageWriter::AddNoEmulationBootImage(const std::wstring& path, bool bootable, uint16_t loadSegment,
                                              uint16_t sectorCount) {
  return boot_.AddNoEmulation(path, bootable, loadSegment, sectorCount);
}

bool DiscImageWriter::AddFloppyBootImage(const std::wstring& path, bool bootable) {
  return boot_.AddFloppy(path, bootable);
}

bool DiscImageWriter::AddHardDiskBootImage(const std::wstring& path, bool bootable) {
  return boot_.AddHardDisk(path, bootable);
}

// For these types an oversized file is left out of the image altogether. The other types have a
// UDF side that can still list it.
bool DiscImageWriter::SkipsLargeFiles() const {
  return type_ == FsIso9660 || type_ == FsIso9660Joliet || type_ == FsDvdVideo;
}

// UDF can show folders at any depth, so with it the data of deep folders is kept even where
// ISO9660 does not list them.
int DiscImageWriter::DataDepthLimit() const { return writeUdf_ ? INT_MAX : iso_.GetMaxDirLevel(); }

// Rehearses the allocation with silent sinks and its own sector counter to learn whether the
// ISO9660 directories leave room ahead of the UDF anchor. It has to allocate in the order Create
// uses when UDF comes second, or its answer would not hold for the real image. It works on the
// real tree, so it must run before the real allocation.
bool DiscImageWriter::IsoFitsBeforeUdf(const FileSet& set, FileTree& tree, uint32_t sectorOffset) {
  SilentLog log;
  SilentProgress progress;
  SectorManager trial(uint64_t(sectorOffset) + 16);
  // The same layout as the real run (BootLayout), on a scratch allocator.
  UdfWriter udf(&log, nullptr, &trial, &udf_, true, sectorOffset);
  BootLayout bootLayout(&boot_, &udf);
  IsoWriter iso(&log, nullptr, &trial, &iso_, &joliet_, boot_.HasImages() ? &bootLayout : nullptr, true,
                writeJoliet_);
  if (iso.AllocateHeader() != 1) return true;
  // With boot images the recognition sequence is already counted in CatalogBytes; allocating it
  // here too would count it twice.
  if (!boot_.HasImages()) udf.AllocateHeader();
  // A failure here is reported by the real run.
  if (iso.AllocatePathTables(&progress, set, tree) != 1 || iso.AllocateDirEntries(tree) != 1) return true;
  // The anchor is at sector 256 from the start of the image, and 33 sectors must remain before it.
  // Without an offset, a next free sector of 223 fits and 224 does not.
  return trial.GetNextFree() + 33 <= uint64_t(sectorOffset) + 256;
}

// Passes the result through, so that a cancel (-1) stays distinct from an error (0) for the
// caller.
int DiscImageWriter::Fail(SectorOutStream* output, int result) {
  output->Flush();
  return result;
}

bool DiscImageWriter::IsTooLargeForIso(const FileTreeNode& node) const {
  // A file of exactly the limit still fits. Level3 lifts the limit, as it allows a file to have
  // several extents.
  return node.fileSize > kMaxExtentBytes && iso_.GetInterchangeLevel() != Level3;
}

// Visits the files of the data walk in order; `visit` returns 1 to go on.
// With a tracker, a cancel request before any child ends the walk with -1.
template <class Visit>
int DiscImageWriter::Walk(FileTree& tree, wlcore::ProgressTracker* tracker, Visit visit) {
  int maxLevel = DataDepthLimit();
  std::vector<WalkItem> stack{{tree.GetRoot(), 1}};
  while (!stack.empty()) {
    WalkItem folder = stack.back();
    stack.pop_back();
    for (auto& child : folder.node->children) {
      if (tracker && tracker->IsCanceled()) return -1;
      if (child->IsFolder()) {
        // The root is level 1. With a limit of 8, folders on level 8 are still visited, but not
        // the folders inside them.
        if (folder.level < maxLevel) stack.push_back({child.get(), folder.level + 1});
        continue;
      }
      int result = visit(*child);
      if (result != 1) return result;
    }
  }
  return 1;
}

// Gives each file its extent by moving a cursor on from dataStart; no data is written yet.
// `dataEnd` is set even when the walk fails.
bool DiscImageWriter::PlaceData(FileTree& tree, wlcore::Progress* progress, uint64_t dataStart, uint64_t* dataEnd) {
  uint64_t cursor = dataStart;
  int result = Walk(tree, nullptr, [&](FileTreeNode& node) {
    if (IsTooLargeForIso(node)) {
      if (SkipsLargeFiles()) {
        log_->PrintLine(L"  Warning: Skipping \"%s\", the file is larger than 4 GiB.", node.fileName.c_str());
        progress->Notify(wlcore::Progress::kWarning, GetMessageText(kMsgSkippingLarge), node.fileName.c_str());
        // The file gets no extent and the cursor stays put. WriteData and the UDF listing skip by
        // the same test; if they differed, the files after it would lie at wrong sectors.
        return 1;
      }
      if (type_ != FsUdf) {
        log_->PrintLine(
            L"  Warning: The file \"%s\" is larger than 4 GiB. It will not be visible in the ISO9660/Joliet file system.",
            node.fileName.c_str());
        progress->Notify(wlcore::Progress::kWarning, GetMessageText(kMsgLargeNotVisible), node.fileName.c_str());
      }
    }
    if (node.IsImported()) {
      if (!node.importedData) {
        log_->PrintLine(L"  Error: The file \"%s\" does not contain imported session data like advertised.",
                        node.fileName.c_str());
        return 0;
      }
      // Imported data is already on the disc from an earlier session: its old extent is referred
      // to, and it takes no space in this image.
      node.isoExtentLength = node.jolietExtentLength = node.importedData->dataLength;
      node.isoExtentSector = node.jolietExtentSector = node.importedData->extentLocation;
      return 1;
    }
    node.isoExtentLength = node.jolietExtentLength = node.fileSize;
    node.isoExtentSector = node.jolietExtentSector = cursor;
    // A file of 5000 bytes with 2 padding sectors moves the cursor from 300 to 305: 3 sectors of
    // data and 2 of padding.
    cursor += SectorsOf(node.fileSize) + node.padSectors;
    return 1;
  });
  *dataEnd = cursor;
  return result == 1;
}

// Copies one file to the place PlaceData gave it, which is simply where the output stands now. It
// must therefore write exactly the planned sectors or fail. Returns 1, 0 on an error, or -1 when
// cancelled.
int DiscImageWriter::WriteFile(SectorOutStream* output, FileTreeNode& node, wlcore::ProgressTracker* tracker) {
  bool failed = false;
  FileStamp before;
  // Taken before the file is opened, so that a change between the two is noticed as well.
  const bool stamped = ReadStamp(node.fullPath, &before);
  wlcore::FileInStream in(node.fullPath);
  if (!in.Open()) {
    log_->PrintLine(L"  Error: Unable to obtain file handle to \"%s\".", node.fullPath.c_str());
    tracker->Notify(wlcore::Progress::kError, GetMessageText(kMsgOpenForReading), node.fullPath.c_str());
    failed = true;
  } else if (in.Size() != node.fileSize) {
    // Its extent was placed with the old size: writing the new one would
    // shift or cut everything after it.
    log_->PrintLine(L"  Error: The size of \"%s\" changed from %I64u to %I64u bytes while the image was made.",
                    node.fullPath.c_str(), node.fileSize, in.Size());
    tracker->Notify(wlcore::Progress::kError, GetMessageText(kMsgChangedWhileWritten), node.fullPath.c_str());
    failed = true;
  } else {
    uint64_t start = output->TotalWritten();
    bool copied = wlcore::CopyStream(in, *output, *tracker, copyBuffer_.get(), copyBlockSize_);
    // A cancel stops the copy between two blocks, inside the file: the image
    // is given up, which is not an error.
    if (!copied && tracker->IsCanceled()) return -1;
    FileStamp after;
    // Counts what reached the output, which also catches a file that became shorter after the size
    // check.
    if (!copied || output->TotalWritten() - start != node.fileSize) {
      log_->PrintLine(L"  Error: Unable write file to disc image.");
      failed = true;
    } else if (stamped && (!ReadStamp(node.fullPath, &after) || !(after == before))) {
      // Written to while it was read: the image holds neither the old
      // content nor the new.
      log_->PrintLine(L"  Error: \"%s\" was changed while it was written to the image.", node.fullPath.c_str());
      tracker->Notify(wlcore::Progress::kError, GetMessageText(kMsgChangedWhileWritten), node.fullPath.c_str());
      failed = true;
    } else if (output->BytesInSector() != 0 && !output->PadSector()) {
      failed = true;
    }
  }
  if (failed) {
    log_->PrintLine(L"  Error: Unable to write node \"%s\" to (%I64u,%I64u).", node.fileName.c_str(),
                    node.isoExtentSector, node.isoExtentLength);
    return 0;
  }
  // The padding counted in PlaceData has to be really there, or the following files would start
  // too early.
  if (node.padSectors && !output->WriteZeros(uint64_t(node.padSectors) * kSectorSize)) return 0;
  return 1;
}

int DiscImageWriter::WriteData(SectorOutStream* output, FileTree& tree, wlcore::ProgressTracker* tracker) {
  bool skipLarge = SkipsLargeFiles();
  return Walk(tree, tracker, [&](FileTreeNode& node) {
    // These two tests mirror PlaceData: what got no new extent there must write nothing here.
    if (node.IsImported()) return 1;
    if (skipLarge && IsTooLargeForIso(node)) return 1;
    return WriteFile(output, node, tracker);
  });
}

// Maps each file's source path to its path in the image, both starting with "/", for instance
// "/docs/readme.txt". It needs the names the writers have put into the tree, so it runs after
// them.
void DiscImageWriter::FillPathMap(const FileTree& tree, PathMap* map) const {
  struct Item {
    const FileTreeNode* node;
    std::wstring sourcePath, imagePath;
  };
  // Off comes ";1", and the "." an ISO9660 name without extension carries
  // before it: a reader shows "README.;1" as "README".
  auto strip = [](const std::wstring& name) {
    size_t n = name.size();
    if (n < 2 || name[n - 2] != L';') return name;
    // Expects a version of one digit: "A.TXT;1" becomes "A.TXT". A name that has no semicolon as
    // its second last character is returned unchanged.
    return n >= 3 && name[n - 3] == L'.' ? name.substr(0, n - 3) : name.substr(0, n - 2);
  };
  std::vector<Item> stack{{tree.GetRoot(), L"", L""}};
  while (!stack.empty()) {
    Item folder = std::move(stack.back());
    stack.pop_back();
    for (const auto& child : folder.node->children) {
      // Takes the name from one file system: UDF when there is no ISO9660, otherwise Joliet if it
      // is written, else the plain ISO9660 name.
      std::wstring imageName = !writeIso_   ? child->udfName
                               : writeJoliet_ ? child->jolietName
                                              : std::wstring(child->isoName.begin(), child->isoName.end());
      std::wstring source = folder.sourcePath + L"/" + child->fileName;
      std::wstring image = folder.imagePath + L"/" + strip(imageName);
      if (child->IsFolder())
        stack.push_back({child.get(), source, image});
      else if (!imageName.empty())
        (*map)[source] = image;
    }
  }
}

// Plans the whole image first and writes it afterwards, as the structures at the front point to
// data behind them. `sectorOffset` is the disc sector at which the image begins: sector numbers
// include it, byte counts do not.
int DiscImageWriter::Create(SectorOutStream* output, const FileSet& set, wlcore::Progress* progress,
                            uint32_t sectorOffset, PathMap* pathMap) {
  log_->PrintLine(L"DiscImageWriter::Create");
  log_->PrintLine(L"  Sector offset: %u.", sectorOffset);
  // The output may already hold data, so the checks below count from here.
  uint64_t startBytes = output->TotalWritten();
  // The 16 empty sectors of the system area; the sector manager below starts right after them.
  if (!output->WriteZeros(16 * kSectorSize)) return Fail(output, 0);

  progress->SetStatus(GetMessageText(kMsgBuildingTree));
  progress->SetMarquee(true);
  FileTree tree(log_);
  if (!tree.Build(set)) {
    log_->PrintLine(L"  Error: Failed to build file tree.");
    return Fail(output, 0);
  }
  if (type_ == FsDvdVideo) {
    DvdVideo dvd(log_);
    // Must come before PlaceData, which adds each node's padding to the cursor.
    if (!dvd.CalcFilePadding(tree)) {
      log_->PrintLine(L"  Error: Failed to calculate file padding for DVD-Video file system.");
      return Fail(output, 0);
    }
    dvd.PrintFilePadding(tree);
  }
  if (!writeIso_ && boot_.HasImages())
    log_->PrintLine(L"  Warning: Boot images need an ISO9660 file system; this image is not bootable.");

  SectorManager sectors(uint64_t(sectorOffset) + 16);
  UdfWriter udf(log_, output, &sectors, &udf_, true, sectorOffset);
  // With UDF and boot images, the boot layout writes the recognition
  // sequence and the images are written after the structures (BootLayout).
  bool bootWithUdf = writeIso_ && writeUdf_ && boot_.HasImages();
  BootLayout bootLayout(&boot_, bootWithUdf ? &udf : nullptr);
  IsoWriter iso(log_, output, &sectors, &iso_, &joliet_, boot_.HasImages() ? &bootLayout : nullptr, true,
                writeJoliet_);
  // UDF lists the nodes the data walk reaches and that get data here.
  bool skipLarge = SkipsLargeFiles();
  // Without this filter UDF would list files that get no data in this image.
  udf.SetListing(DataDepthLimit(), [this, skipLarge](const FileTreeNode& node) {
    return !node.IsImported() && !(skipLarge && IsTooLargeForIso(node));
  });
  if (writeIso_ && writeUdf_) {
    int maxLevel = iso_.GetMaxDirLevel();
    for (const FileSetEntry& entry : set) {
      if (CountPathLevels(entry) <= maxLevel) continue;
      log_->PrintLine(L"  Folders deeper than %d levels are written to the UDF file system only.", maxLevel);
      break;
    }
  }
  // Normally the ISO9660 tables and directories come first. If they would reach too far towards
  // the anchor, the UDF partition is placed ahead of them.
  bool udfFirst = writeIso_ && writeUdf_ && !IsoFitsBeforeUdf(set, tree, sectorOffset);
  if (udfFirst) log_->PrintLine(L"  ISO9660 directories follow the UDF entries.");

  int result = 1;
  // The allocation order from here on is the layout of the image. The write calls further down
  // repeat it under the same conditions, so a change to one block needs the same change in the
  // other.
  if (writeIso_ && (result = iso.AllocateHeader()) != 1) return Fail(output, result);
  if (writeUdf_ && !bootWithUdf && (result = udf.AllocateHeader()) != 1) return Fail(output, result);
  if (udfFirst && (result = udf.AllocatePartition(tree)) != 1) return Fail(output, result);
  if (writeIso_ && (result = iso.AllocatePathTables(progress, set, tree)) != 1) return Fail(output, result);
  if (writeIso_ && (result = iso.AllocateDirEntries(tree)) != 1) return Fail(output, result);
  if (writeUdf_ && !udfFirst && (result = udf.AllocatePartition(tree)) != 1) return Fail(output, result);
  if (bootWithUdf) {
    // Read before the allocation below, which moves the next free sector past the images.
    bootLayout.SetImagesStart(sectors.GetNextFree());
    sectors.AllocateSectors(this, 0, boot_.GetDataSectors());
  }
  uint64_t dataStart = sectors.GetNextFree(), dataEnd = dataStart;
  // From here on the position of every file is known, which the directories need before they can
  // be written.
  if (!PlaceData(tree, progress, dataStart, &dataEnd)) {
    log_->PrintLine(L"  Error: Could not calculate necessary file system information.");
    return Fail(output, 0);
  }
  sectors.AllocateDataSectors(dataEnd - dataStart);

  if (writeIso_ && (result = iso.WriteHeader(set, tree)) != 1) return Fail(output, result);
  if (writeUdf_ && !bootWithUdf && (result = udf.WriteHeader()) != 1) return Fail(output, result);
  if (udfFirst && (result = udf.WritePartition(tree)) != 1) return Fail(output, result);
  if (writeIso_ && (result = iso.WritePathTables(set, tree, progress)) != 1) return Fail(output, result);
  if (writeIso_ && (result = iso.WriteDirEntries(tree, progress)) != 1) return Fail(output, result);
  if (writeUdf_ && !udfFirst && (result = udf.WritePartition(tree)) != 1) return Fail(output, result);
  if (bootWithUdf && !boot_.WriteImages(*output)) {
    log_->PrintLine(L"  Error: Failed to write images.");
    return Fail(output, 0);
  }
  // Catches a structure that wrote more or less than it allocated, before any file data lands in
  // the wrong place. With an offset of 1000 and data from sector 1300, exactly 300 sectors must
  // have been written.
  if (output->TotalWritten() - startBytes != (dataStart - sectorOffset) * kSectorSize) {
    log_->PrintLine(L"  Error: The file system structures do not end at sector %I64u.", dataStart);
    return Fail(output, 0);
  }

  progress->SetStatus(GetMessageText(kMsgWritingData));
  progress->SetMarquee(false);
  // The length of the data is now known, so the marquee gives way to real progress.
  wlcore::ProgressTracker tracker(progress, sectors.GetDataLength() * kSectorSize);
  copyBuffer_.reset(new (std::nothrow) uint8_t[copyBlockSize_]);
  if (!copyBuffer_) {
    log_->PrintLine(L"  Error: Out of memory for a copy buffer of %u bytes.", copyBlockSize_);
    return Fail(output, 0);
  }
  // A cancel arrives here as -1 and is returned as such.
  if ((result = WriteData(output, tree, &tracker)) != 1) return Fail(output, result);
  if (output->TotalWritten() - startBytes != (dataEnd - sectorOffset) * kSectorSize) {
    log_->PrintLine(L"  Error: The file data does not end at sector %I64u.", dataEnd);
    return Fail(output, 0);
  }
  // The tail of the UDF volume lies behind the file data and so has to wait for it.
  if (writeUdf_ && (result = udf.WriteTail()) != 1) return Fail(output, result);

  // The map is filled before the last flush, so it can hold entries even when Create then returns
  // 0.
  if (pathMap) FillPathMap(tree, pathMap);
  if (observer_) observer_(tree);
  // The amount has to be read before flushing; if fewer bytes go out, the end of the image is
  // missing.
  int64_t pending = output->Buffered();
  if (output->Flush() != pending) {
    log_->PrintLine(L"  Error: Unable to write the end of the disc image.");
    return 0;
  }
  return 1;
}

}  // namespace wlfilesystem
