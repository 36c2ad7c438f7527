/*
 * Builds the UDF part of a disc image in two passes over one file tree. The allocation pass
 * decides which nodes are listed, gives each a UDF name and stores in the nodes how many sectors
 * every subtree takes. The writing pass then emits everything in sequence, and uses those stored
 * sizes to tell a folder where its children will lie before they are written. The tree and its
 * listings must therefore stay unchanged between the two passes. Sectors count from the start of
 * the disc, blocks from GetPartitionStart().
 */
#include "image/udf_writer.h"

#include <unordered_set>
#include <vector>

#include "core/clock.h"
#include "core/file.h"
#include "core/text.h"
#include "image/long_names.h"

namespace wlfilesystem {
namespace {
bool Fits32(uint64_t v) { return v <= 0xFFFFFFFFull; }

// Longest identifier, in code units.
constexpr size_t kMaxUdfName = 127;

// Names of up to 127 units stay as they are (they are unique already: the
// file set holds each path once). Longer ones are cut keeping their
// extension; a cut name that meets a sibling's name gets "~n" at the end of
// its base, so that no file is lost to another of the same name.
void NameChildren(FileTreeNode& folder) {
  // Short names are claimed in a pass of their own, so a cut name cannot take the name of an uncut
  // sibling that comes later in the listing.
  std::unordered_set<std::wstring> taken;
  for (FileTreeNode* child : folder.udfListing)
    if (child->fileName.size() <= kMaxUdfName) taken.insert(child->udfName = child->fileName);
  for (FileTreeNode* child : folder.udfListing) {
    if (child->fileName.size() <= kMaxUdfName) continue;
    std::wstring cut = CutKeepingExtension(child->fileName, kMaxUdfName), name = cut;
    // Each try numbers the first cut again rather than the last try, so suffixes do not pile up.
    // Of two long names with the same cut, the first keeps it and the second gets "~1", unless
    // that is taken too.
    for (unsigned n = 1; taken.count(name); ++n) name = NumberedName(cut, n, kMaxUdfName);
    taken.insert(child->udfName = name);
  }
}
}  // namespace

UdfWriter::UdfWriter(wlcore::Log* log, SectorOutStream* out, SectorManager* sectors, Udf* udf, bool takeFileTimes,
                     uint32_t sectorOffset)
    : log_(log), out_(out), sectors_(sectors), udf_(udf), takeFileTimes_(takeFileTimes), offset_(sectorOffset),
      hasData_([](const FileTreeNode&) { return true; }) {
  // The clock is read once, so that all descriptors, and entries without times of their own, carry
  // the same moment.
  SYSTEMTIME now;
  wlcore::GetLocalNow(&now);
  wlcore::SystemTimeToTm(now, &creation_);
  creationTime_ = MakeUdfTime(creation_);
}

// Takes effect in AllocatePartition, where the listing is made, so it must be called before that.
void UdfWriter::SetListing(int maxDirLevel, std::function<bool(const FileTreeNode&)> hasData) {
  maxDirLevel_ = maxDirLevel;
  hasData_ = std::move(hasData);
}

int UdfWriter::AllocateHeader() {
  sectors_->AllocateBytes(this, kRecognition, 3 * kSectorSize);
  return 1;
}

void UdfWriter::ListChildren(FileTree& tree) {
  files_ = folders_ = 0;
  struct Item {
    FileTreeNode* node;
    int level;
  };
  // An explicit stack replaces recursion; the level travels with the node because the tree does
  // not supply it here.
  std::vector<Item> stack{{tree.GetRoot(), 1}};
  while (!stack.empty()) {
    Item folder = stack.back();
    stack.pop_back();
    // Cleared first, so that a second allocation does not list children twice.
    folder.node->udfListing.clear();
    for (auto& child : folder.node->children) {
      // With a maximum of 8, a folder on level 7 still lists its subfolders, while one on level 8
      // lists only its files.
      bool listed = child->IsFolder() ? folder.level < maxDirLevel_ : hasData_(*child);
      if (!listed) continue;
      folder.node->udfListing.push_back(child.get());
      if (child->IsFolder()) {
        ++folders_;
        stack.push_back({child.get(), folder.level + 1});
      } else {
        ++files_;
      }
    }
    // Names are settled once the listing is complete, since only listed siblings can clash, and
    // before StreamLength measures them.
    NameChildren(*folder.node);
  }
}

// Must give exactly the bytes that WriteFolderStream appends, because the layout is computed from
// this figure before any stream exists.
uint64_t UdfWriter::StreamLength(const FileTreeNode& folder) const {
  uint64_t length = 40;  // the parent entry
  for (const FileTreeNode* child : folder.udfListing) length += udf_->IdentifierSize(child->udfName);
  return length;
}

int UdfWriter::AllocatePartition(FileTree& tree) {
  uint64_t next = sectors_->GetNextFree();
  // The 33 sectors are one for the integrity descriptor and 16 for each of the two sequences. With
  // offset 0 the anchor is at 256, so 223 is the last start that passes.
  if (next + 33 > GetAnchorSector()) {
    // The integrity descriptor and both sequences must end before the
    // anchor; writing them anyway would overwrite it or the ISO9660 area.
    log_->PrintLine(L"  Error: The volume structures before UDF end at sector %I64u; UDF needs them to end by "
                    L"sector %I64u.",
                    next, GetAnchorSector() - 34);
    return 0;
  }
  // Reserves through the file set descriptor, not just up to the anchor. With offset 0 and a start
  // of 223 that is 258 - 223 = 35 sectors: 33, the anchor and the file set.
  sectors_->AllocateSectors(this, kDescriptors, GetPartitionStart() + 1 - next);

  ListChildren(tree);
  // Folders in stack order; sizes of a folder's entry and stream first, then
  // the totals from the leaves up.
  std::vector<FileTreeNode*> folders{tree.GetRoot()};
  // The vector grows while it is walked, hence the index instead of an iterator. A folder is
  // appended only after its parent.
  for (size_t i = 0; i < folders.size(); ++i) {
    FileTreeNode* folder = folders[i];
    // One sector for the folder's entry, then its identifier stream in whole sectors.
    folder->udfSectors = 1 + SectorsOf(StreamLength(*folder));
    folder->udfSubdirCount = 0;
    for (FileTreeNode* child : folder->udfListing) {
      if (child->IsFolder()) {
        ++folder->udfSubdirCount;
        folders.push_back(child);
      } else {
        // Only the entry of a file counts here; its data is placed elsewhere.
        child->udfSectors = child->udfTotalSectors = 1;
      }
    }
  }
  // Going backwards meets children before their parents, so each child's total is final when it is
  // added. A root of 2 sectors with two files and an empty subfolder of 2 sectors totals 2 + 1 + 1
  // + 2 = 6.
  for (size_t i = folders.size(); i-- > 0;) {
    FileTreeNode* folder = folders[i];
    folder->udfTotalSectors = folder->udfSectors;
    for (FileTreeNode* child : folder->udfListing) folder->udfTotalSectors += child->udfTotalSectors;
  }
  partitionSectors_ = tree.GetRoot()->udfTotalSectors;
  sectors_->AllocateSectors(this, kEntries, partitionSectors_);
  return 1;
}

int UdfWriter::WriteHeader() {
  // One sector each, filling the three that AllocateHeader reserved. Readers expect this order,
  // with NSR02 between the begin and end marks.
  for (const char* id : {"BEA01", "NSR02", "TEA01"}) {
    if (!udf_->WriteRecognition(*out_, id)) {
      log_->PrintLine(L"  Error: Failed to write initial UDF volume descriptors.");
      return 0;
    }
  }
  return 1;
}

UdfTime UdfWriter::TimeOr(const tm* value) const { return value ? MakeUdfTime(*value) : creationTime_; }

// Writes the node's entry, and for a folder its stream, at *block, then moves both counters past
// what was written. The node's udfEntryBlock must already be set, by the parent's stream or, for
// the root, by WritePartition.
bool UdfWriter::WriteNode(FileTreeNode& node, uint32_t* block, uint64_t* uniqueId) {
  // The parent has already recorded this block in its stream, so any drift between the computed
  // layout and the real position has to stop the image.
  if (node.udfEntryBlock != *block) {
    log_->PrintLine(L"  Error: UDF entry of \"%s\" placed at block %u but due at %u.", node.fileName.c_str(),
                    node.udfEntryBlock, *block);
    return false;
  }
  UdfEntry entry;
  entry.folder = node.IsFolder();
  entry.uniqueId = *uniqueId;
  tm modified, created;
  bool haveTimes = false;
  if (!node.fullPath.empty()) {
    // The takeFileTimes_ setting governs files only; folders with a source path are always asked.
    // Nodes without a path, and failed queries, fall back to the creation time, so the two tm
    // values are read only after a successful query.
    haveTimes = node.IsFolder() ? wlcore::Directory::GetTimes(node.fullPath.c_str(), nullptr, &modified, &created)
                                : takeFileTimes_ &&
                                      wlcore::File::GetFileTimes(node.fullPath.c_str(), nullptr, &modified, &created);
  }
  // The access time is the image's own: a source's moves whenever it is read
  // (making the previous image did so), so recording it would make two images
  // of the same tree made one after another differ.
  entry.access = creationTime_;
  entry.modification = TimeOr(haveTimes ? &modified : nullptr);
  entry.attribute = TimeOr(haveTimes ? &created : nullptr);

  uint64_t streamLength = 0;
  if (node.IsFolder()) {
    streamLength = StreamLength(node);
    // One link for the folder itself and one for the parent entry in each subfolder: a folder with
    // three subfolders has 4.
    entry.linkCount = uint16_t(node.udfSubdirCount + 1);
    entry.length = streamLength;
    entry.dataBlock = *block + 1;
  } else {
    entry.length = node.fileSize;
    // An empty file owns no sectors, so its extent is neither checked nor recorded.
    if (node.fileSize > 0) {
      // Files with data in this session lie inside the partition.
      if (node.isoExtentSector < GetPartitionStart() + 1 || !Fits32(node.isoExtentSector - GetPartitionStart())) {
        log_->PrintLine(L"  Error: The data of \"%s\" at sector %I64u lies outside the UDF partition.",
                        node.fileName.c_str(), node.isoExtentSector);
        return false;
      }
      // With offset 0 the partition starts at 257, so data at sector 300 becomes block 43.
      entry.dataBlock = uint32_t(node.isoExtentSector - GetPartitionStart());
    }
    if (udf_->IsDvdVideo() && node.fileSize > kMaxDvdVideoFile) {
      log_->PrintLine(L"  Error: \"%s\" has %I64u bytes; a DVD-Video file system holds files below 1 GiB.",
                      node.fileName.c_str(), node.fileSize);
      return false;
    }
    // An entry must fit in one sector: 176 bytes are fixed and each extent adds 16. With 2048-byte
    // sectors that leaves room for 117 extents.
    if (176 + Udf::ExtentCount(node.fileSize) * 16 > kSectorSize) {
      log_->PrintLine(L"  Error: \"%s\" has too many extents for one UDF file entry.", node.fileName.c_str());
      return false;
    }
  }
  // The counters advance only after a successful write. Unique ids run 0 for the root, then 16, 17
  // and so on; 1 to 15 are skipped because UDF reserves them.
  if (!udf_->WriteFileEntry(*out_, *block, entry)) return false;
  *uniqueId = *uniqueId == 0 ? 16 : *uniqueId + 1;
  *block += 1;
  if (!node.IsFolder()) return true;
  if (!WriteFolderStream(node, *block, streamLength)) return false;
  *block += uint32_t(SectorsOf(streamLength));
  return true;
}

// Builds the folder's identifiers in memory and, on the way, gives each listed child the block
// where WriteNode will later expect it.
bool UdfWriter::WriteFolderStream(FileTreeNode& folder, uint32_t streamBlock, uint64_t streamLength) {
  identifiers_.clear();
  // The root has no parent and names itself.
  const FileTreeNode* parent = folder.parent ? folder.parent : &folder;
  udf_->AppendIdentifier(&identifiers_, streamBlock, nullptr, true, parent->udfEntryBlock);
  // Children follow the folder's own sectors, each after the whole subtree of the one before. For
  // a folder at block 1 with 2 sectors and a first child totalling 3, the children start at 3 and
  // 6.
  uint32_t childBlock = folder.udfEntryBlock + uint32_t(folder.udfSectors);
  for (FileTreeNode* child : folder.udfListing) {
    child->udfEntryBlock = childBlock;
    childBlock += uint32_t(child->udfTotalSectors);
    // The tag records the block in which the identifier begins, even when it runs on into the next
    // one.
    uint32_t tagBlock = streamBlock + uint32_t(identifiers_.size() / kSectorSize);
    udf_->AppendIdentifier(&identifiers_, tagBlock, &child->udfName, child->IsFolder(), child->udfEntryBlock);
  }
  // A different length would shift every later block, so it is caught before any of the stream is
  // written.
  if (identifiers_.size() != streamLength) return false;
  // Written in pieces below 4 GiB each (a stream is far smaller in practice).
  size_t at = 0;
  while (at < identifiers_.size()) {
    uint32_t part = uint32_t(std::min<size_t>(identifiers_.size() - at, 1u << 30));
    if (out_->Write(identifiers_.data() + at, part) != int64_t(part)) return false;
    at += part;
  }
  // The next entry must begin on a sector boundary; a stream that ends on one needs no padding.
  return out_->BytesInSector() == 0 || out_->PadSector();
}

// Writes in sequence from the integrity descriptor to the last entry, with zeros in the gaps, so
// the output must already stand at the start of the descriptor area. The data area must be placed
// by now, as its end fixes the partition length.
int UdfWriter::WritePartition(FileTree& tree) {
  uint64_t s = sectors_->GetStart(this, kDescriptors);
  uint64_t dataEnd = sectors_->GetDataStart() + sectors_->GetDataLength();
  // A finished allocation counts at least the root's entry, so zero means that none was made.
  if (partitionSectors_ == 0) {
    log_->PrintLine(L"  Error: Cannot write UDF parition since no space has been reserved for it.");
    return 0;
  }
  if (!Fits32(partitionSectors_)) {
    log_->PrintLine(L"  Error: UDF partition is too large (%I64u sectors).", partitionSectors_);
    return 0;
  }
  if (!Fits32(s)) {
    log_->PrintLine(L"  Error: Error during sector space allocation. Start of UDF main descriptors %I64d.", s);
    return 0;
  }
  if (!Fits32(sectors_->GetDataLength()) || !Fits32(dataEnd)) {
    log_->PrintLine(L"  Error: File data too large (%I64d sectors) for UDF.", sectors_->GetDataLength());
    return 0;
  }
  // The partition runs from the file set descriptor to the end of the data
  // (P + D + 1 sectors when the data follows the entries directly).
  uint32_t partitionLength = uint32_t(dataEnd - GetPartitionStart());
  uint32_t start = uint32_t(s);
  // Nodes below the root use unique ids from 16 to 15 + files + folders, so adding 17 gives a
  // number above all of them. The listing leaves the root out of folders_, hence the + 1.
  if (!udf_->WriteIntegrity(*out_, start, creationTime_, uint64_t(files_) + folders_ + 17, partitionLength, files_,
                            folders_ + 1)) {
    log_->PrintLine(L"  Error: Failed to write UDF logical integrity descriptor.");
    return 0;
  }
  auto fail = [this](const wchar_t* line) {
    log_->PrintLine(line);
    return 0;
  };
  // Both sequences hold the same descriptors and sequence numbers; only the sectors differ. Six
  // descriptors and ten zero sectors make the 16 that separate the two bases.
  for (uint32_t base : {start + 1, start + 17}) {
    if (!udf_->WritePrimary(*out_, base, 0, creationTime_))
      return fail(L"  Error: Failed to write UDF primary volume descriptor.");
    if (!udf_->WriteImplementationUse(*out_, base + 1, 1))
      return fail(L"  Error: Failed to write UDF implementation use descriptor.");
    if (!udf_->WritePartition(*out_, base + 2, 2, uint32_t(GetPartitionStart()), partitionLength))
      return fail(L"  Error: Failed to write UDF partition descriptor.");
    if (!udf_->WriteLogicalVolume(*out_, base + 3, 3, start))
      return fail(L"  Error: Failed to write UDF logical partition descriptor.");
    if (!udf_->WriteUnallocated(*out_, base + 4, 4))
      return fail(L"  Error: Failed to write UDF unallocated space descriptor.");
    if (!udf_->WriteTerminator(*out_, base + 5)) return fail(L"  Error: Failed to write UDF descriptor terminator.");
    if (!out_->WriteZeros(10 * kSectorSize)) return 0;
  }
  // Fills from the end of the reserve sequence to the anchor. A start of 200 with offset 0 leaves
  // 256 - 233 = 23 sectors, a start of 223 none.
  if (!out_->WriteZeros((GetAnchorSector() - (s + 33)) * kSectorSize)) return 0;
  if (!udf_->WriteAnchor(*out_, uint32_t(GetAnchorSector()), start + 1, start + 17)) {
    log_->PrintLine(L"  Error: Failed to write anchor volume descriptor pointer.");
    return 0;
  }
  // No parent stream places the root, so its block is set by hand, right after the file set in
  // block 0. Its own stream and WriteNode's check both read it.
  tree.GetRoot()->udfEntryBlock = 1;
  if (!udf_->WriteFileSet(*out_, creationTime_, 1)) {
    log_->PrintLine(L"  Error: Failed to write file set descriptor.");
    return 0;
  }

  // Depth first: a folder, then each listed child with everything below it.
  uint32_t block = 1;
  uint64_t uniqueId = 0;
  std::vector<FileTreeNode*> work{tree.GetRoot()};
  while (!work.empty()) {
    FileTreeNode* node = work.back();
    work.pop_back();
    if (!WriteNode(*node, &block, &uniqueId)) {
      log_->PrintLine(L"  Error: Failed to write file UDF partition.");
      return 0;
    }
    // Pushed in reverse so that the first child is popped next, which is the order in which
    // WriteFolderStream handed out the blocks.
    if (node->IsFolder())
      for (auto it = node->udfListing.rbegin(); it != node->udfListing.rend(); ++it) work.push_back(*it);
  }
  // Counting began at block 1, so P sectors of entries must end at P + 1; otherwise whatever
  // follows would not lie where it was allocated.
  if (block != partitionSectors_ + 1) {
    log_->PrintLine(L"  Error: UDF entries took %u blocks instead of %I64u.", block - 1, partitionSectors_);
    return 0;
  }
  return 1;
}

int UdfWriter::WriteTail() {
  // This is the first sector after the data, where the output must stand now. The closing anchor
  // names the same two sequences as the one at GetAnchorSector().
  uint64_t last = sectors_->GetDataStart() + sectors_->GetDataLength();
  if (!Fits32(last)) {
    log_->PrintLine(L"  Error: File data too large, last data sector is %I64d.", last);
    return 0;
  }
  uint64_t s = sectors_->GetStart(this, kDescriptors);
  if (!udf_->WriteAnchor(*out_, uint32_t(last), uint32_t(s + 1), uint32_t(s + 17))) {
    log_->PrintLine(L"  Error: Failed to write anchor volume descriptor pointer.");
    return 0;
  }
  return 1;
}

}  // namespace wlfilesystem
