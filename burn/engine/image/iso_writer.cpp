#include "image/iso_writer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/clock.h"
#include "core/file.h"
#include "core/text.h"

namespace wlfilesystem {
namespace {

constexpr uint32_t kSectorsPerPiece = uint32_t(kMaxExtentBytes / kSectorSize);  // 0x1FFFFF
constexpr uint32_t kMaxRenumber = 99999999;

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
void PutLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void PutBe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void PutBoth32(uint8_t* p, uint32_t v) { PutLe32(p, v); PutBe32(p + 4, v); }
void PutBoth16(uint8_t* p, uint16_t v) { PutLe16(p, v); PutBe16(p + 2, v); }

bool Fits32(uint64_t v) { return v <= 0xFFFFFFFFull; }

std::string ToUpperAscii(const std::wstring& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && i < s.size(); ++i) {
    wchar_t c = s[i];
    out += (c >= L'a' && c <= L'z') ? char(c - 32) : (c < 0x80 ? char(c) : '\x01');
  }
  return out;
}

std::wstring ToUpperWide(const std::wstring& s) {
  std::wstring out = s;
  for (wchar_t& c : out)
    if (c >= L'a' && c <= L'z') c = wchar_t(c - 32);
  return out;
}

// The name without its ";1".
template <class S>
S WithoutVersion(const S& name, bool hasVersion) {
  return hasVersion ? name.substr(0, name.size() - 2) : name;
}

// Writes the counter over the end of the base (the whole base when it is
// shorter than the digits), keeping the extension; an over-long result loses
// characters at the end of its extension.
template <class S>
S Renumber(const S& key, uint32_t counter, size_t limit, bool isFolder) {
  std::string digits = std::to_string(counter);
  size_t dot = isFolder ? S::npos : key.rfind('.');
  S base = dot == S::npos ? key : key.substr(0, dot);
  S tail = dot == S::npos ? S() : key.substr(dot);
  S number(digits.begin(), digits.end());
  base = base.size() >= number.size() ? base.substr(0, base.size() - number.size()) + number : number;
  S result = base + tail;
  if (result.size() > limit) result.resize(limit);
  return result;
}

// Sort key of a record name (ECMA-119 9.3): name part, then extension, each
// as if padded with blanks. No name character is below a blank, so a plain
// comparison of the parts gives the same order.
template <class S>
bool RecordNameLess(const S& a, const S& b) {
  size_t da = a.find('.'), db = b.find('.');
  S na = a.substr(0, da), nb = b.substr(0, db);
  if (na != nb) return na < nb;
  S ea = da == S::npos ? S() : a.substr(da + 1), eb = db == S::npos ? S() : b.substr(db + 1);
  return ea < eb;
}

std::string StripVersion(const std::string& s) {
  size_t semi = s.find(';');
  return semi == std::string::npos ? s : s.substr(0, semi);
}
std::wstring StripVersion(const std::wstring& s) {
  // Joliet names may not hold ";" except the version: the substitution removed
  // every other one.
  size_t semi = s.rfind(L';');
  return semi == std::wstring::npos ? s : s.substr(0, semi);
}

struct FolderAtLevel {
  FileTreeNode* node;
  int level;
};

}  // namespace

void MakeRecordDate(const tm& t, int8_t zoneOffset, uint8_t out[7]) {
  out[0] = uint8_t(t.tm_year);
  out[1] = uint8_t(t.tm_mon + 1);
  out[2] = uint8_t(t.tm_mday);
  out[3] = uint8_t(t.tm_hour);
  out[4] = uint8_t(t.tm_min);
  out[5] = uint8_t(std::min(t.tm_sec, 59));
  out[6] = uint8_t(zoneOffset);
}

void MakeVolumeDate(const tm& t, int8_t zoneOffset, uint8_t out[17]) {
  char text[32];
  snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", (t.tm_year + 1900) % 10000, t.tm_mon + 1, t.tm_mday,
           t.tm_hour, t.tm_min, std::min(t.tm_sec, 59));
  memcpy(out, text, 16);
  out[16] = uint8_t(zoneOffset);
}

