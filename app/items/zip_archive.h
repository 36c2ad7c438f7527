// CSharedZipArchive: one open zip archive, read-only, shared by every item
// list of that archive (reference counted by the application object), with
// the temporary folder its entries are extracted into. minizip stands in for
// the platform's zip kit; traditional PKWARE encryption is supported.
//
// Extraction never writes outside the target folder: an entry whose name is
// absolute, carries a drive letter or a ".." component is refused.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct ZipEntryInfo {
  std::wstring path;  // inside the archive, with backslashes
  bool isDirectory = false;
  bool isEncrypted = false;
  uint64_t size = 0;  // uncompressed
  uint16_t dosDate = 0;
  uint16_t dosTime = 0;
  uint32_t crc = 0;
  uint32_t flags = 0;  // general-purpose bit flags
};

enum class ZipExtractResult { kOk, kWrongPassword, kFailed, kUnsafeName };

class CSharedZipArchive {
 public:
  CSharedZipArchive() { InitializeCriticalSection(&lock); }
  ~CSharedZipArchive();
  CSharedZipArchive(const CSharedZipArchive&) = delete;
  CSharedZipArchive& operator=(const CSharedZipArchive&) = delete;

  bool Open(const wchar_t* archivePath);
  void Close();
  bool IsOpen() const { return m_zip != nullptr; }

  int GetCount() const { return int(m_entries.size()); }
  const ZipEntryInfo* GetEntry(int index) const;
  // The index of an entry by its path (either slash, any letter case), -1 when absent.
  int FindEntry(const wchar_t* path) const;
  // Writes entry `index` into `folder`, with its folder part or by its name
  // only; a locked entry is read with the password's bytes (kept by the
  // caller, never here).
  ZipExtractResult Extract(int index, const wchar_t* folder, bool withFolderPart, const char* password = nullptr);

  LONG refCount = 1;
  wchar_t path[MAX_PATH] = {};
  wchar_t tempFolder[MAX_PATH] = {};
  CRITICAL_SECTION lock;  // held by callers while they read the archive

 private:
  struct Position {
    uint64_t headerOffset;
    uint64_t fileNumber;
  };
  void* m_zip = nullptr;  // unzFile
  std::vector<ZipEntryInfo> m_entries;
  std::vector<Position> m_positions;
  // Encrypted entries: read raw, decrypted and inflated here.
  ZipExtractResult ExtractEncrypted(const ZipEntryInfo& entry, int method, void* out, const char* password);
};

// An entry name that stays inside its folder: relative, no drive, no "..".
bool IsSafeZipEntryName(const std::wstring& name);
