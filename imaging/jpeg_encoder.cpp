#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "imaging/bitmap_pool.h"
#include "imaging/depth_filters.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_library.h"
#include "seh/seh_guard.h"

extern "C" {
#include <jerror.h>
}

namespace {

// Optimised coding (and progressive output) keeps every quantised block of
// the picture between the library's passes: three bytes a pixel at the
// default sampling, 72 MB for 24 megapixels. Fresh memory of that size costs
// several times the encode itself to touch, so the blocks live in memory
// borrowed from the bitmap pool and given back when the file is written: the
// next save, or the next picture of a shape the pool holds, reuses the
// pages. The library's block arrays are ours through its memory manager's
// virtual-array methods; its small allocations stay its own.
struct BlockArray {
  BlockArray* next;
  JDIMENSION blocksPerRow, rows;
  bool zeroed;       // the library asked for zeroed blocks
  JBLOCKROW* rowAt;  // set when the store is realised
};

struct BlockStore {
  BlockArray* arrays;  // requested, newest first
  HBITMAP bitmap;      // the borrowed memory, or null
  uint8_t* bits;
  uint64_t bytes;
  jvirt_barray_ptr (*requestArray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
  void (*realizeArrays)(j_common_ptr);
};

BlockStore* StoreOf(j_common_ptr info) { return static_cast<BlockStore*>(info->client_data); }

jvirt_barray_ptr RequestBlockArray(j_common_ptr info, int pool, boolean zeroed, JDIMENSION blocksPerRow,
                                   JDIMENSION rows, JDIMENSION maxAccess) {
  BlockStore* store = StoreOf(info);
  if (pool != JPOOL_IMAGE) return store->requestArray(info, pool, zeroed, blocksPerRow, rows, maxAccess);
  auto* array = static_cast<BlockArray*>((*info->mem->alloc_small)(info, JPOOL_IMAGE, sizeof(BlockArray)));
  *array = BlockArray{store->arrays, blocksPerRow, rows, zeroed != FALSE, nullptr};
  store->arrays = array;
  return reinterpret_cast<jvirt_barray_ptr>(array);
}

void RealizeBlockArrays(j_common_ptr info) {
  BlockStore* store = StoreOf(info);
  store->realizeArrays(info);  // the library's own (sample) arrays
  uint64_t bytes = 0;
  for (BlockArray* a = store->arrays; a; a = a->next) {
    if (!a->rowAt) bytes += uint64_t(a->blocksPerRow) * a->rows * sizeof(JBLOCK);
  }
  if (bytes == 0) return;
  // One realisation per picture: the compressor asks for all its arrays first.
  if (store->bitmap) ERREXIT(info, JERR_VIRTUAL_BUG);
  if (bytes > uint64_t(SIZE_MAX) / 2) ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
  if (!BitmapPool().TakeScratch(bytes, &store->bitmap, &store->bits)) {
    // A top-down 32-bit DIB section of whole 4 KiB rows, so that the pool
    // can keep it afterwards like any picture's bitmap.
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(header.bmiHeader);
    header.bmiHeader.biWidth = 1024;
    header.bmiHeader.biHeight = -LONG((bytes + 4095) / 4096);
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    store->bitmap = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!store->bitmap) ERREXIT1(info, JERR_OUT_OF_MEMORY, 11);
    store->bits = static_cast<uint8_t*>(bits);
  }
  store->bytes = bytes;
  uint8_t* at = store->bits;
  for (BlockArray* a = store->arrays; a; a = a->next) {
    if (a->rowAt) continue;
    a->rowAt = static_cast<JBLOCKROW*>((*info->mem->alloc_small)(info, JPOOL_IMAGE, a->rows * sizeof(JBLOCKROW)));
    size_t rowBytes = size_t(a->blocksPerRow) * sizeof(JBLOCK);
    if (a->zeroed) std::memset(at, 0, rowBytes * a->rows);
    for (JDIMENSION row = 0; row < a->rows; row++, at += rowBytes) a->rowAt[row] = reinterpret_cast<JBLOCKROW>(at);
  }
}

JBLOCKARRAY AccessBlockArray(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION firstRow, JDIMENSION rows,
                             boolean) {
  auto* array = reinterpret_cast<BlockArray*>(handle);
  if (!array->rowAt || firstRow + rows > array->rows) ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
  return array->rowAt + firstRow;
}

// Puts the store behind the library's virtual block arrays of `info`.
void InstallBlockStore(jpeg_compress_struct* info, BlockStore* store) {
  info->client_data = store;
  store->requestArray = info->mem->request_virt_barray;
  store->realizeArrays = info->mem->realize_virt_arrays;
  info->mem->request_virt_barray = RequestBlockArray;
  info->mem->realize_virt_arrays = RealizeBlockArrays;
  info->mem->access_virt_barray = AccessBlockArray;
}

// Gives the borrowed memory back to the pool (or the system).
void ReleaseBlockStore(BlockStore* store) {
  if (store->bitmap && !BitmapPool().Keep(store->bitmap, nullptr)) DeleteObject(store->bitmap);
  *store = BlockStore{};
}

// Plain data only: the library's error exit jumps back into WriteJpeg.
struct EncodeJob {
  jpeg_compress_struct info;
  JpegErrorManager error;
  FILE* file;
  const CImage* picture;
  int quality;
  bool optimize;
  bool progressive;
  bool created;
  BlockStore blocks;
};

bool WriteJpeg(EncodeJob* job) {
  jpeg_compress_struct* info = &job->info;
  const CImage* picture = job->picture;
  info->err = JpegInitErrorManager(&job->error);
  if (QM_JPEG_FAILED(&job->error)) {
    if (job->created) jpeg_destroy_compress(info);
    job->created = false;
    return false;
  }
  jpeg_create_compress(info);
  job->created = true;
  InstallBlockStore(info, &job->blocks);
  jpeg_stdio_dest(info, job->file);
  info->image_width = JDIMENSION(picture->width);
  info->image_height = JDIMENSION(picture->height);
  switch (picture->bitsPerPixel) {
    case 8: info->input_components = 1; info->in_color_space = JCS_GRAYSCALE; break;
    // The library reads our blue-green-red(-alpha) order itself; alpha is ignored.
    case 32: info->input_components = 4; info->in_color_space = JCS_EXT_BGRX; break;
    default: info->input_components = 3; info->in_color_space = JCS_EXT_BGR; break;
  }
  jpeg_set_defaults(info);
  jpeg_set_quality(info, job->quality, FALSE);
  info->optimize_coding = job->optimize ? TRUE : FALSE;
  if (job->progressive) jpeg_simple_progression(info);
  jpeg_start_compress(info, TRUE);
  for (int32_t y = 0; y < picture->height; ++y) {
    JSAMPROW row = picture->GetScanLine(y, true);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  job->created = false;
  return true;
}

bool EncodeFile(const JpegEncoder& options, const wchar_t* path, CImage* image, std::string& error) {
  if (image->IsEmpty()) return false;
  const int32_t bpp = image->bitsPerPixel;
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  FILE* file = OpenCFile(path, L"wb");
  if (!file) return false;
  CImage* converted = nullptr;
  if (bpp == 1 || (bpp == 8 && !image->IsGrayscale())) {
    converted = new CImage(image->path, nullptr);
    FilterRGBColor toRgb;
    if (!toRgb.Apply(converted, image)) {
      converted->Release();
      std::fclose(file);
      return false;
    }
  }
  EncodeJob* job = new EncodeJob{};
  job->file = file;
  job->picture = converted ? converted : image;
  job->quality = options.quality < 1 ? 0 : options.quality > 99 ? 100 : options.quality;
  job->optimize = options.optimize != 0;
  job->progressive = options.baseline == 0;
  bool ok = WriteJpeg(job);
  if (!ok) error = job->error.message;
  ReleaseBlockStore(&job->blocks);
  delete job;
  // A short write (a full disk) may show only at the close.
  bool closed = std::fclose(file) == 0;
  if (converted) converted->Release();
  return ok && closed;
}

}  // namespace

bool JpegEncoder::Encode(const wchar_t* path, CImage* image) {
  std::string error;
  bool ok = qm::seh::Guarded([&] { return EncodeFile(*this, path, image, error); }, false);
  SetErrorText(error.c_str());
  return ok;
}