IsoWriter::IsoWriter(wlcore::Log* log, SectorOutStream* out, SectorManager* sectors, Iso9660* iso, Joliet* joliet,
                     BootSupport* boot, bool useFileTimes, bool jolietEnabled)
    : log_(log), out_(out), sectors_(sectors), iso_(iso), joliet_(joliet), boot_(boot),
      useFileTimes_(useFileTimes), jolietEnabled_(jolietEnabled) {
  SYSTEMTIME now;
  wlcore::GetLocalNow(&now);
  wlcore::SystemTimeToTm(now, &creationTime_);
  // The zone offset in 15-minute units, without the daylight-saving bias.
  zoneOffset_ = int8_t(-wlcore::GetTimeZoneBias() / 15);
  MakeRecordDate(creationTime_, zoneOffset_, creationDate_);
}

bool IsoWriter::IsListed(const FileTreeNode& child, int level) const {
  if (child.IsFolder()) return level < iso_->GetMaxDirLevel();
  return child.fileSize <= kMaxExtentBytes || iso_->AllowsFragmentation();
}

// ---- Allocation ----

int IsoWriter::AllocateHeader() {
  uint64_t descriptors = 2;  // primary and terminator
  if (boot_ && boot_->HasImages()) ++descriptors;
  if (iso_->GetInterchangeLevel() == Iso9660_1999) ++descriptors;
  if (jolietEnabled_) ++descriptors;
  sectors_->AllocateBytes(this, kDescriptors, descriptors * kSectorSize);
  if (boot_ && boot_->HasImages()) {
    sectors_->AllocateBytes(this, kBootCatalog, boot_->CatalogBytes());
    sectors_->AllocateSectors(this, kBootImages, boot_->ImageSectors());
  }
  return 1;
}

void IsoWriter::ReportDeepEntries(wlcore::Progress* progress, const FileSet& set) {
  int maxLevel = iso_->GetMaxDirLevel();
  int passes = jolietEnabled_ ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    bool warned = false;
    for (const FileSetEntry& entry : set) {
      if (CountPathLevels(entry) <= maxLevel) continue;
      if (!warned) {
        log_->PrintLine(L"  Warning: The directory structure is deeper than %d levels. Deep files and folders will be ignored.",
                        maxLevel);
        progress->Notify(wlcore::Progress::kWarning, GetMessageText(kMsgDeepStructure), maxLevel);
        warned = true;
      }
      log_->PrintLine(L"  Skipping: %s.", entry.internalPath.c_str());
      progress->Notify(wlcore::Progress::kWarning, GetMessageText(kMsgSkipping), entry.internalPath.c_str());
    }
  }
}

