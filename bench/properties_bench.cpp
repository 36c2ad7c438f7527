// properties_bench FOLDER [RUNS] [LANGUAGE.XML]: the properties pane's groups
// of rows for every JPEG in FOLDER (metadata read from the file, Exif, IPTC
// and XMP rows looked up and formatted) for pictures the preview has already
// opened, beside the same files listed the way "exiv2 -pa" lists them (open,
// read, every datum printed with its interpreted value), through the same
// library in the same process. RUNS runs (default 5). The rows with a new
// picture object made per file are given too, for what that object costs.
#include <windows.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/pictures/picture_metadata.h"
#include "imaging/image.h"
#include "ui/items/items.h"

namespace {

std::vector<std::wstring> ListJpegs(const std::wstring& folder) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*.jpg").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return files;
  do files.push_back(folder + L"\\" + data.cFileName);
  while (FindNextFileW(find, &data));
  FindClose(find);
  return files;
}

std::string Ansi(const std::wstring& path) {
  char out[MAX_PATH * 2] = {};
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, out, sizeof out, nullptr, nullptr);
  return out;
}

double ThreadCpuMs() {
  FILETIME created, ended, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
  auto ms = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0; };
  return ms(kernel) + ms(user);
}

struct Timing {
  std::vector<double> wall, cpu;
  double Median(std::vector<double> v) const {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  double Least(const std::vector<double>& v) const { return *std::min_element(v.begin(), v.end()); }
};

// The pictures as the pane is given them: the preview has opened each one
// already (its events and its path made), and nothing has read its metadata
// yet. Made before the clock starts, released after it stops.
std::vector<CImage*> OpenedPictures(const std::vector<std::wstring>& files) {
  std::vector<CImage*> images;
  images.reserve(files.size());
  for (const std::wstring& file : files) {
    CImage* image = new CImage(file.c_str());
    image->format = kFormatJpeg;
    images.push_back(image);
  }
  return images;
}

void ReleaseAll(std::vector<CImage*>& images) {
  for (CImage* image : images) image->Release();
  images.clear();
}

template <class Work>
void Measure(Timing& timing, const std::vector<std::wstring>& files, Work work) {
  std::vector<CImage*> images = OpenedPictures(files);
  double cpu = ThreadCpuMs();
  auto start = std::chrono::steady_clock::now();
  work(images);
  timing.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  timing.cpu.push_back(ThreadCpuMs() - cpu);
  ReleaseAll(images);
}

// The share of reading: the picture's metadata read as the rows read it
// (the file's bytes the library needs read into memory and opened there),
// nothing listed.
void ReadOnly(const std::vector<CImage*>& images) {
  for (CImage* image : images) image->LoadMetadata();
}

// Our rows, as the pane builds them for the picture it shows.
size_t PaneRows(const std::vector<CImage*>& images);

size_t RowsOfNewPictures(const std::vector<std::wstring>& files) {
  std::vector<CImage*> images;
  size_t rows = 0;
  for (const std::wstring& file : files) {
    images = OpenedPictures({file});
    rows += PaneRows(images);
    ReleaseAll(images);
  }
  return rows;
}

size_t PaneRows(const std::vector<CImage*>& images) {
  size_t rows = 0;
  for (CImage* image : images) {
    CSimpleArray<CListItems*> groups;
    theApp.GetImageProperties(image, 0, groups);
    for (int i = 0; i < groups.GetSize(); ++i) {
      rows += groups[i]->texts.size();
      groups[i]->Release();
    }
  }
  return rows;
}

template <class Data>
size_t Print(std::ostream& out, const Data& data) {
  size_t n = 0;
  for (const auto& datum : data) {
    out << datum.key() << " " << datum.typeName() << " " << datum.count() << " " << datum << "\n";
    ++n;
  }
  return n;
}

// What "exiv2 -pa" does for each file: open, read, print every datum.
size_t LibraryListing(const std::vector<std::string>& files) {
  size_t data = 0;
  for (const std::string& file : files) {
    try {
      Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file);
      image->readMetadata();
      std::ostringstream out;
      data += Print(out, image->exifData()) + Print(out, image->iptcData()) + Print(out, image->xmpData());
    } catch (...) {
    }
  }
  return data;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: properties_bench FOLDER [RUNS] [LANGUAGE.XML]\n");
    return 2;
  }
  int runs = argc > 2 ? _wtoi(argv[2]) : 5;
  std::vector<std::wstring> files = ListJpegs(argv[1]);
  if (files.empty()) {
    std::fprintf(stderr, "no JPEG files in the folder\n");
    return 1;
  }
  std::vector<std::string> ansi;
  for (const std::wstring& f : files) ansi.push_back(Ansi(f));
  InstallMetadataReader();
  // The labels are looked up in the program's text table, as in the pane.
  if (argc > 3 && !theApp.ParseLanguageFile(argv[3])) std::fprintf(stderr, "language file not read\n");
  // The two alternate run by run, so that a busy machine slows both alike;
  // processor time of the thread is given beside wall time.
  size_t rows = 0, data = 0;
  Timing ours, peer, read, fresh;
  for (int r = 0; r < runs; ++r) {
    Measure(ours, files, [&](const std::vector<CImage*>& images) { rows = PaneRows(images); });
    Measure(read, files, [&](const std::vector<CImage*>& images) { ReadOnly(images); });
    Measure(peer, files, [&](const std::vector<CImage*>&) { data = LibraryListing(ansi); });
    Measure(fresh, files, [&](const std::vector<CImage*>&) { RowsOfNewPictures(files); });
  }
  // On a machine shared with other work the least processor time of the
  // runs is the steadier figure; the medians are given beside it.
  std::printf("%zu files, %d runs: median wall / median processor / least processor (ms)\n", files.size(), runs);
  auto line = [](const char* what, const Timing& t) {
    std::printf("  %-34s %8.1f / %8.1f / %8.1f\n", what, t.Median(t.wall), t.Median(t.cpu), t.Least(t.cpu));
  };
  char label[80];
  std::snprintf(label, sizeof label, "properties rows (%zu rows):", rows);
  line(label, ours);
  std::snprintf(label, sizeof label, "exiv2 -pa in process (%zu data):", data);
  line(label, peer);
  line("of which reading the metadata:", read);
  line("rows, a new picture per file:", fresh);
  std::printf("  ratio: %.2f / %.2f / %.2f (target at most 1.20)\n", ours.Median(ours.wall) / peer.Median(peer.wall),
              ours.Median(ours.cpu) / peer.Median(peer.cpu), ours.Least(ours.cpu) / peer.Least(peer.cpu));
  // For the script, beside the native listing: our rows' wall time.
  std::printf("rows wall ms: best %.1f median %.1f\n", ours.Least(ours.wall), ours.Median(ours.wall));
  return 0;
}
