/*
 * Turns a DVD title set into one seekable run of bytes. Opening checks the control file and lays
 * the VOB files end to end in a sector table. A byte position is split into a sector, kept by the
 * title set, and an offset inside it, kept by the stream. Reads fetch whole sectors and copy out
 * the wanted part, under the stream's lock.
 */
#include <algorithm>
#include <cwctype>

#include "cdda_reader.h"  // IsWindows9x
#include "vts_reader.h"

namespace {
constexpr DWORD kSector = 2048;
}  // namespace

CVTSTitleSet::~CVTSTitleSet() { Close(); }

void CVTSTitleSet::Close() {
  for (Vob& v : m_vobs) CloseHandle(v.file);
  m_vobs.clear();
  m_total = m_pos = 0;
}

bool CVTSTitleSet::Open(const std::wstring& ifoPath) {
  Close();
  std::wstring upper(ifoPath);
  for (wchar_t& c : upper) c = wchar_t(towupper(c));
  // ...\VTS_nn_0.IFO: the VOBs share everything up to the "0".
  if (upper.size() < 12 || upper.compare(upper.size() - 6, 6, L"_0.IFO") != 0) return false;
  HANDLE ifo = CreateFileW(ifoPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (ifo == INVALID_HANDLE_VALUE) return false;
  char id[12] = {};
  DWORD got = 0;
  bool isVts = ReadFile(ifo, id, 12, &got, nullptr) && got == 12 && memcmp(id, "DVDVIDEO-VTS", 12) == 0;
  CloseHandle(ifo);
  if (!isVts) return false;
  // Dropping the five characters of "0.IFO" leaves the common stem: "VTS_01_0.IFO" gives
  // "VTS_01_", to which "1.VOB" and so on are added.
  const std::wstring stem = ifoPath.substr(0, ifoPath.size() - 5);
  uint64_t total = 0;
  for (wchar_t n = L'1'; n <= L'9'; ++n) {
    HANDLE f = CreateFileW((stem + n + L".VOB").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE) break;
    LARGE_INTEGER size = {};
    GetFileSizeEx(f, &size);
    const uint64_t count = uint64_t(size.QuadPart) / kSector;
    // Sector numbers are 32 bits wide, so the set ends before a file that would carry the total
    // past them.
    if (total + count > 0xFFFFFFFFu) {
      CloseHandle(f);
      break;
    }
    // Files of 5000 and 8192 bytes give first 0, count 2 and first 2, count 4.
    m_vobs.push_back(Vob{f, uint32_t(total), uint32_t(count)});
    total += count;
  }
  m_total = uint32_t(total);
  return !m_vobs.empty();
}

uint32_t CVTSTitleSet::Seek(uint32_t sector) { return m_pos = std::min(sector, m_total); }

bool CVTSTitleSet::ReadSector(BYTE* sector) {
  if (m_pos >= m_total) return false;
  for (const Vob& v : m_vobs) {
    if (m_pos < v.first || m_pos >= v.first + v.count) continue;
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(m_pos - v.first) * kSector;
    DWORD got = 0;
    if (!SetFilePointerEx(v.file, at, nullptr, FILE_BEGIN) || !ReadFile(v.file, sector, kSector, &got, nullptr) ||
        got != kSector)
      return false;
    // The position moves only after a full sector has arrived, so a failed read leaves it where it
    // was.
    ++m_pos;
    return true;
  }
  return false;
}

bool CVTSStream::Load(const std::wstring& path) {
  CAutoLock lock(&m_csLock);
  m_off = 0;
  return m_vts.Open(path);
}

HRESULT CVTSStream::SetPointer(LONGLONG position) {
  CAutoLock lock(&m_csLock);
  if (position < 0) return S_FALSE;
  // The mask works because the sector size is a power of two: position 5000 gives offset 904 in
  // sector 2.
  m_off = DWORD(position & (kSector - 1));
  const LONGLONG sector = position / kSector;
  if (sector > LONGLONG(m_vts.SectorCount())) return S_FALSE;
  return m_vts.Seek(uint32_t(sector)) == sector ? S_OK : S_FALSE;
}

HRESULT CVTSStream::Read(BYTE* buffer, DWORD count, BOOL, DWORD* read) {
  CAutoLock lock(&m_csLock);
  BYTE sector[kSector];
  DWORD copied = 0;
  while (copied < count) {
    if (!m_vts.ReadSector(sector)) break;
    const DWORD n = std::min(kSector - m_off, count - copied);
    memcpy(buffer + copied, sector + m_off, n);
    copied += n;
    // With offset 904 and 3000 bytes wanted, the first pass copies 1144 and the second 1856,
    // leaving offset 1856 in a sector that must be read again.
    m_off = (m_off + n) % kSector;
    if (m_off != 0) m_vts.Seek(m_vts.Position() - 1);  // the rest of this sector comes next
  }
  if (read) *read = copied;
  return S_OK;
}

LONGLONG CVTSStream::Size(LONGLONG* available) {
  CAutoLock lock(&m_csLock);
  const LONGLONG size = LONGLONG(m_vts.SectorCount()) * kSector;
  if (available) *available = size;
  return size;
}

CVTSReader::CVTSReader(LPUNKNOWN owner, HRESULT* phr)
    : CFileReaderFilter(NAME("CVTSReader"), owner, &m_stream, phr, CLSID_VTSReader) {
  if (phr) *phr = IsWindows9x() ? E_NOTIMPL : S_OK;
}

// The I/O is stopped here because m_stream is destroyed before the base class, which was given a
// pointer to it.
CVTSReader::~CVTSReader() { m_io.Stop(); }