bool IsoWriter::NameFolderChildren(FileTreeNode& folder, int level) {
  std::vector<FileTreeNode*> listed;
  for (auto& child : folder.children)
    if (IsListed(*child, level)) listed.push_back(child.get());

  bool isoVersion = iso_->AppendsVersion();
  bool jolietVersion = joliet_->GetIncludeVersionInfo();

  // ISO9660: names that came out unchanged (only cut) claim theirs first.
  {
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, uint32_t> nextCounter;
    std::vector<std::string> converted(listed.size());
    std::vector<bool> unchanged(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      const FileTreeNode& n = *listed[i];
      converted[i] = iso_->MakeName(n.fileName, n.IsFolder());
      std::string bare = WithoutVersion(converted[i], !n.IsFolder() && isoVersion);
      unchanged[i] = bare == ToUpperAscii(n.fileName, bare.size());
    }
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < listed.size(); ++i) {
        if (unchanged[i] != (pass == 0)) continue;
        FileTreeNode& n = *listed[i];
        bool version = !n.IsFolder() && isoVersion;
        std::string key = WithoutVersion(converted[i], version);
        if (taken.count(key)) {
          std::string original = key;
          uint32_t c = nextCounter.count(original) ? nextCounter[original] : 1;
          size_t limit = iso_->NameLimit(n.IsFolder());
          for (;; ++c) {
            if (c > kMaxRenumber) {
              log_->PrintLine(L"  Error: Unable to calculate unique ISO9660 name for %s.", n.fullPath.c_str());
              return false;
            }
            key = Renumber(original, c, limit, n.IsFolder());
            if (!taken.count(key)) break;
          }
          nextCounter[original] = c + 1;
        }
        taken.insert(key);
        n.isoName = version ? key + ";1" : key;
      }
    }
  }

  if (jolietEnabled_) {
    std::unordered_set<std::wstring> taken;
    std::unordered_map<std::wstring, uint32_t> nextCounter;
    std::vector<std::wstring> converted(listed.size());
    std::vector<bool> unchanged(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      const FileTreeNode& n = *listed[i];
      converted[i] = joliet_->MakeName(n.fileName, n.IsFolder());
      std::wstring bare = WithoutVersion(converted[i], !n.IsFolder() && jolietVersion);
      unchanged[i] = ToUpperWide(bare) == ToUpperWide(n.fileName.substr(0, bare.size()));
    }
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < listed.size(); ++i) {
        if (unchanged[i] != (pass == 0)) continue;
        FileTreeNode& n = *listed[i];
        bool version = !n.IsFolder() && jolietVersion;
        std::wstring key = WithoutVersion(converted[i], version);
        if (taken.count(key)) {
          std::wstring original = key;
          uint32_t c = nextCounter.count(original) ? nextCounter[original] : 1;
          for (;; ++c) {
            if (c > kMaxRenumber) {
              log_->PrintLine(L"  Error: Unable to calculate unique Joliet name for %s.", n.fullPath.c_str());
              return false;
            }
            key = Renumber(original, c, joliet_->GetMaxLength(), n.IsFolder());
            if (!taken.count(key)) break;
          }
          nextCounter[original] = c + 1;
        }
        taken.insert(key);
        n.jolietName = version ? key + L";1" : key;
      }
    }
  }

  folder.isoListing = listed;
  std::sort(folder.isoListing.begin(), folder.isoListing.end(), [](const FileTreeNode* a, const FileTreeNode* b) {
    return RecordNameLess(StripVersion(a->isoName), StripVersion(b->isoName));
  });
  if (jolietEnabled_) {
    folder.jolietListing = listed;
    std::sort(folder.jolietListing.begin(), folder.jolietListing.end(),
              [](const FileTreeNode* a, const FileTreeNode* b) {
                return RecordNameLess(StripVersion(a->jolietName), StripVersion(b->jolietName));
              });
  }
  return true;
}

bool IsoWriter::AssignNames(FileTree& tree) {
  std::vector<FolderAtLevel> stack{{tree.GetRoot(), 1}};
  while (!stack.empty()) {
    FolderAtLevel f = stack.back();
    stack.pop_back();
    if (!NameFolderChildren(*f.node, f.level)) return false;
    for (FileTreeNode* child : f.node->isoListing)
      if (child->IsFolder()) stack.push_back({child, f.level + 1});
  }
  return true;
}

uint64_t IsoWriter::PathTableBytes(FileTree& tree, bool joliet) const {
  uint64_t size = 10;  // the root's record
  std::vector<const FileTreeNode*> stack{tree.GetRoot()};
  while (!stack.empty()) {
    const FileTreeNode* folder = stack.back();
    stack.pop_back();
    for (const FileTreeNode* child : folder->isoListing) {
      if (!child->IsFolder()) continue;
      uint64_t n = joliet ? 2 * child->jolietName.size() : child->isoName.size();
      size += 8 + n + (n & 1);
      stack.push_back(child);
    }
  }
  return size;
}

int IsoWriter::AllocatePathTables(wlcore::Progress* progress, const FileSet& set, FileTree& tree) {
  ReportDeepEntries(progress, set);
  if (!AssignNames(tree)) return 0;
  pathTableSize_ = PathTableBytes(tree, false);
  jolietPathTableSize_ = jolietEnabled_ ? PathTableBytes(tree, true) : 0;
  if (!Fits32(pathTableSize_) || !Fits32(jolietPathTableSize_) || tree.GetFolderCount() >= 0xFFFF) {
    log_->PrintLine(L"  Error: The path table is too large, %I64u and %I64u bytes.", pathTableSize_,
                    jolietPathTableSize_);
    progress->Notify(wlcore::Progress::kError, GetMessageText(kMsgPathTableTooLarge));
    return 0;
  }
  sectors_->AllocateBytes(this, kIsoPathL, pathTableSize_);
  sectors_->AllocateBytes(this, kIsoPathM, pathTableSize_);
  sectors_->AllocateBytes(this, kJolietPathL, jolietPathTableSize_);
  sectors_->AllocateBytes(this, kJolietPathM, jolietPathTableSize_);
  return 1;
}

