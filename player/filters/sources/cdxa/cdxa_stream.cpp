/*
 * Turns a file of raw video CD sectors into a plain stream of their user data and works out what
 * that data is. Load checks the RIFF header, computes the stream length and runs DetectPayload,
 * which reads through the same Read that later serves the filter. Detection may move the stream's
 * start to a later sector and shorten its length, so positions count from the payload's start once
 * it is done. Read keeps the last sector in m_sector, so small reads in a row do not go back to
 * the file.
 */
#include <algorithm>
#include <sstream>
#include <vector>

#include "cdxa_reader.h"
#include "media_helpers.h"

namespace {

constexpr int64_t kUser = 2324;
constexpr int64_t kRaw = 2352;
constexpr int kSectorsProbed = 1000;

// Entry i is what byte i becomes after eight shifts, low bit first, with the reflected polynomial
// 0xD8018001. CdromEdc then needs one lookup per byte.
struct EdcTable {
  uint32_t v[256];
  EdcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t e = i;
      for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
      v[i] = e;
    }
  }
};

// The cast on the top byte keeps a value of 0x80 or more from being shifted into the sign bit of
// an int.
uint32_t Le32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(tolower(c));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Whitespace is ignored, so "1F 8B" gives two bytes. An odd digit count or a non-hex character
// fails, and out may then hold the bytes before the bad one; empty text succeeds with no bytes.
bool ParseHex(const std::string& text, std::vector<BYTE>& out) {
  out.clear();
  std::string digits;
  for (char c : text)
    if (!isspace(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = HexValue(digits[i]), lo = HexValue(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(BYTE(hi << 4 | lo));
  }
  return true;
}

}  // namespace

uint32_t CdromEdc(const BYTE* data, size_t length) {
  static const EdcTable table;
  uint32_t e = 0;
  for (size_t i = 0; i < length; ++i) e = (e >> 8) ^ table.v[(e ^ data[i]) & 0xFF];
  return e;
}

CCDXAStream::~CCDXAStream() { Close(); }

void CCDXAStream::Close() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}

bool CCDXAStream::Load(const std::wstring& path) {
  // Held through detection, whose Read and SetPointer calls take the same lock again; a critical
  // section lets its owner re-enter.
  CAutoLock lock(&m_csLock);
  Close();
  m_len = m_pos = m_firstSector = 0;
  m_bufferedSector = -1;
  m_subtype = GUID_NULL;
  m_file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) return false;
  BYTE header[44];
  DWORD got = 0;
  LARGE_INTEGER size = {};
  // The size comparison is made in 64 bits, so a data size near 4 GB cannot wrap round and match.
  if (!ReadFile(m_file, header, 44, &got, nullptr) || got != 44 || memcmp(header, "RIFF", 4) != 0 ||
      memcmp(header + 8, "CDXA", 4) != 0 || Le32(header + 4) != uint64_t(Le32(header + 40)) + 36 ||
      !GetFileSizeEx(m_file, &size)) {
    Close();
    return false;
  }
  // Counts whole sectors only: a file of 5000 bytes has 4956 / 2352 = 2 of them, so 4648 stream
  // bytes.
  m_len = (size.QuadPart - 44) / kRaw * kUser;
  if (!DetectPayload()) {
    m_len = 0;
    Close();
    return false;
  }
  m_bufferedSector = -1;
  m_pos = 0;
  return true;
}

// The payload's kind from the start of a sector's user data, for the first
// 1000 sectors; then the system's check-byte entries.
bool CCDXAStream::DetectPayload() {
  std::vector<BYTE> b(kUser);
  DWORD got = 0;
  // With m_firstSector at 0, successive reads deliver the user data of sectors 0, 1, 2 and so on.
  // A match at sector i moves the start there and takes i * 2324 bytes off the length; a short
  // read ends the search.
  m_pos = 0;
  m_firstSector = 0;
  Read(b.data(), DWORD(kUser), FALSE, &got);
  for (int i = 0; got == kUser && i < kSectorsProbed; ++i) {
    auto at = [&](size_t off, const char* text, size_t n) { return memcmp(&b[off], text, n) == 0; };
    const GUID* found = nullptr;
    if (at(0, ".RMF", 4)) found = &MEDIASUBTYPE_RealMedia;
    else if (at(0, "OggS", 4)) found = &MEDIASUBTYPE_Ogg;
    else if (at(0, "\x1A\x45\xDF\xA3", 4)) found = &kMatroskaStreamSubtype;
    if (found) {
      m_subtype = *found;
      m_firstSector = i;
      m_len -= i * kUser;
      return true;
    }
    if (at(0, "\0\0\1\xBA", 4)) {
      m_firstSector = i;
      m_len -= i * kUser;
      // The byte after the start code tells the versions apart: 0x44 fits the MPEG-2 pattern, 0x21
      // the MPEG-1 one. With neither, detection fails without trying the check bytes.
      if ((b[4] & 0xC4) == 0x44) m_subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
      else if ((b[4] & 0xF1) == 0x21) m_subtype = MEDIASUBTYPE_MPEG1System;
      else return false;
      return true;
    }
    if (at(0, "RIFF", 4) && at(8, "AVI ", 4)) {
      m_firstSector = i;
      // The RIFF size plus its 8 leading bytes ends the stream where the AVI ends, so filling
      // after it in the last sector is not served.
      m_len = std::min<int64_t>(m_len - i * kUser, int64_t(Le32(&b[4])) + 8);
      m_subtype = MEDIASUBTYPE_Avi;
      return true;
    }
    if ((at(4, "ftyp", 4) && at(8, "isom", 4) && at(16, "mp41", 4)) || at(4, "mdat", 4) || at(4, "moov", 4)) {
      m_firstSector = i;
      m_len -= i * kUser;
      m_subtype = MEDIASUBTYPE_QTMovie;
      return true;
    }
    Read(b.data(), DWORD(kUser), FALSE, &got);
  }
  m_pos = 0;
  return MatchCheckBytes();
}

