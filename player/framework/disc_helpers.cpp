/*
 * Tells what kind of disc a CD-ROM drive holds and lists the files to play from it, trying Video
 * CD file patterns first, then the DVD index file, then the audio tracks in the table of contents.
 * The probes append to one caller-owned list, and a probe that finds nothing leaves it empty for
 * the next. Separate helpers tidy library paths, read file versions and free the modules recorded
 * in a global list.
 */
#include "disc_helpers.h"

#include <shlwapi.h>
#include <winioctl.h>
#include <ntddcdrm.h>

CAtlList<ExternalObjectLibrary> ExternalObjectLibraries;

namespace {

void AppendAudioTracks(const CStringW& driveName, CAtlList<CStringW>& files) {
  // Only the NT family reads the table of contents this way.
  if (GetVersion() & 0x80000000) return;
  // Without a trailing backslash this names the drive itself, not its root folder.
  CStringW device = L"\\\\.\\" + driveName;
  HANDLE h = CreateFileW(device, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  CdToc toc = {};
  DWORD got = 0;
  if (DeviceIoControl(h, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof(toc), &got, nullptr))
    AppendAudioTrackFiles(toc, driveName, files);
  CloseHandle(h);
}

}  // namespace

void AppendAudioTrackFiles(const CdToc& toc, const CStringW& driveName, CAtlList<CStringW>& files) {
  // The bounds on i keep the index within the 100 entries whatever the drive reports. Track 3 on
  // D: becomes D:\track03.cda.
  for (int i = toc.firstTrack; i >= 1 && i <= toc.lastTrack && i <= 100; ++i) {
    if (!IsAudioTrack(toc.tracks[i - 1])) continue;
    CStringW track;
    track.Format(L"%s\\track%02d.cda", driveName.GetString(), i);
    files.AddTail(track);
  }
}

void FindFilesMatching(const CStringW& pattern, CAtlList<CStringW>& files) {
  CStringW folder = pattern;
  folder.Replace(L'/', L'\\');
  // The search returns bare names, so the folder is put back in front; a pattern without a slash
  // gives -1 here and an empty folder.
  int slash = folder.ReverseFind(L'\\');
  folder = folder.Left(slash + 1);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    files.AddTail(folder + data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

DiscType DetectDiscType(wchar_t drive, CAtlList<CStringW>& files) {
  files.RemoveAll();
  CStringW driveName;
  driveName.Format(L"%c:", drive);
  if (GetDriveTypeW(driveName + L"\\") != DRIVE_CDROM) return DiscNone;

  static const wchar_t* const kVideoCdPatterns[] = {
      L"\\mpegav\\avseq??.dat", L"\\mpegav\\avseq??.mpg", L"\\mpeg2\\avseq??.dat", L"\\mpeg2\\avseq??.mpg",
      L"\\mpegav\\music??.dat", L"\\mpegav\\music??.mpg", L"\\mpeg2\\music??.dat", L"\\mpeg2\\music??.mpg",
  };
  for (const wchar_t* pattern : kVideoCdPatterns) FindFilesMatching(driveName + pattern, files);
  if (!files.IsEmpty()) return DiscVideoCd;

  FindFilesMatching(driveName + L"\\VIDEO_TS\\video_ts.ifo", files);
  if (!files.IsEmpty()) return DiscDvd;

  AppendAudioTracks(driveName, files);
  return files.IsEmpty() ? DiscOther : DiscAudioCd;
}

CStringW NormalizeLibraryPath(const CStringW& path) {
  CStringW p = path;
  p.Replace(L'/', L'\\');
  // Paths without a drive stay relative: no base folder is guessed.
  wchar_t out[MAX_PATH * 2] = {};
  // PathCanonicalizeW handles at most MAX_PATH characters; longer paths, or ones it rejects, come
  // back with only their slashes changed.
  if (p.GetLength() >= MAX_PATH || !PathCanonicalizeW(out, p)) return p;
  return CStringW(out);
}

uint64_t GetFileVersionNumber(const CStringW& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return 0;
  CAtlArray<BYTE> buffer;
  buffer.SetCount(size);
  if (!GetFileVersionInfoW(path, 0, size, buffer.GetData())) return 0;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(buffer.GetData(), L"\\", reinterpret_cast<void**>(&info), &length) || !info) return 0;
  return (uint64_t(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
}

void UnloadExternalObjects() {
  for (POSITION pos = ExternalObjectLibraries.GetHeadPosition(); pos;) {
    ExternalObjectLibrary& entry = ExternalObjectLibraries.GetNext(pos);
    if (entry.module) CoFreeLibrary(entry.module);
  }
  // Emptying the list keeps a second call from freeing the same modules again.
  ExternalObjectLibraries.RemoveAll();
}