namespace {
// Record length of a name of n bytes: 33 + n, plus 1 when n is even.
uint64_t RecordLength(uint64_t n) { return 33 + n + ((n & 1) ? 0 : 1); }

uint64_t PieceCount(const FileTreeNode& node) {
  if (node.IsFolder() || node.fileSize <= kMaxExtentBytes) return 1;
  return (node.fileSize + kMaxExtentBytes - 1) / kMaxExtentBytes;
}
}  // namespace

uint64_t IsoWriter::DirectorySectors(const FileTreeNode& folder, bool joliet) const {
  uint64_t fill = 68, sectors = 0;
  const auto& listing = joliet ? folder.jolietListing : folder.isoListing;
  for (const FileTreeNode* child : listing) {
    uint64_t r = RecordLength(joliet ? 2 * child->jolietName.size() : child->isoName.size());
    for (uint64_t piece = PieceCount(*child); piece > 0; --piece) {
      if (fill + r <= kSectorSize) {
        fill += r;
      } else {
        ++sectors;
        fill = r;
      }
    }
  }
  return sectors + (fill ? 1 : 0);
}

int IsoWriter::AllocateDirEntries(FileTree& tree) {
  uint64_t current = sectors_->GetNextFree(), total = 0;
  std::vector<FileTreeNode*> stack{tree.GetRoot()};
  while (!stack.empty()) {
    FileTreeNode* folder = stack.back();
    stack.pop_back();
    uint64_t isoSectors = DirectorySectors(*folder, false);
    uint64_t jolietSectors = jolietEnabled_ ? DirectorySectors(*folder, true) : 0;
    for (FileTreeNode* child : folder->isoListing)
      if (child->IsFolder()) stack.push_back(child);
    folder->isoExtentSector = current;
    current += isoSectors;
    folder->jolietExtentSector = current;
    current += jolietSectors;
    folder->isoExtentLength = isoSectors * kSectorSize;
    folder->jolietExtentLength = jolietSectors * kSectorSize;
    total += isoSectors + jolietSectors;
  }
  dirSectors_ = total;
  sectors_->AllocateSectors(this, kDirRecords, total);
  log_->PrintLine(L"  Allocated directory entries %I64u sectors.", total);
  return 1;
}

// ---- Writing ----

void IsoWriter::FillDescriptorCommon(uint8_t* d, uint32_t pathTableSize, uint32_t tableL, uint32_t tableM,
                                     uint32_t rootSector, uint32_t rootLength) {
  uint64_t volumeSize = sectors_->GetDataStart() + sectors_->GetDataLength();
  PutBoth32(d + 80, uint32_t(volumeSize));
  PutBoth32(d + 132, pathTableSize);
  PutLe32(d + 140, tableL);
  PutBe32(d + 148, tableM);
  uint8_t* root = d + 156;
  memset(root, 0, 34);
  root[0] = 34;
  PutBoth32(root + 2, rootSector);
  PutBoth32(root + 10, rootLength);
  memcpy(root + 18, creationDate_, 7);
  root[25] = 2;
  PutBoth16(root + 28, 1);
  root[32] = 1;
  uint8_t date[17];
  MakeVolumeDate(creationTime_, zoneOffset_, date);
  memcpy(d + 813, date, 17);
  memcpy(d + 830, date, 17);
}

