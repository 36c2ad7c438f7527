/*
 * Reads zip archives through minizip, writes single entries to disk and shares open archives
 * between their users. Opening walks the archive's directory once and stores each entry's details
 * and position; extraction jumps to that position, writes a temporary file and commits it only
 * after every step succeeded. Encrypted entries are read raw, then decrypted, inflated and checked
 * here. The minizip handle has one current entry, so callers hold the archive's lock while
 * extracting. The application keeps one counted object per archive path, and the last release
 * removes its temporary folder.
 */
#include "app/items/zip_archive.h"

// unzip.h first: iowin32.h builds on its declarations.
#include <minizip/unzip.h>
#include <minizip/iowin32.h>

#include <shellapi.h>

#include <cstdio>

#include "app/application.h"
#include "app/items/zip_crypto.h"
#include "storage/safe_replace.h"

namespace {

constexpr uint32_t kUtf8NameFlag = 1u << 11;

std::wstring EntryName(const char* raw, uint32_t flags) {
  // Names without the UTF-8 flag are read in code page 437, the zip format's traditional character
  // set.
  UINT codePage = (flags & kUtf8NameFlag) ? CP_UTF8 : 437;
  // This call only measures. The length counts the terminator, which the resize below drops:
  // "a/b.txt" gives 8 and ends as the 7 characters "a\b.txt".
  int n = MultiByteToWideChar(codePage, 0, raw, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, raw, -1, out.data(), n);
  out.resize(size_t(n - 1));
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

// Creates missing parents first by calling itself on the shortened path. With only "C:\t" present,
// "C:\t\a\b" goes back to "C:\t", then creates "a" and after it "b".
bool MakeFolders(const std::wstring& folder) {
  if (folder.empty() || GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  size_t slash = folder.find_last_of(L'\\');
  if (slash != std::wstring::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  // Another thread or process may have created the folder since the test above, which counts as
  // success.
  return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

bool IsSafeZipEntryName(const std::wstring& name) {
  if (name.empty()) return false;
  if (name[0] == L'\\' || name[0] == L'/') return false;
  if (name.find(L':') != std::wstring::npos) return false;  // drive letters and alternate streams
  size_t start = 0;
  // The bound includes name.size(), so a name ending in a slash gets one last, empty part, which
  // passes.
  while (start <= name.size()) {
    size_t end = name.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = name.size();
    std::wstring part = name.substr(start, end - start);
    // ".." and names the system trims to ".." (dots and blanks at the end).
    size_t last = part.find_last_not_of(L". ");
    // Only parts made up entirely of dots and blanks are refused: "a\..\b" and "a\.. \b" fail,
    // while "a..b" passes because it holds other characters.
    if (!part.empty() && last == std::wstring::npos && part.find(L"..") != std::wstring::npos) return false;
    start = end + 1;
  }
  return true;
}

CSharedZipArchive::~CSharedZipArchive() {
  Close();
  DeleteCriticalSection(&lock);
}

bool CSharedZipArchive::Open(const wchar_t* archivePath) {
  // Reopening starts from empty vectors; otherwise the new entries would be added after the old
  // ones.
  Close();
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
  unzFile zip = unzOpen2_64(archivePath, &io);
  if (!zip) return false;
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) break;
    unz64_file_pos pos;
    unzGetFilePos64(zip, &pos);
    ZipEntryInfo entry;
    entry.path = EntryName(name, uint32_t(info.flag));
    // The zip format marks a folder by a trailing slash. It is taken off, so a folder's path has
    // the same form as a file's.
    entry.isDirectory = !entry.path.empty() && entry.path.back() == L'\\';
    if (entry.isDirectory) entry.path.pop_back();
    entry.isEncrypted = (info.flag & 1) != 0;
    entry.size = info.uncompressed_size;
    // The 32-bit value holds the date in its upper half and the time in its lower half.
    entry.dosDate = uint16_t(info.dosDate >> 16);
    entry.dosTime = uint16_t(info.dosDate & 0xFFFF);
    entry.crc = uint32_t(info.crc);
    entry.flags = uint32_t(info.flag);
    m_entries.push_back(entry);
    // Both vectors grow together, because Extract uses one index for the entry and its position.
    m_positions.push_back(Position{pos.pos_in_zip_directory, pos.num_of_file});
  }
  m_zip = zip;
  lstrcpynW(path, archivePath, MAX_PATH);
  return true;
}

void CSharedZipArchive::Close() {
  if (m_zip) unzClose(static_cast<unzFile>(m_zip));
  m_zip = nullptr;
  m_entries.clear();
  m_positions.clear();
}

const ZipEntryInfo* CSharedZipArchive::GetEntry(int index) const {
  return index >= 0 && index < GetCount() ? &m_entries[size_t(index)] : nullptr;
}

int CSharedZipArchive::FindEntry(const wchar_t* entryPath) const {
  std::wstring wanted = entryPath;
  for (wchar_t& c : wanted) {
    if (c == L'/') c = L'\\';
  }
  for (size_t i = 0; i < m_entries.size(); i++) {
    if (lstrcmpiW(m_entries[i].path.c_str(), wanted.c_str()) == 0) return int(i);
  }
  return -1;
}

ZipExtractResult CSharedZipArchive::Extract(int index, const wchar_t* folder, bool withFolderPart,
                                            const char* password) {
  const ZipEntryInfo* entry = GetEntry(index);
  if (!entry || !m_zip) return ZipExtractResult::kFailed;
  if (!IsSafeZipEntryName(entry->path)) return ZipExtractResult::kUnsafeName;
  std::wstring relative = entry->path;
  // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  if (!withFolderPart) relative = relative.substr(relative.find_last_of(L'\\') + 1);
  std::wstring target = folder;
  if (!target.empty() && target.back() != L'\\') target += L'\\';
  target += relative;
  if (entry->isDirectory) return MakeFolders(target) ? ZipExtractResult::kOk : ZipExtractResult::kFailed;
  size_t slash = target.find_last_of(L'\\');
  if (slash != std::wstring::npos && !MakeFolders(target.substr(0, slash))) return ZipExtractResult::kFailed;

  unzFile zip = static_cast<unzFile>(m_zip);
  unz64_file_pos pos = {m_positions[size_t(index)].headerOffset, m_positions[size_t(index)].fileNumber};
  if (unzGoToFilePos64(zip, &pos) != UNZ_OK) return ZipExtractResult::kFailed;
  int method = 0, level = 0;
  // Raw mode for encrypted entries hands over the stored bytes, still encrypted and compressed,
  // for ExtractEncrypted to process. Other entries come out inflated.
  if (unzOpenCurrentFile3(zip, &method, &level, entry->isEncrypted ? 1 : 0, nullptr) != UNZ_OK) {
    return ZipExtractResult::kFailed;
  }
  // A file of that name (the user said to replace it) stays whole until the
  // entry is out complete: a wrong password or a full disk keeps it.
  nDB::SafeReplace replace(target.c_str());
  HANDLE out = replace.Ready() ? CreateFileW(replace.TemporaryPath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr)
                               : INVALID_HANDLE_VALUE;
  if (out == INVALID_HANDLE_VALUE) {
    unzCloseCurrentFile(zip);
    return ZipExtractResult::kFailed;
  }
  ZipExtractResult result;
  if (entry->isEncrypted) {
    result = ExtractEncrypted(*entry, method, out, password);
  } else {
    char buffer[65536];
    int got;
    bool written = true;
    while ((got = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0) {
      DWORD done = 0;
      if (!WriteFile(out, buffer, DWORD(got), &done, nullptr) || done != DWORD(got)) {
        written = false;
        break;
      }
    }
    // `got` is 0 at the end of the entry and negative after a read error; a failed write leaves
    // the loop with `got` still positive.
    result = got == 0 && written ? ZipExtractResult::kOk : ZipExtractResult::kFailed;
  }
  // The file was opened without sharing, so the handle has to be closed before Commit can put the
  // file in place.
  CloseHandle(out);
  int closed = unzCloseCurrentFile(zip);
  // minizip compares a plain entry's CRC when closing it, so damaged data may show up only here.
  // Raw reads skip that check, and ExtractEncrypted makes its own.
  if (result == ZipExtractResult::kOk && closed != UNZ_OK) result = ZipExtractResult::kFailed;
  if (result == ZipExtractResult::kOk && !replace.Commit()) result = ZipExtractResult::kFailed;
  return result;
}

// Decrypts and, for deflated entries, inflates the raw bytes into `out`, keeping a CRC of the
// plain data. Expects the entry to be open in raw mode; the caller closes both the entry and
// `out`.
ZipExtractResult CSharedZipArchive::ExtractEncrypted(const ZipEntryInfo& entry, int method, void* out,
                                                     const char* password) {
  if (method != 0 && method != Z_DEFLATED) return ZipExtractResult::kFailed;
  unzFile zip = static_cast<unzFile>(m_zip);
  ZipDecrypter decrypter(password);
  uint8_t header[ZipDecrypter::kHeaderSize];
  if (unzReadCurrentFile(zip, header, sizeof(header)) != int(sizeof(header))) return ZipExtractResult::kFailed;
  // With a data descriptor (bit 3) the check byte comes from the DOS time.
  uint8_t check = (entry.flags & 8) ? uint8_t(entry.dosTime >> 8) : uint8_t(entry.crc >> 24);
  if (!decrypter.CheckHeader(header, check)) return ZipExtractResult::kWrongPassword;

  z_stream z = {};
  // Negative window bits select a raw deflate stream, since zip entries carry no zlib header.
  if (method == Z_DEFLATED && inflateInit2(&z, -MAX_WBITS) != Z_OK) return ZipExtractResult::kFailed;
  uLong crc = crc32(0, nullptr, 0);
  uint8_t in[65536], inflated[65536];
  // A stored entry has no end mark and counts as finished from the start; a deflated one must
  // reach the end of its stream.
  bool ok = true, finished = method == 0, writeFailed = false;
  int got;
  auto write = [&](const uint8_t* data, size_t n) {
    crc = crc32(crc, data, uInt(n));
    DWORD done = 0;
    writeFailed = !WriteFile(out, data, DWORD(n), &done, nullptr) || done != DWORD(n);
    return !writeFailed;
  };
  while (ok && (got = unzReadCurrentFile(zip, in, sizeof(in))) > 0) {
    decrypter.Decrypt(in, size_t(got));
    if (method == 0) {
      ok = write(in, size_t(got));
      continue;
    }
    z.next_in = in;
    z.avail_in = uInt(got);
    while (ok && z.avail_in > 0 && !finished) {
      z.next_out = inflated;
      z.avail_out = sizeof(inflated);
      int status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        ok = false;
        break;
      }
      ok = write(inflated, sizeof(inflated) - z.avail_out);
      finished = status == Z_STREAM_END;
    }
  }
  // Nothing returns between inflateInit2 and this line, so the inflate state is released on
  // failures too.
  if (method == Z_DEFLATED) inflateEnd(&z);
  // Tested before `ok`, which a failed write also clears; otherwise a full disk would be reported
  // as a wrong password.
  if (writeFailed) return ZipExtractResult::kFailed;
  // Damaged data after a matching check byte: the 1-in-256 wrong password.
  if (!ok || !finished) return ZipExtractResult::kWrongPassword;
  return uint32_t(crc) == entry.crc ? ZipExtractResult::kOk : ZipExtractResult::kWrongPassword;
}

// ---------------------------------------------------------------------------
// The application's list of shared archives

CSharedZipArchive* CApplication::AcquireZipArchive(const wchar_t* archivePath) {
  // Held over both the search and the insertion, so two threads asking for the same archive get
  // the same object.
  CriticalSectionLock hold(m_csZip);
  for (CSharedZipArchive* archive : m_zipArchives) {
    if (lstrcmpiW(archive->path, archivePath) == 0) {
      archive->refCount++;
      return archive;
    }
  }
  // The count starts at 1, which is already the caller's reference.
  auto* archive = new CSharedZipArchive;
  if (!archive->Open(archivePath)) {
    delete archive;
    return nullptr;
  }
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const wchar_t* name = wcsrchr(archivePath, L'\\');
  name = name ? name + 1 : archivePath;
  // Takes the first unused name: "photos.zip" gives "photos.zip0" in the temp folder, or
  // "photos.zip1" when that exists. The folder is not created here but by the first extraction
  // into it.
  for (int n = 0;; n++) {
    _snwprintf(archive->tempFolder, MAX_PATH, L"%s%s%d", temp, name, n);
    archive->tempFolder[MAX_PATH - 1] = L'\0';
    if (GetFileAttributesW(archive->tempFolder) == INVALID_FILE_ATTRIBUTES) break;
  }
  m_zipArchives.push_back(archive);
  return archive;
}

int CApplication::ReleaseZipArchive(CSharedZipArchive* archive) {
  CriticalSectionLock hold(m_csZip);
  int count = --archive->refCount;
  if (count > 0) return count;
  // Taken off the list under the lock AcquireZipArchive uses, so an archive about to be deleted
  // cannot be handed out again.
  std::erase(m_zipArchives, archive);
  if (GetFileAttributesW(archive->tempFolder) != INVALID_FILE_ATTRIBUTES) {
    wchar_t from[MAX_PATH + 1] = {};  // double-NUL-terminated
    lstrcpynW(from, archive->tempFolder, MAX_PATH);
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    // The shell reads this as a list of names ended by an empty one; the zeroed extra character
    // supplies that second terminator.
    op.pFrom = from;
    op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    SHFileOperationW(&op);
  }
  archive->Close();
  delete archive;
  return 0;
}