bool CCDXAStream::MatchCheckBytes() {
  HKEY types = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}", 0, KEY_READ,
                    &types) != ERROR_SUCCESS)
    return false;
  bool matched = false;
  wchar_t subkeyName[256];
  for (DWORD i = 0; !matched; ++i) {
    // Set again on each turn, because the call overwrites it with the length of the name found.
    DWORD length = 256;
    if (RegEnumKeyExW(types, i, subkeyName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY subkey = nullptr;
    if (RegOpenKeyExW(types, subkeyName, 0, KEY_READ, &subkey) != ERROR_SUCCESS) continue;
    for (int v = 0; !matched; ++v) {
      char value[520] = {};
      // Only 512 of the 520 bytes are offered, which leaves room for the terminator written below;
      // registry strings need not carry one.
      DWORD type = 0, bytes = 512;
      char name[16];
      snprintf(name, sizeof(name), "%d", v);
      if (RegQueryValueExA(subkey, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) != ERROR_SUCCESS ||
          (type != REG_SZ && type != REG_EXPAND_SZ))
        break;
      value[std::min<DWORD>(bytes, 512)] = 0;
      matched = MatchCheckBytesValue(value);
    }
    RegCloseKey(subkey);
    if (matched) m_subtype = GuidFromString(CStringW(subkeyName));
  }
  RegCloseKey(types);
  return matched;
}

// Groups of four fields: offset, count, mask, value; every group must match.
bool CCDXAStream::MatchCheckBytesValue(const std::string& text) {
  // Example: "0,4,,52494646" asks for the bytes "RIFF" at the start of the stream, the empty mask
  // meaning all bits.
  std::vector<std::string> fields;
  std::stringstream in(text + ",");
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  int groups = 0;
  for (size_t g = 0; g + 4 <= fields.size(); g += 4) {
    long long offset = atoll(fields[g].c_str());
    long count = atol(fields[g + 1].c_str());
    std::vector<BYTE> mask, value;
    if (count <= 0 || count > 4096 || !ParseHex(fields[g + 3], value) || value.size() != size_t(count)) continue;
    if (!ParseHex(fields[g + 2], mask)) mask.clear();
    // A missing or short mask is filled up with 0xFF, so those bytes must match in full.
    mask.resize(size_t(count), 0xFF);
    // A negative offset counts from the end: -128 in a stream of 10000 bytes is position 9872.
    if ((offset < 0 || SetPointer(offset) != S_OK) && SetPointer(m_len + offset) != S_OK) return false;
    std::vector<BYTE> got(static_cast<size_t>(count));
    DWORD read = 0;
    Read(got.data(), DWORD(count), FALSE, &read);
    if (read != DWORD(count)) return false;
    for (long k = 0; k < count; ++k)
      if ((got[size_t(k)] & mask[size_t(k)]) != value[size_t(k)]) return false;
    ++groups;
  }
  // Keeps a value without a single usable group from matching everything.
  return groups > 0;
}

HRESULT CCDXAStream::SetPointer(LONGLONG position) {
  CAutoLock lock(&m_csLock);
  // The end itself is refused too, and a refused position leaves m_pos as it was.
  if (position < 0 || position >= m_len) return S_FALSE;
  m_pos = position;
  return S_OK;
}

HRESULT CCDXAStream::Read(BYTE* buffer, DWORD count, BOOL, DWORD* read) {
  CAutoLock lock(&m_csLock);
  DWORD copied = 0;
  while (m_pos < m_len && copied < count && m_file != INVALID_HANDLE_VALUE) {
    // Example: position 5000 is in the third payload sector (5000 / 2324 = 2) at user byte 352, so
    // at most 1972 bytes are copied before the next sector.
    const int64_t sector = m_firstSector + m_pos / kUser;
    if (sector != m_bufferedSector) {
      LARGE_INTEGER at;
      at.QuadPart = 44 + sector * kRaw;
      for (int attempt = 0; attempt < 3; ++attempt) {
        // Cleared so that bytes of the sector held before cannot show through when a read fails.
        memset(m_sector, 0, sizeof(m_sector));
        DWORD got = 0;
        SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN);
        ++m_sectorReads;
        if (!ReadFile(m_file, m_sector, DWORD(kRaw), &got, nullptr) || got != kRaw) break;
        if (Le32(m_sector + 2348) == 0 || CdromEdc(m_sector + 16, size_t(kRaw - 16)) == 0) break;
      }
      m_bufferedSector = sector;
    }
    const int64_t within = m_pos % kUser;
    DWORD n = DWORD(std::min<int64_t>({kUser - within, int64_t(count - copied), m_len - m_pos}));
    memcpy(buffer + copied, m_sector + 24 + within, n);
    copied += n;
    m_pos += n;
  }
  if (read) *read = copied;
  return copied == count ? S_OK : S_FALSE;
}

LONGLONG CCDXAStream::Size(LONGLONG* available) {
  CAutoLock lock(&m_csLock);
  if (available) *available = m_len;
  return m_len;
}

CCDXAReader::CCDXAReader(LPUNKNOWN owner, HRESULT* phr)
    : CFileReaderFilter(NAME("CCDXAReader"), owner, &m_stream, phr, CLSID_CDXAReader) {
  if (phr) *phr = S_OK;
}

// Stops m_io before m_stream, a member, is destroyed ahead of the base that points to it.
CCDXAReader::~CCDXAReader() { m_io.Stop(); }
