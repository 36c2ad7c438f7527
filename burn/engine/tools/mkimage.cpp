// mkimage: writes a disc image of a folder, for the reader checks and the
// benchmark.
//
//   mkimage [options] SOURCE_FOLDER IMAGE
//     --type N        file-system type (0 ISO9660, 1 ISO9660 + Joliet,
//                     2 ISO9660 + UDF, 3 ISO9660 + Joliet + UDF, 4 UDF,
//                     5 DVD-Video)
//     --level N       interchange level code 0..3
//     --long-joliet   Joliet names of up to 101 characters
//     --no-version    no ";1" on file names
//     --deep          255 folder levels instead of 8
//     --label TEXT    volume label
//     --fixed-clock   a fixed clock and time zone (reproducible images)
//     --boot-floppy PATH, --boot-hd PATH, --boot-noemul PATH
//                     a boot image (in the order given; no-emulation images
//                     load --boot-sectors N 512-byte sectors, default 4)
//     --not-bootable  the boot images that follow are not flagged bootable
//     --manifest FILE one line per node: kind, size, source path, ISO9660
//                     path, Joliet path, UDF path (tab-separated, UTF-8; "-"
//                     where the node is not in that hierarchy)
//     --quiet         only errors on standard error
//     --sparse        blocks of zeros become holes in the image file (an
//                     image of a sparse source then takes little disk)
// Exit status: 0 image complete, 1 failed, 2 canceled, 3 bad arguments.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/file.h"
#include "core/stream.h"
#include "image/disc_image_writer.h"
#include "tools/console_sinks.h"
#include "tools/folder_scan.h"

using namespace wlfilesystem;

namespace {

struct BootOption {
  int emulation;
  std::wstring path;
  bool bootable;
  uint16_t sectors;
};

struct Options {
  int type = FsIso9660Joliet;
  int level = Level1;
  bool longJoliet = false, noVersion = false, deep = false, fixedClock = false, quiet = false, sparse = false;
  std::wstring label = L"QUILLMARTEN", manifest, source, image;
  std::vector<BootOption> boot;
};

bool ParseArguments(int argc, wchar_t** argv, Options* o) {
  std::vector<std::wstring> positional;
  bool bootable = true;
  uint16_t sectors = 4;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == L"--type" && hasValue) o->type = _wtoi(argv[++i]);
    else if (a == L"--level" && hasValue) o->level = _wtoi(argv[++i]);
    else if (a == L"--label" && hasValue) o->label = argv[++i];
    else if (a == L"--manifest" && hasValue) o->manifest = argv[++i];
    else if (a == L"--boot-floppy" && hasValue) o->boot.push_back({1, argv[++i], bootable, 1});
    else if (a == L"--boot-hd" && hasValue) o->boot.push_back({2, argv[++i], bootable, 1});
    else if (a == L"--boot-noemul" && hasValue) o->boot.push_back({0, argv[++i], bootable, sectors});
    else if (a == L"--boot-sectors" && hasValue) sectors = uint16_t(_wtoi(argv[++i]));
    else if (a == L"--not-bootable") bootable = false;
    else if (a == L"--long-joliet") o->longJoliet = true;
    else if (a == L"--no-version") o->noVersion = true;
    else if (a == L"--deep") o->deep = true;
    else if (a == L"--fixed-clock") o->fixedClock = true;
    else if (a == L"--quiet") o->quiet = true;
    else if (a == L"--sparse") o->sparse = true;
    else if (a.rfind(L"--", 0) == 0) return false;
    else positional.push_back(a);
  }
  if (positional.size() != 2) return false;
  o->source = positional[0];
  o->image = positional[1];
  return true;
}

// The image file. Sparse, each block of nothing but zeros moves the file
// position instead of being written, and the file system leaves a hole.
class ImageFile : public wlcore::OutStream {
 public:
  ImageFile(const std::wstring& path, bool sparse) : file_(path), sparse_(sparse) {}
  bool Open() { return file_.Open(wlcore::File::kCreate); }
  int64_t Write(const void* buffer, uint32_t count) override {
    if (!sparse_) return file_.Write(buffer, count);
    auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
      // A run of blocks that are all zeros or none, written or skipped at once.
      uint32_t run = std::min(kBlock, count - done);
      const bool zero = IsZero(bytes + done, run);
      while (done + run < count) {
        uint32_t part = std::min(kBlock, count - done - run);
        if (IsZero(bytes + done + run, part) != zero) break;
        run += part;
      }
      bool ok = zero ? file_.Seek(run, wlcore::File::kFromCurrent) >= 0 : file_.Write(bytes + done, run) == run;
      if (!ok) return -1;
      endsInHole_ = zero;
      done += run;
    }
    return count;
  }
  // A hole at the end still has to count in the file's length: its last
  // byte is written.
  bool Close() {
    static const uint8_t zero = 0;
    bool ok = !endsInHole_ || (file_.Seek(-1, wlcore::File::kFromCurrent) >= 0 && file_.Write(&zero, 1) == 1);
    return file_.Close() && ok;
  }

 private:
  static constexpr uint32_t kBlock = 64 * 1024;
  static bool IsZero(const uint8_t* bytes, uint32_t count) {
    return count == kBlock && bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0;
  }
  wlcore::File file_;
  bool sparse_;
  bool endsInHole_ = false;
};

