#include "image/iso_writer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/clock.h"
#include "core/file.h"
#include "core/text.h"
#include "image/long_names.h"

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

// The first n units; a wide name is cut on whole characters.
std::string CutEnd(const std::string& s, size_t n) { return s.substr(0, n); }
std::wstring CutEnd(const std::wstring& s, size_t n) { return CutWhole(s, n); }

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
  base = base.size() >= number.size() ? CutEnd(base, base.size() - number.size()) + number : number;
  S result = base + tail;
  if (result.size() > limit) result = CutEnd(result, limit);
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

// The name with the decimal counter written over the end of its base (the
// first b bytes): one digit below 10, two below 100, three otherwise.
std::string WriteCounter(std::string name, size_t b, unsigned c) {
  std::string digits = std::to_string(c);
  name.replace(b - digits.size(), digits.size(), digits);
  return name;
}

// A hierarchy's view of a node.
const std::vector<FileTreeNode*>& Listing(const FileTreeNode& n, IsoWriter::Tree t) {
  return t == IsoWriter::kJolietTree ? n.jolietListing : t == IsoWriter::kEnhancedTree ? n.enhancedListing : n.isoListing;
}
uint64_t FolderSector(const FileTreeNode& n, IsoWriter::Tree t) {
  return t == IsoWriter::kJolietTree     ? n.jolietExtentSector
         : t == IsoWriter::kEnhancedTree ? n.enhancedExtentSector
                                         : n.isoExtentSector;
}
uint64_t FolderLength(const FileTreeNode& n, IsoWriter::Tree t) {
  return t == IsoWriter::kJolietTree     ? n.jolietExtentLength
         : t == IsoWriter::kEnhancedTree ? n.enhancedExtentLength
                                         : n.isoExtentLength;
}
// Identifier bytes: narrow names as they are, Joliet names as UCS-2.
size_t NameBytes(const FileTreeNode& n, IsoWriter::Tree t) {
  return t == IsoWriter::kJolietTree ? 2 * n.jolietName.size() : t == IsoWriter::kEnhancedTree ? n.enhancedName.size()
                                                                                                : n.isoName.size();
}
void PutName(uint8_t* out, const FileTreeNode& n, IsoWriter::Tree t) {
  if (t == IsoWriter::kJolietTree) {
    for (size_t i = 0; i < n.jolietName.size(); ++i) {
      out[2 * i] = uint8_t(n.jolietName[i] >> 8);
      out[2 * i + 1] = uint8_t(n.jolietName[i]);
    }
  } else {
    const std::string& name = t == IsoWriter::kEnhancedTree ? n.enhancedName : n.isoName;
    memcpy(out, name.data(), name.size());
  }
}

void SortByName(std::vector<FileTreeNode*>* listing, std::string FileTreeNode::*field) {
  std::sort(listing->begin(), listing->end(), [field](const FileTreeNode* a, const FileTreeNode* b) {
    return RecordNameLess(StripVersion(a->*field), StripVersion(b->*field));
  });
}

struct FolderAtLevel {
  FileTreeNode* node;
  int level;
};

}  // namespace

