/*
 * Orders project entries for the image, reserves sectors for its areas and looks up message texts.
 * FileComparator is the set's ordering: for DVD-Video sets it first compares the keys from
 * GetDvdVideoSortKey, which passes title set names on to TitleSetKey, and then falls back to level
 * and path. SectorManager keeps one running position that each allocation moves forward, so the
 * order of the calls decides the layout. A start sector can be looked up only after its area was
 * allocated.
 */
#include "image/file_set.h"

#include <cwchar>

namespace wlfilesystem {

int CountSeparators(const std::wstring& path) {
  int n = 0;
  for (wchar_t c : path)
    if (c == L'/' || c == L'\\') ++n;
  return n;
}

int CountPathLevels(const FileSetEntry& entry) {
  return CountSeparators(entry.internalPath) + (entry.IsFolder() ? 1 : 0);
}

namespace {

// Reads an unsigned decimal number at `pos`; false when there is no digit.
bool ReadNumber(const std::wstring& s, size_t& pos, uint32_t* value) {
  size_t start = pos;
  uint32_t v = 0;
  while (pos < s.size() && s[pos] >= L'0' && s[pos] <= L'9') v = v * 10 + uint32_t(s[pos++] - L'0');
  *value = v;
  return pos > start;
}

// Gives each title a block of 256 keys, ordered IFO, VOB parts, BUP. For title 1 the base is
// 0xBF000100: VTS_01_0.IFO gets 0xBF000001, VTS_01_1.VOB 0xBF0000F2 and VTS_01_0.BUP 0xBF0000FF.
// Another extension gets the base itself, still ahead of title 2's IFO at 0xBF000101. Names that
// do not parse share 0xBFFFFFFF.
uint32_t TitleSetKey(const std::wstring& n) {
  if (n.size() >= 64) return 0xBFFFFFFF;
  size_t pos = 4;  // after "VTS_"
  uint32_t title, part;
  if (!ReadNumber(n, pos, &title) || pos >= n.size() || n[pos] != L'_') return 0xBFFFFFFF;
  ++pos;
  if (!ReadNumber(n, pos, &part) || pos >= n.size() || n[pos] != L'.') return 0xBFFFFFFF;
  std::wstring extension = n.substr(pos + 1);
  uint32_t key = 0xBF000000u + 256u * title;
  if (extension == L"IFO") return key - 255;
  if (extension == L"VOB") return key - (15 - part);
  if (extension == L"BUP") return key - 1;
  return key;
}

}  // namespace

// Lower keys come first: the folder itself, the VIDEO_TS files, the title sets, then whatever else
// the project holds. The comparison is case-sensitive.
uint32_t GetDvdVideoSortKey(const std::wstring& p) {
  if (p.size() < 2 || p[1] != L'V') return 0xFFFFFFFF;
  if (p == L"/VIDEO_TS") return 0;
  if (p.compare(0, 10, L"/VIDEO_TS/") != 0) return 0xFFFFFFFF;
  std::wstring n = p.substr(10);
  if (n.compare(0, 8, L"VIDEO_TS") == 0) {
    // Skips the eight letters and the character after them, so "VIDEO_TS.IFO" leaves "IFO".
    std::wstring rest = n.size() > 9 ? n.substr(9) : std::wstring();
    if (rest == L"IFO") return 0x7FFFFFFC;
    if (rest == L"VOB") return 0x7FFFFFFD;
    if (rest == L"BUP") return 0x7FFFFFFE;
    return 0x7FFFFFFF;
  }
  if (n.compare(0, 4, L"VTS_") == 0) return TitleSetKey(n);
  return 0xFFFFFFFF;
}

bool FileComparator::operator()(const FileSetEntry& a, const FileSetEntry& b) const {
  if (dvdVideo) {
    uint32_t ka = GetDvdVideoSortKey(a.internalPath), kb = GetDvdVideoSortKey(b.internalPath);
    if (ka != kb) return ka < kb;
  }
  // A folder ties with its direct files: "/a" and "/a/x.txt" are both level 2. The path comparison
  // then puts "/a" first because it is a prefix.
  int la = CountPathLevels(a), lb = CountPathLevels(b);
  if (la != lb) return la < lb;
  return wcscmp(a.internalPath.c_str(), b.internalPath.c_str()) < 0;
}

void SectorManager::AllocateSectors(const void* owner, uint8_t area, uint64_t sectors) {
  // The owner serves only as an address in the key. Allocating the same pair again replaces its
  // start, while the sectors reserved before stay taken.
  starts_[{owner, area}] = nextFree_;
  nextFree_ += sectors;
}

void SectorManager::AllocateDataSectors(uint64_t sectors) {
  dataStart_ = nextFree_;
  dataLength_ = sectors;
  nextFree_ += sectors;
}

uint64_t SectorManager::GetStart(const void* owner, uint8_t area) const {
  auto it = starts_.find({owner, area});
  return it == starts_.end() ? 0 : it->second;
}

namespace {
struct Message {
  int id;
  const wchar_t* text;
};
// The texts are format strings, so a caller's arguments must match the placeholders in number and
// type; kMsgNameChanged takes two strings.
constexpr Message kMessages[] = {
    {kMsgDeepStructure, L"The directory structure is deeper than %d levels. Deep files and folders will be ignored."},
    {kMsgSkipping, L"Skipping \"%s\"."},
    {kMsgSkippingLarge, L"Skipping \"%s\", the file is larger than 4 GiB."},
    {kMsgLargeNotVisible, L"The file \"%s\" is larger than 4 GiB. It will not be visible in the ISO9660/Joliet file system."},
    {kMsgPathTableTooLarge, L"The disc image path table is to large. The project contains too many files."},
    {kMsgOpenForWriting, L"Unable to open file for writing: %s."},
    {kMsgOpenForReading, L"Unable to open file for reading: %s."},
    {kMsgBuildingTree, L"Building file tree."},
    {kMsgWritingData, L"Writing file data."},
    {kMsgWritingIsoPathTables, L"Writing ISO9660 path tables."},
    {kMsgWritingJolietPathTables, L"Writing Joliet path tables."},
    {kMsgWritingDirEntries, L"Writing directory entries."},
    {kMsgNameChanged, L"The name \"%s\" does not fit the disc's file system; it is written as \"%s\"."},
    {kMsgChangedWhileWritten, L"The file %s changed while it was written; the disc image is not complete."},
};
}  // namespace

const wchar_t* GetMessageText(int id) {
  for (const Message& m : kMessages)
    if (m.id == id) return m.text;
  return L"";
}

}  // namespace wlfilesystem
