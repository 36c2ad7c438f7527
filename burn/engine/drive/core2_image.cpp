/*
 * Turns the global project settings into a configured DiscImageWriter and runs it against an
 * output. CreateImage does the work for a stream it is given; CreateImageFile calls it with a file
 * and GetImageSize with a stream that merely counts, so measuring and writing share one path. The
 * settings are read on each call and must be filled in beforehand.
 */
#include <algorithm>

#include "drive/core2.h"
#include "image/disc_image_writer.h"
#include "image/sector_out_stream.h"

CProjectSettings g_projectSettings;
CCore2 g_core2;

namespace {
// A log for a CCore2 without one.
class NoLog : public wlcore::Log {
 public:
  void Print(const wchar_t*, ...) override {}
  void PrintLine(const wchar_t*, ...) override {}
};
NoLog g_noLog;
}  // namespace

// An identifier without a case falls back to ISO9660. Joliet counts just there and for identifier
// 1.
int CCore2::FileSystemTypeOf(const CProjectSettings& s) {
  switch (s.Identifier) {
    case 1: return s.Joliet ? wlfilesystem::FsIso9660UdfJoliet : wlfilesystem::FsIso9660Udf;
    case 2: return wlfilesystem::FsDvdVideo;
    case 3: return wlfilesystem::FsUdf;
    default: return s.Joliet ? wlfilesystem::FsIso9660Joliet : wlfilesystem::FsIso9660;
  }
}

// Asks a throwaway writer, so that the limit comes from the code that later applies it.
int CCore2::DataDepthLimitOf(const CProjectSettings& s) {
  wlfilesystem::DiscImageWriter writer(&g_noLog, wlfilesystem::FileSystemType(FileSystemTypeOf(s)));
  writer.SetIsoLevel(s.Level);
  writer.SetDeepDirectories(s.DeepDirs);
  return writer.DataDepthLimit();
}

int32_t CCore2::CreateImage(wlcore::OutStream* output, const wlfilesystem::FileSet& files,
                            wlcore::Progress* progress, FileMap* fileMap) {
  const CProjectSettings& s = g_projectSettings;
  wlcore::Log* log = log_ ? log_ : &g_noLog;
  wlfilesystem::DiscImageWriter writer(log, wlfilesystem::FileSystemType(FileSystemTypeOf(s)));
  writer.SetLongJolietNames(s.LongNames);
  writer.SetIsoLevel(s.Level);
  writer.SetIncludeVersionNumbers(!s.OmitVerNum);
  writer.SetDeepDirectories(s.DeepDirs);
  writer.SetVolumeLabel(s.Label.substr(0, 128));
  auto field = [](const std::wstring& text, size_t limit) { return text.substr(0, limit); };
  writer.SetVolumeTexts(field(s.System, 127), field(s.VolumeSet, 127), field(s.Publisher, 127),
                        field(s.Preparer, 127));
  writer.SetFileIdentifiers(field(s.Copyright, 36), field(s.Abstract, 36), field(s.Bibliographic, 36));
  for (const BootImageSetting& boot : s.bootImages) {
    bool bootable = !boot.noBoot;
    switch (boot.emulation) {
      case 0: writer.AddNoEmulationBootImage(boot.fullPath, bootable, boot.loadSegment, boot.loadSize); break;
      case 1: writer.AddFloppyBootImage(boot.fullPath, bootable); break;
      case 2: writer.AddHardDiskBootImage(boot.fullPath, bootable); break;
      default: break;  // not a kind the catalogue knows
    }
  }
  // A further session starts at the disc's next writable address, and the writer numbers its
  // sectors from there.
  uint32_t offset = s.multiSession ? s.nextWritableAddress : 0;
  wlfilesystem::SectorOutStream sectors(output, wlfilesystem::kSectorSize);
  return writer.Create(&sectors, files, progress, offset, fileMap);
}

// A file that cannot be opened gives 0, the same value as a failed image.
int32_t CCore2::CreateImageFile(const std::wstring& path, const wlfilesystem::FileSet& files,
                                wlcore::Progress* progress, FileMap* fileMap) {
  wlcore::FileOutStream file(path);
  if (!file.Open()) {
    if (log_) log_->PrintLine(L"  Error: Unable to obtain file handle to \"%s\".", path.c_str());
    return 0;
  }
  int32_t result = CreateImage(&file, files, progress, fileMap);
  file.Close();
  return result;
}

// Makes the whole image, source files read included, so it costs about as much time as writing
// one. `size` must not be null; after a failure or cancel it holds the bytes counted so far.
int32_t CCore2::GetImageSize(const wlfilesystem::FileSet& files, wlcore::Progress* progress, uint64_t* size) {
  wlcore::NullStream counter;
  int32_t result = CreateImage(&counter, files, progress, nullptr);
  *size = counter.GetCount();
  return result;
}