int IsoWriter::WriteHeader(const FileSet&, FileTree& tree) {
  if (pathTableSize_ == 0) {
    log_->PrintLine(L"  Error: Memory for ISO9660 path table has not been allocated.");
    return 0;
  }
  bool booting = boot_ && boot_->HasImages();
  if (booting) {
    uint64_t start = sectors_->GetStart(this, kBootImages), end = start + boot_->ImageSectors();
    if (!Fits32(start) || !Fits32(end)) {
      log_->PrintLine(L"  Error: Invalid boot data sector range (%I64u to %I64u).", start, end);
      return 0;
    }
    if (!boot_->PlaceImages(start)) return 0;
  }
  uint64_t dirStart = sectors_->GetStart(this, kDirRecords);
  if (!Fits32(dirStart)) {
    log_->PrintLine(L"  Error: Invalid start sector of directory entries (%I64u).", dirStart);
    return 0;
  }
  const FileTreeNode* root = tree.GetRoot();
  uint8_t* primary = iso_->PrimaryDescriptor();
  FillDescriptorCommon(primary, uint32_t(pathTableSize_), uint32_t(sectors_->GetStart(this, kIsoPathL)),
                       uint32_t(sectors_->GetStart(this, kIsoPathM)), uint32_t(root->isoExtentSector),
                       uint32_t(root->isoExtentLength));
  if (out_->Write(primary, kSectorSize) != kSectorSize) return 0;

  if (booting) {
    uint64_t catalog = sectors_->GetStart(this, kBootCatalog);
    if (!boot_->WriteBootRecord(*out_, uint32_t(catalog))) {
      log_->PrintLine(L"  Error: Failed to write boot record at sector %I64u.", catalog);
      return 0;
    }
    log_->PrintLine(L"  Wrote El Torito boot record at sector %d.", int(catalog));
  }
  if (iso_->GetInterchangeLevel() == Iso9660_1999) {
    uint8_t enhanced[kSectorSize];
    memcpy(enhanced, primary, kSectorSize);
    enhanced[0] = 2;
    enhanced[6] = 2;
    enhanced[881] = 2;
    if (out_->Write(enhanced, kSectorSize) != kSectorSize) {
      log_->PrintLine(L"  Error: Failed to write supplementary volume descriptor.");
      return 0;
    }
  }
  if (jolietEnabled_) {
    if (!Fits32(root->isoExtentLength)) {
      log_->PrintLine(L"  Error: Root folder is larger (%I64u) than the ISO9660 file system can handle.",
                      root->isoExtentLength);
      return 0;
    }
    uint8_t* supplementary = joliet_->SupplementaryDescriptor();
    FillDescriptorCommon(supplementary, uint32_t(jolietPathTableSize_),
                         uint32_t(sectors_->GetStart(this, kJolietPathL)),
                         uint32_t(sectors_->GetStart(this, kJolietPathM)), uint32_t(root->jolietExtentSector),
                         uint32_t(root->jolietExtentLength));
    if (out_->Write(supplementary, kSectorSize) != kSectorSize) return 0;
  }
  if (out_->Write(iso_->Terminator(), kSectorSize) != kSectorSize) return 0;

  if (booting) {
    if (!boot_->WriteCatalog(*out_)) {
      log_->PrintLine(L"  Error: Failed to write boot catalog.");
      return 0;
    }
    if (!boot_->WriteImages(*out_)) {
      log_->PrintLine(L"  Error: Failed to write images.");
      return 0;
    }
  }
  return 1;
}

bool IsoWriter::WritePathTable(FileTree& tree, bool joliet, bool bigEndian) {
  auto put32 = bigEndian ? PutBe32 : PutLe32;
  auto put16 = bigEndian ? PutBe16 : PutLe16;
  uint8_t record[8 + 256];
  uint64_t written = 0;
  // Breadth first: parents are numbered before their children, and each
  // folder's subfolders follow in identifier order.
  struct Numbered {
    const FileTreeNode* node;
    uint32_t number;
  };
  std::deque<Numbered> queue{{tree.GetRoot(), 1}};
  uint32_t next = 1;
  const FileTreeNode* root = tree.GetRoot();
  memset(record, 0, 10);
  record[0] = 1;
  put32(record + 2, uint32_t(joliet ? root->jolietExtentSector : root->isoExtentSector));
  put16(record + 6, 1);
  if (out_->Write(record, 10) != 10) return false;
  written += 10;
  ++next;
  std::vector<const FileTreeNode*> folders;
  while (!queue.empty()) {
    Numbered parent = queue.front();
    queue.pop_front();
    folders.clear();
    for (const FileTreeNode* child : parent.node->isoListing)
      if (child->IsFolder()) folders.push_back(child);
    if (joliet)
      std::sort(folders.begin(), folders.end(),
                [](const FileTreeNode* a, const FileTreeNode* b) { return a->jolietName < b->jolietName; });
    else
      std::sort(folders.begin(), folders.end(),
                [](const FileTreeNode* a, const FileTreeNode* b) { return a->isoName < b->isoName; });
    for (const FileTreeNode* folder : folders) {
      size_t n = joliet ? 2 * folder->jolietName.size() : folder->isoName.size();
      record[0] = uint8_t(n);
      record[1] = 0;
      put32(record + 2, uint32_t(joliet ? folder->jolietExtentSector : folder->isoExtentSector));
      put16(record + 6, uint16_t(parent.number));
      if (joliet) {
        for (size_t i = 0; i < folder->jolietName.size(); ++i) {
          record[8 + 2 * i] = uint8_t(folder->jolietName[i] >> 8);
          record[9 + 2 * i] = uint8_t(folder->jolietName[i]);
        }
      } else {
        memcpy(record + 8, folder->isoName.data(), n);
      }
      size_t length = 8 + n;
      if (n & 1) record[length++] = 0;
      if (out_->Write(record, uint32_t(length)) != int64_t(length)) return false;
      written += length;
      queue.push_back({folder, next++});
    }
  }
  if (written != (joliet ? jolietPathTableSize_ : pathTableSize_)) return false;
  return out_->BytesInSector() == 0 || out_->PadSector();
}

