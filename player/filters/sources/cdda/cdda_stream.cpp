/*
 * Serves one audio CD track as a WAV byte stream. Load turns the file name into a drive letter and
 * track number, takes the track's bounds from the table of contents and builds the header in
 * memory. Read then maps the stream position either into that header or onto a disc sector, so
 * Load has to succeed first. The filter hands the stream to its base class and answers title and
 * author queries from the stream's text fields.
 */
#include <algorithm>
#include <cwctype>

#include "cdda_reader.h"

namespace {

constexpr int64_t kHeaderBytes = 44;

void Put32(BYTE* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = BYTE(v >> (8 * i));
}
void Put16(BYTE* at, uint16_t v) { at[0] = BYTE(v), at[1] = BYTE(v >> 8); }

// Turns minutes, seconds and frames (75 a second) into a logical block. Block 0 lies at 00:02:00,
// hence the 150: 00:04:10 gives 300 + 10 - 150 = 160.
int64_t Lba(const CdTocEntry& e) { return int64_t(e.address[1]) * 4500 + e.address[2] * 75 + e.address[3] - 150; }

}  // namespace

bool CCDDAStream::Load(const std::wstring& path) {
  std::wstring lower(path);
  for (wchar_t& c : lower) c = wchar_t(towlower(c));
  size_t drive = path.find(L":\\");
  size_t ext = lower.find(L".cda");
  // The drive letter comes before the character that precedes ".cda".
  if (drive == std::wstring::npos || drive == 0 || ext == std::wstring::npos || ext < 1 || drive - 1 >= ext - 1)
    return false;
  // Collects the digits just before the extension: "Track01.cda" gives "01", track 1. No digits,
  // or more than three, is refused.
  size_t digits = ext;
  while (digits > 0 && iswdigit(path[digits - 1])) --digits;
  if (digits == ext || ext - digits > 3) return false;
  const int track = _wtoi(path.substr(digits, ext - digits).c_str());

  m_drive.reset();
  std::unique_ptr<CdDrive> drive_ = OpenCdDrive(path[drive - 1]);
  if (!drive_) return false;
  CdToc toc = {};
  if (!drive_->ReadToc(toc)) return false;
  // The limit on the span keeps the index of the following entry, read below for the track's end,
  // at 99 or less.
  if (track < toc.firstTrack || track > toc.lastTrack || toc.lastTrack - toc.firstTrack >= 99) return false;
  const CdTocEntry& entry = toc.tracks[track - toc.firstTrack];
  const CdTocEntry& next = toc.tracks[track - toc.firstTrack + 1];
  if (!IsAudioTrack(entry)) return false;
  int64_t first = Lba(entry), end = Lba(next);
  if (first < 0 || end < first) return false;

  CAutoLock lock(&m_csLock);
  m_drive = std::move(drive_);
  m_toc = toc;
  m_first = uint32_t(first);
  m_end = uint32_t(end);
  m_pcmLength = (end - first) * int64_t(kCdSectorBytes);
  m_pos = 0;
  memcpy(m_header, "RIFF", 4);
  Put32(m_header + 4, uint32_t(m_pcmLength + 36));
  memcpy(m_header + 8, "WAVEfmt ", 8);
  Put32(m_header + 16, 16);
  Put16(m_header + 20, 1);
  Put16(m_header + 22, 2);
  Put32(m_header + 24, 44100);
  Put32(m_header + 28, 176400);
  Put16(m_header + 32, 4);
  Put16(m_header + 34, 16);
  memcpy(m_header + 36, "data", 4);
  Put32(m_header + 40, uint32_t(m_pcmLength));
  return true;
}

HRESULT CCDDAStream::SetPointer(LONGLONG position) {
  CAutoLock lock(&m_csLock);
  if (position < 0 || position > kHeaderBytes + m_pcmLength) return S_FALSE;
  m_pos = position;
  return S_OK;
}

HRESULT CCDDAStream::Read(BYTE* buffer, DWORD count, BOOL, DWORD* read) {
  CAutoLock lock(&m_csLock);
  DWORD copied = 0;
  HRESULT hr = S_OK;
  if (m_pos < kHeaderBytes && count > 0) {
    DWORD n = DWORD(std::min<int64_t>(kHeaderBytes - m_pos, count));
    memcpy(buffer, m_header + m_pos, n);
    copied += n;
    m_pos += n;
  }
  BYTE sector[kCdSectorBytes];
  // Example: position 2400 is offset 2356 in the samples, so sector m_first + 1 from byte 4, and
  // at most 2348 bytes are copied before the next sector is read.
  while (copied < count && m_pos < kHeaderBytes + m_pcmLength && m_drive) {
    const int64_t offset = m_pos - kHeaderBytes;
    const uint32_t lba = m_first + uint32_t(offset / kCdSectorBytes);
    if (!m_drive->ReadRawSector(lba, sector)) {
      hr = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
      break;
    }
    const DWORD within = DWORD(offset % kCdSectorBytes);
    DWORD n = std::min<DWORD>(kCdSectorBytes - within, count - copied);
    n = DWORD(std::min<int64_t>(n, kHeaderBytes + m_pcmLength - m_pos));
    memcpy(buffer + copied, sector + within, n);
    copied += n;
    m_pos += n;
  }
  // After a drive failure this still reports the bytes copied before it. At the end of the track a
  // short count comes with S_OK.
  if (read) *read = copied;
  return hr;
}

LONGLONG CCDDAStream::Size(LONGLONG* available) {
  CAutoLock lock(&m_csLock);
  if (available) *available = kHeaderBytes + m_pcmLength;
  return kHeaderBytes + m_pcmLength;
}

CCDDAReader::CCDDAReader(LPUNKNOWN owner, HRESULT* phr)
    : CFileReaderFilter(NAME("CCDDAReader"), owner, &m_stream, phr, CLSID_CDDAReader) {
  if (phr) *phr = IsWindows9x() ? E_NOTIMPL : S_OK;
}

// Stops m_io while m_stream still exists: members are destroyed before the base, which holds a
// pointer to the stream.
CCDDAReader::~CCDDAReader() { m_io.Stop(); }

STDMETHODIMP CCDDAReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IAMMediaContent) return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
  return CFileReaderFilter::NonDelegatingQueryInterface(riid, ppv);
}

namespace {
// The track's own text wins over the disc's. When both are empty the caller gets an empty string
// and S_OK; the caller frees the BSTR.
HRESULT Text(const std::wstring& first, const std::wstring& fallback, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString((first.empty() ? fallback : first).c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}
}  // namespace

STDMETHODIMP CCDDAReader::get_AuthorName(BSTR* author) {
  return Text(m_stream.trackArtist, m_stream.discArtist, author);
}

STDMETHODIMP CCDDAReader::get_Title(BSTR* title) { return Text(m_stream.trackTitle, m_stream.discTitle, title); }
