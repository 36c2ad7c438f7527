// thumbnail_bench FOLDER SIZE CATALOG [THREADS]: thumbnails made per second
// for every JPEG in FOLDER fitted into SIZE x SIZE, as the browser makes
// them (scaled decode through the image cache, resize, zlib record into the
// catalog), cold (nothing cached) and warm (read back from the catalog), and
// the catalog's size per thousand thumbnails. THREADS workers (default 1)
// share the files, like the browser's thumbnail jobs, each lending the
// decoders a kept read buffer as the browser's workers do.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/catalog/folder_index.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/pictures/open_here.h"
#include "imaging/read_buffer.h"

namespace {

std::vector<std::wstring> ListJpegs(const std::wstring& folder) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*.jpg").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    files.push_back(folder + L"\\" + data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return files;
}

// Runs work(file) over all files on `threads` threads; seconds taken.
template <class Work>
double RunAll(const std::vector<std::wstring>& files, int threads, Work work) {
  std::atomic<size_t> next{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) {
    pool.emplace_back([&] {
      // Kept threads lend the decoders a read buffer, as the browser's do.
      KeptReadBuffer buffer;
      LendReadBuffer lend(&buffer);
      for (size_t i = next++; i < files.size(); i = next++) work(files[i]);
    });
  }
  for (auto& t : pool) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int64_t FileBytes(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: thumbnail_bench FOLDER SIZE CATALOG [THREADS]\n");
    return 2;
  }
  std::wstring folder = argv[1];
  int size = _wtoi(argv[2]);
  std::wstring catalog = argv[3];
  int threads = argc > 4 ? _wtoi(argv[4]) : 1;
  std::vector<std::wstring> files = ListJpegs(folder);
  if (files.empty() || size <= 0 || threads <= 0) return 2;

  DeleteFileW(catalog.c_str());
  {
    CriticalSectionLock hold(theApp.CatalogLock());
    if (!theApp.OpenCatalog(catalog.c_str())) return 1;
    theApp.Catalog().Flush(false);
  }
  theApp.FolderIndex().Attach(theApp.CatalogTable(kCatalogFolderSymbol), theApp.CatalogLock());
  theApp.FolderIndex().Reload();
  int64_t emptyBytes = FileBytes(catalog);

  std::atomic<int> made{0}, found{0};
  double cold = RunAll(files, threads, [&](const std::wstring& file) {
    CImage* thumbnail = LoadScaledImage(file.c_str(), size, size, 0xFFFFFF, nullptr);
    if (!thumbnail) return;
    if (theApp.StoreThumbnail(file.c_str(), thumbnail, size, size)) made++;
    thumbnail->Release();
  });
  theApp.ReleaseImage(nullptr);
  {
    CriticalSectionLock hold(theApp.CatalogLock());
    theApp.Catalog().Flush(false);
    theApp.SetCatalogDirty(false);
  }
  double warm = RunAll(files, threads, [&](const std::wstring& file) {
    CImage* thumbnail = theApp.GetCachedThumbnail(file.c_str(), size, size, 0xFFFFFF, false);
    if (!thumbnail) return;
    found++;
    thumbnail->Release();
  });

  // Where a cold thumbnail's time goes, on one thread, over the first 40
  // files, with a kept read buffer; then their decodes mapping each file.
  double decodeSec = 0, makeSec = 0, storeSec = 0, mappedSec = 0;
  size_t sample = std::min<size_t>(files.size(), 40);
  KeptReadBuffer buffer;
  auto lend = std::make_unique<LendReadBuffer>(&buffer);
  for (size_t i = 0; i < sample; i++) {
    theApp.ReleaseImage(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    CImage* picture = OpenImageHere(files[i].c_str(), size, size);
    if (!picture) continue;
    auto t1 = std::chrono::steady_clock::now();
    CThumbnailRequest request;
    request.source = picture;
    request.width = request.height = size;
    CImage* thumbnail = MakeThumbnailImage(request);
    theApp.ReleaseImage(picture);
    auto t2 = std::chrono::steady_clock::now();
    if (thumbnail) {
      theApp.StoreThumbnail(files[i].c_str(), thumbnail, size, size);
      thumbnail->Release();
    }
    auto t3 = std::chrono::steady_clock::now();
    decodeSec += std::chrono::duration<double>(t1 - t0).count();
    makeSec += std::chrono::duration<double>(t2 - t1).count();
    storeSec += std::chrono::duration<double>(t3 - t2).count();
  }
  lend.reset();
  for (size_t i = 0; i < sample; i++) {
    theApp.ReleaseImage(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    CImage* picture = OpenImageHere(files[i].c_str(), size, size);
    if (!picture) continue;
    mappedSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    theApp.ReleaseImage(picture);
  }
  std::printf("one thumbnail (mean of %zu): decode %.1f ms (mapping the file %.1f ms), resize %.1f ms,"
              " compress and store %.1f ms\n",
              sample, decodeSec * 1000 / sample, mappedSec * 1000 / sample, makeSec * 1000 / sample,
              storeSec * 1000 / sample);
  theApp.ReleaseImage(nullptr);
  {
    CriticalSectionLock hold(theApp.CatalogLock());
    theApp.CloseCatalog();
    theApp.SetCatalogDirty(false);
  }
  int64_t fullBytes = FileBytes(catalog);
  std::printf("files %zu, box %dx%d, threads %d\n", files.size(), size, size, threads);
  std::printf("cold: %d thumbnails in %.2f s = %.1f per second\n", made.load(), cold, made / cold);
  std::printf("warm: %d thumbnails in %.3f s = %.1f per second\n", found.load(), warm, found / warm);
  if (made > 0) {
    std::printf("catalog: %lld bytes for %d thumbnails = %.2f MiB per thousand\n", (long long)(fullBytes - emptyBytes),
                made.load(), double(fullBytes - emptyBytes) / made * 1000 / (1 << 20));
  }
  return made == int(files.size()) && found == made ? 0 : 1;
}