int IsoWriter::WritePathTables(const FileSet&, FileTree& tree, wlcore::Progress* progress) {
  progress->SetStatus(GetMessageText(kMsgWritingIsoPathTables));
  if (!WritePathTable(tree, false, false)) {
    log_->PrintLine(L"  Error: Failed to write path table (LSBF).");
    return 0;
  }
  if (!WritePathTable(tree, false, true)) {
    log_->PrintLine(L"  Error: Failed to write path table (MSBF).");
    return 0;
  }
  if (!jolietEnabled_) return 1;
  progress->SetStatus(GetMessageText(kMsgWritingJolietPathTables));
  if (!WritePathTable(tree, true, false)) {
    log_->PrintLine(L"  Error: Failed to write Joliet path table (LSBF).");
    return 0;
  }
  if (!WritePathTable(tree, true, true)) {
    log_->PrintLine(L"  Error: Failed to write Joliet path table (MSBF).");
    return 0;
  }
  return 1;
}

const IsoWriter::DiskFacts& IsoWriter::FactsOf(const FileTreeNode& node) {
  DiskFacts& facts = facts_[&node];
  if (facts.known) return facts;
  facts.known = true;
  tm modified;
  bool haveTime = useFileTimes_ && !node.fullPath.empty() &&
                  (node.IsFolder() ? wlcore::Directory::GetTimes(node.fullPath.c_str(), nullptr, &modified, nullptr)
                                   : wlcore::File::GetFileTimes(node.fullPath.c_str(), nullptr, &modified, nullptr));
  if (haveTime) {
    // Through the 16-bit packed form: seconds become even and years outside
    // 1980..2107 wrap round, as the packed form does.
    uint16_t date, time;
    wlcore::TmToDosDateTime(modified, &date, &time);
    wlcore::DosDateTimeToTm(date, time, &modified);
    MakeRecordDate(modified, zoneOffset_, facts.date);
  } else {
    memcpy(facts.date, creationDate_, 7);
  }
  facts.hidden = !node.fullPath.empty() && wlcore::File::IsHidden(node.fullPath.c_str());
  return facts;
}

bool IsoWriter::WriteRecord(const uint8_t* record, size_t length, size_t* fill) {
  if (*fill + length <= kSectorSize) {
    *fill += length;
    if (*fill == kSectorSize) *fill = 0;
  } else {
    if (!out_->PadSector()) return false;
    *fill = length;
  }
  return out_->Write(record, uint32_t(length)) == int64_t(length);
}