void MakeRecordDate(const tm& time, int8_t zoneOffset, uint8_t out[7]) {
  // The year byte counts from 1900: times outside 1900..2155 are written as
  // the nearest time it holds.
  tm t = time;
  if (t.tm_year < 0 || t.tm_year > 255) {
    bool early = t.tm_year < 0;
    t.tm_year = early ? 0 : 255;
    t.tm_mon = early ? 0 : 11;
    t.tm_mday = early ? 1 : 31;
    t.tm_hour = early ? 0 : 23;
    t.tm_min = t.tm_sec = early ? 0 : 59;
  }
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
    : log_(log), out_(out), sectors_(sectors), iso_(iso), primaryRules_(*iso), joliet_(joliet), boot_(boot),
      useFileTimes_(useFileTimes), jolietEnabled_(jolietEnabled) {
  // The long names of Iso9660_1999 live in the enhanced hierarchy; the
  // primary one takes the longest names of the older levels.
  if (HasEnhancedTree()) primaryRules_.SetInterchangeLevel(Level2);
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

  if (!NameIsoChildren(folder, listed, primaryRules_, &FileTreeNode::isoName)) return false;
  if (HasEnhancedTree() && !NameIsoChildren(folder, listed, *iso_, &FileTreeNode::enhancedName)) return false;
  bool jolietVersion = joliet_->GetIncludeVersionInfo();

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
  SortByName(&folder.isoListing, &FileTreeNode::isoName);
  folder.enhancedListing.clear();
  if (HasEnhancedTree()) {
    folder.enhancedListing = listed;
    SortByName(&folder.enhancedListing, &FileTreeNode::enhancedName);
  }
  if (jolietEnabled_) {
    folder.jolietListing = listed;
    std::sort(folder.jolietListing.begin(), folder.jolietListing.end(),
              [](const FileTreeNode* a, const FileTreeNode* b) {
                return RecordNameLess(StripVersion(a->jolietName), StripVersion(b->jolietName));
              });
  }
  return true;
}

// ISO9660 names of a folder's listed children. First the names that came out
// of the conversion unchanged (only cut to the level's length) are kept as
// they are. The others are made unique in the order they would be written,
// folders before files: when the first b bytes (the base) meet a named
// sibling's, a counter 1, 2, ... is written over the end of the base, and the
// search starts again; at 255 the counter gives up with a warning. Bases
// shorter than 4 bytes are kept as they are. Where a name still equals a
// sibling's after this (short bases, kept names that are alike, the counter
// given up), it is extended until it is unique, so that no file hides
// another on the disc.
//
// Names are only ever added while a folder is named, so a base or candidate
// once found in use stays in use: each search resumes where the last search
// from the same start stopped, and the base test is one look-up in the sorted
// names. A folder of n alike names thus costs about n log n, not n * n * 255.
bool IsoWriter::NameIsoChildren(FileTreeNode& folder, const std::vector<FileTreeNode*>& listed, const Iso9660& rules,
                                std::string FileTreeNode::*field) {
  bool version = rules.AppendsVersion();
  for (auto& child : folder.children) ((*child).*field).clear();
  std::unordered_set<std::string> taken;  // names without ";1"
  std::set<std::string> written;          // the names given, as written (";1" included)
  auto store = [&](FileTreeNode& n, const std::string& bare) {
    taken.insert(bare);
    n.*field = rules.WithVersion(bare, n.IsFolder());
    written.insert(n.*field);
  };
  // Whether a name given so far begins with `base`: such names sort right
  // after it.
  auto baseMet = [&](const std::string& base) {
    auto next = written.lower_bound(base);
    return next != written.end() && next->compare(0, base.size(), base) == 0;
  };
  std::unordered_map<std::string, unsigned> firstCounter;  // base -> counter to try first
  NextCandidates extended;
  std::vector<std::string> converted(listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    FileTreeNode& n = *listed[i];
    converted[i] = WithoutVersion(rules.MakeName(n.fileName, n.IsFolder()), !n.IsFolder() && version);
    // The "." a name without extension gains is the writing's, not the name's.
    std::string& c = converted[i];
    if (!n.IsFolder() && version && !c.empty() && c.find('.') == c.size() - 1) c.pop_back();
    if (converted[i] == ToUpperAscii(n.fileName, converted[i].size()) && !taken.count(converted[i]))
      store(n, converted[i]);
  }
  for (bool folders : {true, false}) {
    for (size_t i = 0; i < listed.size(); ++i) {
      FileTreeNode& n = *listed[i];
      if (!(n.*field).empty() || n.IsFolder() != folders) continue;
      // The counter rule works on the name as written, ";1" included.
      std::string name = !n.IsFolder() && version ? converted[i] + ";1" : converted[i];
      size_t dot = n.IsFolder() ? std::string::npos : converted[i].rfind('.');
      size_t b = dot != std::string::npos ? dot : converted[i].size();
      if (b >= 4) {
        // Counter c gives the base with c over its end (0: the base itself);
        // the first base no named sibling begins with wins.
        std::string base = name.substr(0, b);
        unsigned& c = firstCounter.try_emplace(base, 0).first->second;
        while (c < 255 && baseMet(c == 0 ? base : WriteCounter(base, b, c))) ++c;
        if (c > 0) name = WriteCounter(name, b, c);
        if (c == 255)
          log_->PrintLine(L"  Warning: Unable to calculate unique ISO9660 name for %s. Duplicate file names will "
                          L"exist in ISO9660 file system.",
                          n.fullPath.c_str());
      }
      std::string bare = WithoutVersion(name, !n.IsFolder() && version);
      if (taken.count(bare)) {
        if (!ExtendName(n, rules, &bare, taken, &extended)) return false;
        log_->PrintLine(L"  The ISO9660 name of %s is %s, so that it stays unique.", n.fullPath.c_str(),
                        std::wstring(bare.begin(), bare.end()).c_str());
      }
      store(n, bare);
    }
  }
  return true;
}

// Extends a name that equals a sibling's: a counter at the end of the base,
// written after it while the level's base length allows, else over its end.
// `next` keeps, per name and kind, the first counter not yet found taken.
bool IsoWriter::ExtendName(const FileTreeNode& node, const Iso9660& rules, std::string* bare,
                           const std::unordered_set<std::string>& taken, NextCandidates* next) {
  size_t dot = node.IsFolder() ? std::string::npos : bare->rfind('.');
  std::string base = dot == std::string::npos ? *bare : bare->substr(0, dot);
  std::string tail = dot == std::string::npos ? std::string() : bare->substr(dot);
  bool shortRule = rules.GetInterchangeLevel() == Level1 || rules.GetInterchangeLevel() == Level3;
  size_t limit = rules.NameLimit(node.IsFolder());
  // Without extension the written name gains a "." (Iso9660::WithVersion).
  size_t gained = tail.empty() && !node.IsFolder() && rules.AppendsVersion() ? 1 : 0;
  size_t baseLimit = shortRule ? 8 : limit - std::min(limit, tail.size() + gained);
  uint32_t& c = (*next)[{node.IsFolder(), *bare}];
  for (c = std::max(c, 1u); c <= kMaxRenumber; ++c) {
    std::string digits = std::to_string(c);
    if (digits.size() > baseLimit) break;
    std::string candidate =
        (base.size() + digits.size() <= baseLimit ? base : base.substr(0, baseLimit - digits.size())) + digits + tail;
    if (!taken.count(candidate)) {
      *bare = candidate;
      return true;
    }
  }
  log_->PrintLine(L"  Error: Unable to calculate unique ISO9660 name for %s.", node.fullPath.c_str());
  return false;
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

// The Joliet names are the ones a reader of the disc sees: each one that is
// not the project's name (cut to the length limit, a character replaced, a
// counter making it unique) is told, so that no name changes unnoticed.
void IsoWriter::ReportChangedJolietNames(wlcore::Progress* progress, FileTree& tree) {
  struct Folder {
    const FileTreeNode* node;
    std::wstring path;
  };
  std::vector<Folder> stack{{tree.GetRoot(), L""}};
  while (!stack.empty()) {
    Folder f = stack.back();
    stack.pop_back();
    for (const FileTreeNode* child : f.node->jolietListing) {
      std::wstring path = f.path + L"/" + child->fileName;
      std::wstring written = StripVersion(child->jolietName);
      if (written != child->fileName) {
        log_->PrintLine(L"  Warning: \"%s\" is written as \"%s\".", path.c_str(), written.c_str());
        progress->Notify(wlcore::Progress::kWarning, GetMessageText(kMsgNameChanged), path.c_str(), written.c_str());
      }
      if (child->IsFolder()) stack.push_back({child, path});
    }
  }
}

std::vector<IsoWriter::Tree> IsoWriter::Trees() const {
  std::vector<Tree> trees{kPrimaryTree};
  if (jolietEnabled_) trees.push_back(kJolietTree);
  if (HasEnhancedTree()) trees.push_back(kEnhancedTree);
  return trees;
}

uint64_t IsoWriter::TableSize(Tree t) const {
  return t == kJolietTree ? jolietPathTableSize_ : t == kEnhancedTree ? enhancedPathTableSize_ : pathTableSize_;
}

uint64_t IsoWriter::PathTableBytes(FileTree& tree, Tree t) const {
  uint64_t size = 10;  // the root's record
  std::vector<const FileTreeNode*> stack{tree.GetRoot()};
  while (!stack.empty()) {
    const FileTreeNode* folder = stack.back();
    stack.pop_back();
    for (const FileTreeNode* child : Listing(*folder, t)) {
      if (!child->IsFolder()) continue;
      uint64_t n = NameBytes(*child, t);
      size += 8 + n + (n & 1);
      stack.push_back(child);
    }
  }
  return size;
}

int IsoWriter::AllocatePathTables(wlcore::Progress* progress, const FileSet& set, FileTree& tree) {
  ReportDeepEntries(progress, set);
  if (!AssignNames(tree)) return 0;
  if (jolietEnabled_) ReportChangedJolietNames(progress, tree);
  pathTableSize_ = PathTableBytes(tree, kPrimaryTree);
  jolietPathTableSize_ = jolietEnabled_ ? PathTableBytes(tree, kJolietTree) : 0;
  enhancedPathTableSize_ = HasEnhancedTree() ? PathTableBytes(tree, kEnhancedTree) : 0;
  if (!Fits32(pathTableSize_) || !Fits32(jolietPathTableSize_) || !Fits32(enhancedPathTableSize_) ||
      tree.GetFolderCount() >= 0xFFFF) {
    log_->PrintLine(L"  Error: The path table is too large, %I64u and %I64u bytes.", pathTableSize_,
                    jolietPathTableSize_);
    progress->Notify(wlcore::Progress::kError, GetMessageText(kMsgPathTableTooLarge));
    return 0;
  }
  sectors_->AllocateBytes(this, kIsoPathL, pathTableSize_);
  sectors_->AllocateBytes(this, kIsoPathM, pathTableSize_);
  sectors_->AllocateBytes(this, kJolietPathL, jolietPathTableSize_);
  sectors_->AllocateBytes(this, kJolietPathM, jolietPathTableSize_);
  sectors_->AllocateBytes(this, kEnhancedPathL, enhancedPathTableSize_);
  sectors_->AllocateBytes(this, kEnhancedPathM, enhancedPathTableSize_);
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

uint64_t IsoWriter::DirectorySectors(const FileTreeNode& folder, Tree t) const {
  uint64_t fill = 68, sectors = 0;
  for (const FileTreeNode* child : Listing(folder, t)) {
    uint64_t r = RecordLength(NameBytes(*child, t));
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
    for (FileTreeNode* child : folder->isoListing)
      if (child->IsFolder()) stack.push_back(child);
    folder->jolietExtentSector = folder->enhancedExtentSector = 0;
    folder->jolietExtentLength = folder->enhancedExtentLength = 0;
    for (Tree t : Trees()) {
      uint64_t sectors = DirectorySectors(*folder, t);
      uint64_t& sector = t == kJolietTree     ? folder->jolietExtentSector
                         : t == kEnhancedTree ? folder->enhancedExtentSector
                                              : folder->isoExtentSector;
      uint64_t& length = t == kJolietTree     ? folder->jolietExtentLength
                         : t == kEnhancedTree ? folder->enhancedExtentLength
                                              : folder->isoExtentLength;
      sector = current;
      length = sectors * kSectorSize;
      current += sectors;
      total += sectors;
    }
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
  if (HasEnhancedTree()) {
    // The primary descriptor's fields, pointing at the enhanced hierarchy.
    uint8_t enhanced[kSectorSize];
    memcpy(enhanced, primary, kSectorSize);
    FillDescriptorCommon(enhanced, uint32_t(enhancedPathTableSize_), uint32_t(sectors_->GetStart(this, kEnhancedPathL)),
                         uint32_t(sectors_->GetStart(this, kEnhancedPathM)), uint32_t(root->enhancedExtentSector),
                         uint32_t(root->enhancedExtentLength));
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

bool IsoWriter::WritePathTable(FileTree& tree, Tree t, bool bigEndian) {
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
  put32(record + 2, uint32_t(FolderSector(*root, t)));
  put16(record + 6, 1);
  if (out_->Write(record, 10) != 10) return false;
  written += 10;
  ++next;
  std::vector<const FileTreeNode*> folders;
  while (!queue.empty()) {
    Numbered parent = queue.front();
    queue.pop_front();
    folders.clear();
    for (const FileTreeNode* child : Listing(*parent.node, t))
      if (child->IsFolder()) folders.push_back(child);
    std::sort(folders.begin(), folders.end(), [t](const FileTreeNode* a, const FileTreeNode* b) {
      return t == kJolietTree ? a->jolietName < b->jolietName
                              : t == kEnhancedTree ? a->enhancedName < b->enhancedName : a->isoName < b->isoName;
    });
    for (const FileTreeNode* folder : folders) {
      size_t n = NameBytes(*folder, t);
      record[0] = uint8_t(n);
      record[1] = 0;
      put32(record + 2, uint32_t(FolderSector(*folder, t)));
      put16(record + 6, uint16_t(parent.number));
      PutName(record + 8, *folder, t);
      size_t length = 8 + n;
      if (n & 1) record[length++] = 0;
      if (out_->Write(record, uint32_t(length)) != int64_t(length)) return false;
      written += length;
      queue.push_back({folder, next++});
    }
  }
  if (written != TableSize(t)) return false;
  return out_->BytesInSector() == 0 || out_->PadSector();
}

int IsoWriter::WritePathTables(const FileSet&, FileTree& tree, wlcore::Progress* progress) {
  progress->SetStatus(GetMessageText(kMsgWritingIsoPathTables));
  if (!WritePathTable(tree, kPrimaryTree, false)) {
    log_->PrintLine(L"  Error: Failed to write path table (LSBF).");
    return 0;
  }
  if (!WritePathTable(tree, kPrimaryTree, true)) {
    log_->PrintLine(L"  Error: Failed to write path table (MSBF).");
    return 0;
  }
  if (jolietEnabled_) {
    progress->SetStatus(GetMessageText(kMsgWritingJolietPathTables));
    if (!WritePathTable(tree, kJolietTree, false)) {
      log_->PrintLine(L"  Error: Failed to write Joliet path table (LSBF).");
      return 0;
    }
    if (!WritePathTable(tree, kJolietTree, true)) {
      log_->PrintLine(L"  Error: Failed to write Joliet path table (MSBF).");
      return 0;
    }
  }
  if (HasEnhancedTree()) {
    if (!WritePathTable(tree, kEnhancedTree, false)) {
      log_->PrintLine(L"  Error: Failed to write enhanced path table (LSBF).");
      return 0;
    }
    if (!WritePathTable(tree, kEnhancedTree, true)) {
      log_->PrintLine(L"  Error: Failed to write enhanced path table (MSBF).");
      return 0;
    }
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
    // Through the 16-bit packed form, so seconds become even. That form holds
    // only 1980..2107; other years keep their time as it is (a packed 1975
    // would come back as 2103).
    if (modified.tm_year >= 80 && modified.tm_year <= 207) {
      uint16_t date, time;
      wlcore::TmToDosDateTime(modified, &date, &time);
      wlcore::DosDateTimeToTm(date, time, &modified);
    }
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

int IsoWriter::WriteFolderRecords(const FileTreeNode& folder, Tree t, wlcore::Progress* progress) {
  uint8_t record[34 + 256];
  size_t fill = 0;
  const FileTreeNode* parent = folder.parent ? folder.parent : &folder;
  // "." and ".."
  for (int i = 0; i < 2; ++i) {
    const FileTreeNode* self = i == 0 ? &folder : parent;
    memset(record, 0, 34);
    record[0] = 34;
    PutBoth32(record + 2, uint32_t(FolderSector(*self, t)));
    PutBoth32(record + 10, uint32_t(FolderLength(*self, t)));
    memcpy(record + 18, creationDate_, 7);
    record[25] = 2;
    PutBoth16(record + 28, 1);
    record[32] = 1;
    record[33] = uint8_t(i);
    if (!WriteRecord(record, 34, &fill)) return 0;
  }

  for (const FileTreeNode* child : Listing(folder, t)) {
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
    size_t n = NameBytes(*child, t);
    size_t length = 33 + n + ((n & 1) ? 0 : 1);
    const DiskFacts& facts = imported ? DiskFacts{} : FactsOf(*child);
    uint64_t remaining = child->IsFolder() ? FolderLength(*child, t) : child->fileSize;
    uint64_t sector = child->IsFolder() ? FolderSector(*child, t) : child->isoExtentSector;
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
      PutName(record + 33, *child, t);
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
    for (Tree t : Trees()) {
      int result = WriteFolderRecords(*folder, t, progress);
      if (result != 1) return result;
    }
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
