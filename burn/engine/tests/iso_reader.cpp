/*
 * Parses an ISO 9660 image held in memory back into plain structures and checks it on the way.
 * ReadImage walks the volume descriptors from sector 16 and hands each recognised one to
 * ReadHierarchy, which loads both path tables and then follows the directory records down from the
 * root. What it finds wrong is appended to the hierarchy's problems string, and reading mostly
 * goes on, so one pass can report several faults.
 */
#include "iso_reader.h"

#include <cstring>
#include <set>

namespace burntest {
namespace {

// The top byte is widened before the shift because a value of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// ECMA-119 9.3 order of two identifiers: name part, then extension, each as
// if padded with blanks (compared on units of `unit` bytes).
std::string StripVersion(const std::string& id, bool joliet) {
  if (joliet) {
    // In Joliet each character takes two bytes, so ";1" is 00 3B 00 31 and four bytes are dropped.
    // Only a one-character version is recognised.
    if (id.size() >= 4 && id[id.size() - 3] == ';' && id[id.size() - 4] == 0) return id.substr(0, id.size() - 4);
    return id;
  }
  size_t semi = id.find(';');
  return semi == std::string::npos ? id : id.substr(0, semi);
}

size_t FindDot(const std::string& id, bool joliet) {
  if (!joliet) return id.find('.');
  // Stepping by whole characters keeps a 00 low byte followed by a 2E high byte from passing for a
  // dot.
  for (size_t i = 0; i + 1 < id.size(); i += 2)
    if (id[i] == 0 && id[i + 1] == '.') return i;
  return std::string::npos;
}

bool RecordLess(const std::string& a, const std::string& b, bool joliet) {
  std::string sa = StripVersion(a, joliet), sb = StripVersion(b, joliet);
  size_t da = FindDot(sa, joliet), db = FindDot(sb, joliet);
  std::string na = sa.substr(0, da), nb = sb.substr(0, db);
  // Name parts are compared before extensions, so "A.TXT" sorts before "A-B.TXT", although "-" is
  // below "." in a plain comparison of the whole strings.
  if (na != nb) return na < nb;
  std::string ea = da == std::string::npos ? "" : sa.substr(da + 1 + (joliet ? 1 : 0));
  std::string eb = db == std::string::npos ? "" : sb.substr(db + 1 + (joliet ? 1 : 0));
  return ea < eb;
}

std::vector<PathRecord> ReadPathTable(const std::vector<uint8_t>& bytes, uint32_t sector, uint32_t size, bool big,
                                      std::string& problems) {
  std::vector<PathRecord> out;
  size_t pos = size_t(sector) * 2048, end = pos + size;
  if (end > bytes.size()) {
    problems += "path table outside the image; ";
    return out;
  }
  while (pos < end) {
    uint8_t n = bytes[pos];
    if (n == 0) {
      problems += "zero-length path table identifier; ";
      break;
    }
    PathRecord r;
    r.extent = big ? Be32(&bytes[pos + 2]) : Le32(&bytes[pos + 2]);
    r.parent = big ? Be16(&bytes[pos + 6]) : Le16(&bytes[pos + 6]);
    r.id.assign(reinterpret_cast<const char*>(&bytes[pos + 8]), n);
    out.push_back(r);
    // Records are padded to an even length: the root's one-byte identifier gives 8 + 1 + 1 = 10
    // bytes.
    pos += 8 + n + (n & 1);
  }
  return out;
}

void ReadHierarchy(const std::vector<uint8_t>& bytes, const uint8_t* d, bool joliet, Hierarchy& h) {
  h.present = true;
  h.pathTableSize = Le32(d + 132);
  h.pathL = Le32(d + 140);
  h.pathM = Be32(d + 148);
  h.rootExtent = Le32(d + 156 + 2);
  h.rootLength = Le32(d + 156 + 10);
  h.pathTable = ReadPathTable(bytes, h.pathL, h.pathTableSize, false, h.problems);
  h.pathTableM = ReadPathTable(bytes, h.pathM, h.pathTableSize, true, h.problems);

  std::vector<std::pair<uint32_t, uint32_t>> pending{{h.rootExtent, h.rootLength}};
  std::set<uint32_t> seen;
  while (!pending.empty()) {
    auto [extent, length] = pending.back();
    pending.pop_back();
    // An extent is read only once, so a folder that points back to an ancestor is reported instead
    // of looping forever.
    if (!seen.insert(extent).second) {
      h.problems += "folder visited twice; ";
      continue;
    }
    size_t start = size_t(extent) * 2048;
    if (start + length > bytes.size()) {
      h.problems += "folder outside the image; ";
      continue;
    }
    std::vector<DirRecord> records;
    size_t pos = start;
    int index = 0;
    while (pos < start + length) {
      uint8_t len = bytes[pos];
      if (len == 0) {  // rest of the sector is padding
        // A position of 4000 moves to (1 + 1) * 2048 = 4096, the start of the next sector.
        pos = (pos / 2048 + 1) * 2048;
        continue;
      }
      if ((pos % 2048) + len > 2048) h.problems += "record crosses a sector; ";
      DirRecord r;
      r.extent = Le32(&bytes[pos + 2]);
      r.length = Le32(&bytes[pos + 10]);
      if (Be32(&bytes[pos + 6]) != r.extent || Be32(&bytes[pos + 14]) != r.length) h.problems += "both-endian mismatch; ";
      memcpy(r.date, &bytes[pos + 18], 7);
      r.flags = bytes[pos + 25];
      uint8_t n = bytes[pos + 32];
      if (n == 0) h.problems += "zero-length identifier; ";
      r.id.assign(reinterpret_cast<const char*>(&bytes[pos + 33]), n);
      // The first two records, "." and "..", are left out, which also keeps the walk from
      // following them back.
      if (index >= 2) records.push_back(r);
      ++index;
      pos += len;
    }
    std::set<std::string> names;
    for (size_t i = 0; i < records.size(); ++i) {
      // Pieces of one file share their identifier and follow each other.
      bool piece = i > 0 && (records[i - 1].flags & 0x80) && records[i - 1].id == records[i].id;
      if (!piece && !names.insert(StripVersion(records[i].id, joliet)).second) h.problems += "duplicate name; ";
      if (i > 0 && !piece && !RecordLess(records[i - 1].id, records[i].id, joliet)) h.problems += "records out of order; ";
      if (records[i].flags & 2) pending.push_back({records[i].extent, records[i].length});
    }
    // Folders are stored in the order visited, last pushed first, which need not be the path
    // table's order.
    h.folders.push_back({extent, records});
  }

  // Path table: ordered by level (parent numbers never decrease), parent
  // number and identifier; L and M tables agree.
  for (size_t i = 1; i < h.pathTable.size(); ++i) {
    const PathRecord &a = h.pathTable[i - 1], &b = h.pathTable[i];
    // The root is its own parent, number 1, so at i = 1 it would look like a sibling of its first
    // child; identifiers are compared only from i = 2.
    if (b.parent < a.parent || (i > 1 && b.parent == a.parent && !(a.id < b.id))) h.problems += "path table out of order; ";
    // Parent numbers count from 1, so entry i has number i + 1 and its parent must be at most i.
    if (b.parent > i) h.problems += "parent number after its child; ";
  }
  if (h.pathTable.size() != h.pathTableM.size()) h.problems += "L and M tables differ; ";
  for (size_t i = 0; i < h.pathTable.size() && i < h.pathTableM.size(); ++i)
    if (h.pathTable[i].extent != h.pathTableM[i].extent || h.pathTable[i].id != h.pathTableM[i].id)
      h.problems += "L and M tables differ; ";
  if (h.pathTable.size() != h.folders.size()) h.problems += "path table and folders differ in number; ";
}

}  // namespace

std::wstring FromUcs2(const std::string& id) {
  std::wstring out;
  // The uint8_t casts stop bytes from 0x80 up being sign-extended: 00 C9 becomes 0x00C9.
  for (size_t i = 0; i + 1 < id.size(); i += 2) out += wchar_t((uint8_t(id[i]) << 8) | uint8_t(id[i + 1]));
  return out;
}

Image ReadImage(const std::vector<uint8_t>& bytes) {
  Image image;
  for (size_t sector = 16; (sector + 1) * 2048 <= bytes.size(); ++sector) {
    const uint8_t* d = &bytes[sector * 2048];
    if (memcmp(d + 1, "CD001", 5) != 0) break;
    // Recorded before the type is examined, so the terminator, 255, and unhandled types are listed
    // too.
    image.descriptorTypes.push_back(d[0]);
    if (d[0] == 1) {
      image.volumeSpace = Le32(d + 80);
      image.volumeId.assign(reinterpret_cast<const char*>(d + 40), 32);
      ReadHierarchy(bytes, d, false, image.iso);
    } else if (d[0] == 2 && d[88] == 0x25 && d[89] == 0x2F && d[90] == 0x45) {
      ReadHierarchy(bytes, d, true, image.joliet);
    } else if (d[0] == 2 && d[6] == 2) {
      ReadHierarchy(bytes, d, false, image.enhanced);
    } else if (d[0] == 255) {
      break;
    }
  }
  return image;
}

}  // namespace burntest