int IsoWriter::WriteFolderRecords(const FileTreeNode& folder, bool joliet, wlcore::Progress* progress) {
  uint8_t record[34 + 256];
  size_t fill = 0;
  const FileTreeNode* parent = folder.parent ? folder.parent : &folder;
  // "." and ".."
  for (int i = 0; i < 2; ++i) {
    const FileTreeNode* self = i == 0 ? &folder : parent;
    memset(record, 0, 34);
    record[0] = 34;
    PutBoth32(record + 2, uint32_t(joliet ? self->jolietExtentSector : self->isoExtentSector));
    PutBoth32(record + 10, uint32_t(joliet ? self->jolietExtentLength : self->isoExtentLength));
    memcpy(record + 18, creationDate_, 7);
    record[25] = 2;
    PutBoth16(record + 28, 1);
    record[32] = 1;
    record[33] = uint8_t(i);
    if (!WriteRecord(record, 34, &fill)) return 0;
  }

  const auto& listing = joliet ? folder.jolietListing : folder.isoListing;
  for (const FileTreeNode* child : listing) {
    if (progress->IsCanceled()) return -1;
    const ImportedEntry* imported = nullptr;
    if (child->IsImported()) {
      imported = child->importedData;
      if (!imported) {
        log_->PrintLine(L"  Error: The file \"%s\" does not contain imported session data like advertised.",
                        child->fileName.c_str());
        return 0;
      }
    }
    size_t n = joliet ? 2 * child->jolietName.size() : child->isoName.size();
    size_t length = 33 + n + ((n & 1) ? 0 : 1);
    const DiskFacts& facts = imported ? DiskFacts{} : FactsOf(*child);
    uint64_t remaining = child->IsFolder() ? (joliet ? child->jolietExtentLength : child->isoExtentLength)
                                           : child->fileSize;
    uint64_t sector = child->IsFolder() ? (joliet ? child->jolietExtentSector : child->isoExtentSector)
                                        : child->isoExtentSector;
    uint64_t pieces = PieceCount(*child);
    for (uint64_t piece = 0; piece < pieces; ++piece) {
      uint64_t pieceLength = std::min<uint64_t>(remaining, kMaxExtentBytes);
      remaining -= pieceLength;
      memset(record, 0, length);
      record[0] = uint8_t(length);
      PutBoth32(record + 2, uint32_t(sector + piece * kSectorsPerPiece));
      PutBoth32(record + 10, uint32_t(pieceLength));
      uint8_t flags = 0;
      if (imported) {
        memcpy(record + 18, imported->recordingDate, 7);
        flags = imported->fileFlags;
        record[26] = imported->fileUnitSize;
        record[27] = imported->interleaveGapSize;
        PutBoth16(record + 28, imported->volumeSequenceNumber);
      } else {
        memcpy(record + 18, facts.date, 7);
        if (child->IsFolder()) flags |= 2;
        if (facts.hidden) flags |= 1;
        PutBoth16(record + 28, 1);
      }
      if (remaining > 0) flags |= 0x80;
      record[25] = flags;
      record[32] = uint8_t(n);
      if (joliet) {
        for (size_t i = 0; i < child->jolietName.size(); ++i) {
          record[33 + 2 * i] = uint8_t(child->jolietName[i] >> 8);
          record[34 + 2 * i] = uint8_t(child->jolietName[i]);
        }
      } else {
        memcpy(record + 33, child->isoName.data(), n);
      }
      if (!WriteRecord(record, length, &fill)) return 0;
    }
  }
  if (out_->BytesInSector() != 0 && !out_->PadSector()) return 0;
  return 1;
}

int IsoWriter::WriteDirEntries(FileTree& tree, wlcore::Progress* progress) {
  progress->SetStatus(GetMessageText(kMsgWritingDirEntries));
  uint64_t startBytes = out_->TotalWritten();
  std::vector<const FileTreeNode*> stack{tree.GetRoot()};
  while (!stack.empty()) {
    const FileTreeNode* folder = stack.back();
    stack.pop_back();
    for (const FileTreeNode* child : folder->isoListing)
      if (child->IsFolder()) stack.push_back(child);
    int result = WriteFolderRecords(*folder, false, progress);
    if (result == 1 && jolietEnabled_) result = WriteFolderRecords(*folder, true, progress);
    if (result != 1) return result;
  }
  // The records must fill exactly the sectors placed for them, or every
  // extent after them would be off.
  uint64_t written = (out_->TotalWritten() - startBytes) / kSectorSize;
  if (written != dirSectors_) {
    log_->PrintLine(L"  Error: Directory records took %I64u sectors instead of %I64u.", written, dirSectors_);
    return 0;
  }
  return 1;
}

}  // namespace wlfilesystem
