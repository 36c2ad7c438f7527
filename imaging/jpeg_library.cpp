/*
 * Supplies the library with its error exit, its in-memory source and the memory of its
 * whole-picture block arrays. For the arrays it replaces three methods of the object's memory
 * manager: requests only note the sizes in a list, realising takes one bitmap for the sum and cuts
 * it into rows, and access hands out pointers to those rows. The store that ties them together is
 * found through client_data, so it must be installed before the library requests arrays and
 * returned after the objects are gone.
 */
#include "imaging/jpeg_library.h"

#include <windows.h>

#include <cstring>

#include "imaging/bitmap_pool.h"

extern "C" {
#include <jerror.h>
}

namespace {

// The cast holds because `pub` is the first member. The text is formatted before the jump, while
// the library object still has the error's parameters.
void ErrorExit(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  __builtin_longjmp(manager->jump, 1);
}

// The standard one prints to stderr; a picture viewer shows no library text.
void OutputMessage(j_common_ptr) {}

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

// Returning TRUE tells the library that bytes are there; FALSE would suspend it. Each call points
// at the same two bytes again, so reading can go on past the end any number of times.
boolean FillInputBuffer(j_decompress_ptr info) {
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = sizeof(kEndOfImage);
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = info->src;
  if (size_t(count) >= src->bytes_in_buffer) {
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;  // the next read gets the end-of-image marker
    return;
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

}  // namespace

// Header of one array, whose address is the handle given to the library. A null rowAt marks an
// array still waiting for its memory.
struct JpegBlockArray {
  JpegBlockArray* next;
  JDIMENSION blocksPerRow, rows;
  bool zeroed;       // the library asked for zeroed blocks
  JBLOCKROW* rowAt;  // set when the store is realised
};

namespace {

JpegBlockStore* StoreOf(j_common_ptr info) { return static_cast<JpegBlockStore*>(info->client_data); }

// Takes over image-lifetime arrays only. maxAccess is not needed, as the whole array will be in
// memory at once. The header comes from the library's image pool, so it is freed with that pool
// and not here.
jvirt_barray_ptr RequestBlockArray(j_common_ptr info, int pool, boolean zeroed, JDIMENSION blocksPerRow,
                                   JDIMENSION rows, JDIMENSION maxAccess) {
  JpegBlockStore* store = StoreOf(info);
  if (pool != JPOOL_IMAGE) return store->requestArray(info, pool, zeroed, blocksPerRow, rows, maxAccess);
  auto* array = static_cast<JpegBlockArray*>((*info->mem->alloc_small)(info, JPOOL_IMAGE, sizeof(JpegBlockArray)));
  *array = JpegBlockArray{store->arrays, blocksPerRow, rows, zeroed != FALSE, nullptr};
  store->arrays = array;
  return reinterpret_cast<jvirt_barray_ptr>(array);
}

void RealizeBlockArrays(j_common_ptr info) {
  JpegBlockStore* store = StoreOf(info);
  store->realizeArrays(info);  // the library's own (sample) arrays
  uint64_t bytes = 0;
  for (JpegBlockArray* a = store->arrays; a; a = a->next) {
    // 6000 x 4000 at 4:2:0 has 750 x 500 luma blocks and twice 375 x 250 chroma blocks of 128
    // bytes: 48 + 12 + 12 million bytes.
    if (!a->rowAt) bytes += uint64_t(a->blocksPerRow) * a->rows * sizeof(JBLOCK);
  }
  if (bytes == 0) return;
  // One realisation per picture: the library asks for all its arrays first.
  if (store->bitmap) ERREXIT(info, JERR_VIRTUAL_BUG);
  if (bytes > uint64_t(SIZE_MAX) / 2) ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
  HBITMAP bitmap = nullptr;
  if (!BitmapPool().TakeScratch(bytes, &bitmap, &store->bits)) {
    // A top-down 32-bit DIB section of whole 4 KiB rows, so that the pool
    // can keep it afterwards like any picture's bitmap.
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(header.bmiHeader);
    header.bmiHeader.biWidth = 1024;
    // Rounded up to whole rows of 1024 x 4 bytes: 72,000,000 bytes need 17,579 rows. The negative
    // height makes the bitmap top-down.
    header.bmiHeader.biHeight = -LONG((bytes + 4095) / 4096);
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) ERREXIT1(info, JERR_OUT_OF_MEMORY, 11);
    store->bits = static_cast<uint8_t*>(bits);
  }
  // Recorded before the allocations below: one that fails jumps out of this function, and
  // JpegReturnBlockMemory finds the bitmap only through the store.
  store->bitmap = bitmap;
  store->bytes = bytes;
  uint8_t* at = store->bits;
  for (JpegBlockArray* a = store->arrays; a; a = a->next) {
    if (a->rowAt) continue;
    a->rowAt = static_cast<JBLOCKROW*>((*info->mem->alloc_small)(info, JPOOL_IMAGE, a->rows * sizeof(JBLOCKROW)));
    size_t rowBytes = size_t(a->blocksPerRow) * sizeof(JBLOCK);
    // Memory reused from the pool may still hold earlier contents.
    if (a->zeroed) std::memset(at, 0, rowBytes * a->rows);
    for (JDIMENSION row = 0; row < a->rows; row++, at += rowBytes) a->rowAt[row] = reinterpret_cast<JBLOCKROW>(at);
  }
}

JBLOCKARRAY AccessBlockArray(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION firstRow, JDIMENSION rows,
                             boolean writable) {
  JpegBlockStore* store = StoreOf(info);
  JpegBlockArray* array = store->arrays;
  while (array && reinterpret_cast<jvirt_barray_ptr>(array) != handle) array = array->next;
  // Arrays of another lifetime stay the library's.
  if (!array) return store->accessArray(info, handle, firstRow, rows, writable);
  // For 500 rows, a request for 2 from row 498 passes and one from row 499 is refused, as is any
  // access before the arrays are realised.
  if (!array->rowAt || firstRow + rows > array->rows) ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
  return array->rowAt + firstRow;
}

}  // namespace

// The library's own methods are saved before they are replaced, since the replacements call them
// for arrays they do not handle. The store is cleared first, so it must not hold a bitmap at this
// point.
void JpegBorrowBlockMemory(j_common_ptr info, JpegBlockStore* store) {
  *store = JpegBlockStore{};
  info->client_data = store;
  store->requestArray = info->mem->request_virt_barray;
  store->realizeArrays = info->mem->realize_virt_arrays;
  store->accessArray = info->mem->access_virt_barray;
  info->mem->request_virt_barray = RequestBlockArray;
  info->mem->realize_virt_arrays = RealizeBlockArrays;
  info->mem->access_virt_barray = AccessBlockArray;
}

// Only access is replaced: this object's own requests and their realising stay with the library.
void JpegShareBlockMemory(j_common_ptr reader, JpegBlockStore* store) {
  reader->client_data = store;
  reader->mem->access_virt_barray = AccessBlockArray;
}

// A bitmap the pool declines is deleted. Clearing the store makes a second call harmless.
void JpegReturnBlockMemory(JpegBlockStore* store) {
  auto* bitmap = static_cast<HBITMAP>(store->bitmap);
  if (bitmap && !BitmapPool().Keep(bitmap, nullptr)) DeleteObject(bitmap);
  *store = JpegBlockStore{};
}

jpeg_error_mgr* JpegInitErrorManager(JpegErrorManager* manager) {
  jpeg_error_mgr* err = jpeg_std_error(&manager->pub);
  err->error_exit = ErrorExit;
  err->output_message = OutputMessage;
  manager->message[0] = 0;
  return err;
}

// The bytes are not copied, so `data` must outlive the decode. The source manager is allocated
// once, in the permanent pool, and reused by later calls on the same object.
void JpegMemorySource(j_decompress_ptr info, const uint8_t* data, size_t size) {
  if (!info->src)
    info->src = static_cast<jpeg_source_mgr*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
  jpeg_source_mgr* src = info->src;
  src->init_source = InitSource;
  src->fill_input_buffer = FillInputBuffer;
  src->skip_input_data = SkipInputData;
  src->resync_to_restart = jpeg_resync_to_restart;
  src->term_source = TermSource;
  src->next_input_byte = data;
  src->bytes_in_buffer = size;
}