std::wstring StripVersion(const std::wstring& name) {
  size_t n = name.size();
  return n >= 2 && name[n - 2] == L';' ? name.substr(0, n - 2) : name;
}

// An ISO9660 name as readers show it: without ";1" and without the "." that
// a name without extension carries before it.
std::wstring IsoReaderName(const std::string& recorded) {
  std::wstring name = StripVersion(std::wstring(recorded.begin(), recorded.end()));
  if (name.size() < recorded.size() && !name.empty() && name.back() == L'.') name.pop_back();
  return name;
}

// One manifest line per node below the root, depth first.
void WriteManifest(const FileTree& tree, HANDLE file) {
  struct Item {
    const FileTreeNode* node;
    std::wstring source, iso, joliet, udf;
    bool isoListed, jolietListed;
  };
  std::vector<Item> stack{{tree.GetRoot(), L"", L"", L"", L"", true, true}};
  std::wstring text;
  while (!stack.empty()) {
    Item folder = std::move(stack.back());
    stack.pop_back();
    for (const auto& child : folder.node->children) {
      bool isoListed = folder.isoListed && !child->isoName.empty();
      bool jolietListed = folder.jolietListed && !child->jolietName.empty();
      Item item{child.get(), folder.source + L"/" + child->fileName,
                folder.iso + L"/" + IsoReaderName(child->isoName),
                folder.joliet + L"/" + StripVersion(child->jolietName), folder.udf + L"/" + child->udfName,
                isoListed, jolietListed};
      bool udfListed = child->udfEntryBlock != 0;
      text += child->IsFolder() ? L"D\t" : L"F\t";
      text += std::to_wstring(child->fileSize) + L"\t" + item.source + L"\t" + (isoListed ? item.iso : L"-") +
              L"\t" + (jolietListed ? item.joliet : L"-") + L"\t" + (udfListed ? item.udf : L"-") + L"\n";
      if (child->IsFolder()) stack.push_back(std::move(item));
    }
  }
  WriteUtf8(file, text);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Options options;
  if (!argv || !ParseArguments(argc, argv, &options)) {
    WriteUtf8(GetStdHandle(STD_ERROR_HANDLE), L"usage: mkimage [options] SOURCE_FOLDER IMAGE\n");
    return 3;
  }
  if (options.fixedClock) {
    SYSTEMTIME fixed{};
    fixed.wYear = 2024;
    fixed.wMonth = 5;
    fixed.wDay = 6;
    fixed.wHour = 7;
    fixed.wMinute = 8;
    fixed.wSecond = 9;
    wlcore::SetFixedClock(fixed, -120);
  }

  StderrLog log(options.quiet);
  StderrProgress progress;
  FileSet set{FileComparator(options.type == FsDvdVideo)};
  if (!AddFolderToFileSet(options.source, L"", &set, &log)) return 1;

  DiscImageWriter writer(&log, wlfilesystem::FileSystemType(options.type));
  writer.SetLongJolietNames(options.longJoliet);
  writer.SetIsoLevel(options.level);
  writer.SetIncludeVersionNumbers(!options.noVersion);
  writer.SetDeepDirectories(options.deep);
  writer.SetVolumeLabel(options.label);
  for (const BootOption& b : options.boot) {
    bool added = b.emulation == 1   ? writer.AddFloppyBootImage(b.path, b.bootable)
                 : b.emulation == 2 ? writer.AddHardDiskBootImage(b.path, b.bootable)
                                    : writer.AddNoEmulationBootImage(b.path, b.bootable, 0, b.sectors);
    if (!added) {
      log.PrintLine(L"  Error: The boot image \"%s\" was refused.", b.path.c_str());
      return 1;
    }
  }
  if (!options.manifest.empty()) {
    writer.SetTreeObserver([&](const FileTree& tree) {
      HANDLE file = CreateFileW(options.manifest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) return;
      WriteManifest(tree, file);
      CloseHandle(file);
    });
  }

  ImageFile file(options.image, options.sparse);
  if (!file.Open()) {
    log.PrintLine(L"  Error: Unable to create \"%s\".", options.image.c_str());
    return 1;
  }
  SectorOutStream output(&file, kSectorSize, 1 << 20);
  int result = writer.Create(&output, set, &progress, 0, nullptr);
  if (!file.Close() && result == 1) {
    log.PrintLine(L"  Error: Unable to write \"%s\".", options.image.c_str());
    result = 0;
  }
  if (result != 1) wlcore::File::RemoveByPath(options.image.c_str());
  return result == 1 ? 0 : result == -1 ? 2 : 1;
}
