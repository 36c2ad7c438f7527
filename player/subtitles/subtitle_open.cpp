// Opening subtitle files: the reader table and the three ways in (a path,
// an open text file, bytes in memory).
#include <windows.h>

#include "subtitle_document.h"
#include "subtitle_readers.h"

namespace {

// Tried in this order; the first that recognises the file reads it.
// MicroDVD is the one format timed in frames.
const CSimpleTextSubtitle::ReaderEntry kReaders[] = {
    {ReadSubRip, 0, "SubRip"},
    {ReadBraceTime, 0, "brace-time"},
    {ReadSubViewer, 0, "SubViewer"},
    {ReadMicroDvd, 1, "MicroDVD"},
    {ReadSami, 0, "SAMI"},
    {ReadTimedLines, 0, "timed-line"},
    {ReadSsaScript, 0, "SSA/ASS"},
    {ReadXombieSub, 0, "XombieSub"},
    {ReadUsf, 0, "USF"},
    {ReadMpl2, 0, "MPL2"},
    {ReadRealText, 0, "RealText"},
};

constexpr int64_t kWebFileLimit = 1024 * 1024;

// The display name of a subtitle file: the last dotted part of the name
// before its extension ("film.en.srt" gives "en", "film.srt" "film").
std::wstring NameFromPath(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  size_t dot = path.rfind(L'.');
  std::wstring stem = dot == std::wstring::npos ? std::wstring() : path.substr(0, dot);
  size_t slash = stem.rfind(L'/');
  if (slash != std::wstring::npos) stem = stem.substr(slash + 1);
  size_t inner = stem.rfind(L'.');
  if (inner != std::wstring::npos) stem = stem.substr(inner + 1);
  return stem;
}

bool RunReader(SubtitleReader read, CTextFile& file, CSimpleTextSubtitle& doc, int charset) {
  try {
    return read(file, doc, charset);
  } catch (...) {
    // A reader's own failure must never leave Open; it counts as "not read".
    return false;
  }
}

}  // namespace

const CSimpleTextSubtitle::ReaderEntry* CSimpleTextSubtitle::Readers(size_t& count) {
  count = sizeof kReaders / sizeof kReaders[0];
  return kReaders;
}

bool CSimpleTextSubtitle::Open(CTextFile& file, int charset, const std::wstring& newName) {
  Empty();
  int64_t start = file.GetPosition();
  for (const ReaderEntry& reader : kReaders) {
    if (RunReader(reader.read, file, *this, charset)) {
      name = newName;
      timingMode = reader.timingMode;
      sourceEncoding = file.GetEncoding();
      sourcePath = file.GetFilePath();
      RebuildSegments();
      CWebTextFile styleFile(kWebFileLimit);
      if (!sourcePath.empty() && styleFile.OpenForReading((sourcePath + L".style").c_str())) {
        RunReader(ReadSsaScript, styleFile, *this, charset);
        styleFile.Close();
      }
      EnsureDefaultStyle(charset);
      ReplaceUnknownStyles();
      if (scriptWidth == 0 && scriptHeight == 0) {
        scriptWidth = 384;
        scriptHeight = 288;
      }
      return true;
    }
    if (GetEntryCount() > 0) {
      Empty();
      return false;
    }
    file.Seek(start, 0);
    Empty();
  }
  return false;
}

bool CSimpleTextSubtitle::Open(const wchar_t* path, int charset, const std::wstring& newName) {
  Empty();
  CWebTextFile file(kWebFileLimit);
  if (!path || !file.OpenForReading(path)) return false;
  std::wstring useName = newName.empty() ? NameFromPath(path) : newName;
  bool ok = Open(file, charset, useName);
  file.Close();
  return ok;
}

bool CSimpleTextSubtitle::Open(const uint8_t* bytes, size_t length, int charset, const std::wstring& newName) {
  Empty();
  wchar_t folder[MAX_PATH + 1], path[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH, folder);
  if (n == 0 || n > MAX_PATH || !GetTempFileNameW(folder, L"qms", 0, path)) return false;
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DeleteFileW(path);
    return false;
  }
  bool written = true;
  for (size_t done = 0; done < length && written;) {
    DWORD chunk = DWORD(std::min<size_t>(length - done, 1024)), wrote = 0;
    written = WriteFile(h, bytes + done, chunk, &wrote, nullptr) && wrote == chunk;
    done += chunk;
  }
  CloseHandle(h);
  bool ok = written && Open(path, charset, newName);
  DeleteFileW(path);
  return ok;
}
