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
#include "storage/ndb_file.h"

extern "C" {
#include <jpeglib.h>
#include <zlib.h>
}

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

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Milliseconds summed over the sampled thumbnails: the steps of one cold
// thumbnail (decode, resize, give back, store, release) and the references.
struct Steps {
  double step[5] = {};
  double zlib = 0, read = 0, library = 0, mapped = 0;
};

// What zlib alone takes to pack the thumbnail's pixels, as the store does.
double TimeCompress(const CImage* thumbnail) {
  uLong raw = uLong(thumbnail->GetImageSize());
  std::vector<Bytef> packed(compressBound(raw));
  uLongf size = uLongf(packed.size());
  auto t0 = Clock::now();
  compress(packed.data(), &size, thumbnail->bits, raw);
  return Ms(t0, Clock::now());
}

// The JPEG library alone: a 1/8-scale decode of the file's bytes to BGR rows
// in `rows` (kept from call to call), as our decoder asks for it.
double LibraryDecodeEighth(const uint8_t* data, uint32_t size, std::vector<uint8_t>* rows) {
  auto t0 = Clock::now();
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 8;
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  size_t stride = (size_t(info.output_width) * 3 + 3) & ~size_t(3);
  if (rows->size() < stride * info.output_height) rows->resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rows->data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return Ms(t0, Clock::now());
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
  // Nanoseconds spent in the cold run's calls, summed over the threads.
  std::atomic<int64_t> loading{0}, storing{0}, releasing{0};
  auto ns = [](Clock::time_point from, Clock::time_point to) {
    return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
  };
  double cold = RunAll(files, threads, [&](const std::wstring& file) {
    auto t0 = Clock::now();
    CImage* thumbnail = LoadScaledImage(file.c_str(), size, size, 0xFFFFFF, nullptr);
    auto t1 = Clock::now();
    loading += ns(t0, t1);
    if (!thumbnail) return;
    if (theApp.StoreThumbnail(file.c_str(), thumbnail, size, size)) made++;
    auto t2 = Clock::now();
    thumbnail->Release();
    storing += ns(t1, t2);
    releasing += ns(t2, Clock::now());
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

  // Where a cold thumbnail's time goes, on one thread over the first 40
  // files with a kept read buffer, step by step exactly as the cold run makes
  // one (the picture given back to the cache while the next is decoded).
  // Beside it, on each file right after: reading it into the kept buffer
  // alone, and the JPEG library alone decoding it at 1/8 from that buffer
  // into memory it reuses (the floor of the decode step).
  size_t sample = std::min<size_t>(files.size(), 40);
  Steps steps;
  {
    KeptReadBuffer buffer;
    LendReadBuffer lend(&buffer);
    theApp.ReleaseImage(nullptr);
    std::vector<uint8_t> rows;
    for (size_t i = 0; i < sample; i++) {
      Clock::time_point t[6];
      t[0] = Clock::now();
      CImage* picture = OpenImageHere(files[i].c_str(), size, size);
      if (!picture) continue;
      t[1] = Clock::now();
      CThumbnailRequest request;
      request.source = picture;
      request.width = request.height = size;
      request.background = 0xFFFFFF;
      CImage* thumbnail = MakeThumbnailImage(request);
      t[2] = Clock::now();
      theApp.ReleaseImage(picture);
      t[3] = Clock::now();
      if (thumbnail) theApp.StoreThumbnail(files[i].c_str(), thumbnail, size, size);
      t[4] = Clock::now();
      // zlib alone on the same pixels, between the steps.
      if (thumbnail) steps.zlib += TimeCompress(thumbnail);
      auto releasing = Clock::now();
      if (thumbnail) thumbnail->Release();
      t[5] = Clock::now();
      for (int k = 0; k < 4; k++) steps.step[k] += Ms(t[k], t[k + 1]);
      steps.step[4] += Ms(releasing, t[5]);
      // The references on the same file right after, so that both see the
      // same load.
      nDB::File file;
      if (!file.Open(files[i].c_str(), nDB::kFileReadOnly)) continue;
      uint32_t bytes = 0;
      auto r0 = Clock::now();
      const uint8_t* data = buffer.ReadWhole(file, &bytes);
      auto r1 = Clock::now();
      if (!data) continue;
      steps.read += Ms(r0, r1);
      steps.library += LibraryDecodeEighth(data, bytes, &rows);
    }
    theApp.ReleaseImage(nullptr);
  }
  // The same decodes mapping each file instead (threads that lend no buffer).
  for (size_t i = 0; i < sample; i++) {
    auto t0 = Clock::now();
    CImage* picture = OpenImageHere(files[i].c_str(), size, size);
    if (!picture) continue;
    steps.mapped += Ms(t0, Clock::now());
    theApp.ReleaseImage(picture);
    theApp.ReleaseImage(nullptr);
  }
  auto mean = [&](double ms) { return ms / double(sample); };
  double sum = 0;
  for (double ms : steps.step) sum += mean(ms);
  std::printf("one thumbnail (mean of %zu, one thread): %.1f ms = decode %.1f (of which the file read %.1f, the"
              " library alone at 1/8 %.1f), resize %.1f, give the picture back %.1f, compress and store %.1f"
              " (of which zlib %.1f), release %.1f; decoding a mapped file instead %.1f\n",
              sample, sum, mean(steps.step[0]), mean(steps.read), mean(steps.library), mean(steps.step[1]),
              mean(steps.step[2]), mean(steps.step[3]), mean(steps.zlib), mean(steps.step[4]), mean(steps.mapped));
  theApp.ReleaseImage(nullptr);
  {
    CriticalSectionLock hold(theApp.CatalogLock());
    theApp.CloseCatalog();
    theApp.SetCatalogDirty(false);
  }
  int64_t fullBytes = FileBytes(catalog);
  std::printf("files %zu, box %dx%d, threads %d\n", files.size(), size, size, threads);
  std::printf("cold: %d thumbnails in %.2f s = %.1f per second\n", made.load(), cold, made / cold);
  if (made > 0) {
    // What a thread spent per thumbnail in each call of the cold run; the
    // rest of the thread's time is the run's own (listing, handing out).
    double perThread = cold * 1e3 * threads / made;
    auto each = [&](int64_t total) { return double(total) / 1e6 / made; };
    std::printf("cold per thumbnail and thread: %.1f ms = load and resize %.1f, store %.1f, release %.1f, else %.1f\n",
                perThread, each(loading), each(storing), each(releasing),
                perThread - each(loading) - each(storing) - each(releasing));
    // On one thread, against the decode step of the split above (the 1/8
    // decode pass with its file read, nothing else).
    if (threads == 1 && steps.step[0] > 0)
      std::printf("cold thumbnail against the 1/8 decode pass alone: %.2fx\n", perThread / mean(steps.step[0]));
  }
  std::printf("warm: %d thumbnails in %.3f s = %.1f per second\n", found.load(), warm, found / warm);
  if (made > 0) {
    std::printf("catalog: %lld bytes for %d thumbnails = %.2f MiB per thousand\n", (long long)(fullBytes - emptyBytes),
                made.load(), double(fullBytes - emptyBytes) / made * 1000 / (1 << 20));
  }
  return made == int(files.size()) && found == made ? 0 : 1;
}
