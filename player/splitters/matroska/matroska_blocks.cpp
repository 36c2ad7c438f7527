// Blocks: the header, the split of a laced payload into frames, and the
// undoing of a track's content encodings (zlib, header stripping).
//
// Block payload: track number (coded as an element size), signed 16-bit
// big-endian timecode relative to the Cluster, flags (bit 7 keyframe in a
// SimpleBlock; (flags >> 1) & 3 the lacing: 0 none, 1 Xiph, 2 fixed, 3 EBML),
// then for laced blocks a count byte (frames - 1) and the sizes, then the
// frames back to back.
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "matroska_file.h"

namespace MatroskaReader {

HRESULT Block::Parse(CElementNode* node, bool full) {
  if (!node) return E_POINTER;
  BlockData.clear();
  FrameSpans.clear();
  node->SeekTo(node->DataPos);
  TrackNumber.Parse(node);
  uint16_t timecode = 0;
  node->ReadValue(timecode);
  TimeCode.Set(int16_t(timecode));
  uint8_t flags = 0;
  node->ReadValue(flags);
  Flags.Set(flags);
  if (!full) return S_OK;

  // The frames end where the block does, or where the data does.
  const uint64_t end = std::min(node->End(), node->GetAvailableLength());
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
  auto rest = [&]() -> uint64_t {
    const uint64_t at = node->GetPosition() + total;
    return at < end ? end - at : 0;
  };
  const int lacing = (flags >> 1) & 3;
  if (lacing == 0) {
    sizes.push_back(rest());
  } else {
    uint8_t count = 0;
    node->ReadValue(count);
    if (lacing == 1) {
      for (int i = 0; i < count; ++i) {
        uint64_t size = 0;
        uint8_t b;
        do {
          b = 0;
          if (node->ReadValue(b) != S_OK) return E_FAIL;
          size += b;
        } while (b == 255);
        sizes.push_back(size), total += size;
      }
      sizes.push_back(rest());
    } else if (lacing == 2) {
      const uint64_t each = rest() / (uint64_t(count) + 1);
      sizes.assign(size_t(count) + 1, each);
    } else if (count == 0) {
      sizes.push_back(rest());
    } else {
      CLength first;
      if (first.Parse(node) != S_OK) return E_FAIL;
      uint64_t size = first;
      sizes.push_back(size), total = size;
      for (int i = 1; i < count; ++i) {
        CSignedLength difference;
        if (difference.Parse(node) != S_OK) return E_FAIL;
        size += difference;
        sizes.push_back(size), total += size;
        if (total < size) return E_FAIL;  // wrapped
      }
      sizes.push_back(rest());
    }
  }
  // Lace sizes that do not fit the block refuse it before anything is
  // allocated for them.
  const uint64_t at = node->GetPosition();
  uint64_t sum = 0;
  for (uint64_t size : sizes) {
    if (size > end - std::min(end, at) - sum) return E_FAIL;
    sum += size;
  }
  if (LeaveFramesInFile) {
    uint64_t pos = at;
    for (uint64_t size : sizes) FrameSpans.push_back({pos, size}), pos += size;
    return S_OK;
  }
  for (uint64_t size : sizes) {
    std::unique_ptr<CBinaryValue> frame(new (std::nothrow) CBinaryValue());
    if (!frame) return E_OUTOFMEMORY;
    try {
      frame->resize(size_t(size));
    } catch (const std::bad_alloc&) {
      BlockData.clear();
      return E_OUTOFMEMORY;
    }
    if (size) node->ReadBytes(frame->data(), size);
    BlockData.push_back(std::move(frame));
  }
  return S_OK;
}

bool TrackEntry::DecodeContent(CBinaryValue& data, uint64_t scope) const {
  if (ContentEncodings.empty()) return true;
  std::vector<const ContentEncoding*> encodings;
  for (const auto& e : ContentEncodings) encodings.push_back(e.get());
  std::stable_sort(encodings.begin(), encodings.end(), [](const ContentEncoding* a, const ContentEncoding* b) {
    return a->ContentEncodingOrder.Get() < b->ContentEncodingOrder.Get();
  });
  for (auto it = encodings.rbegin(); it != encodings.rend(); ++it) {
    const ContentEncoding& e = **it;
    if (!(e.ContentEncodingScope & scope)) continue;
    if (e.ContentEncodingType == 1) return false;
    if (e.ContentEncodingType != 0) continue;
    if (!data.Decompress(e.ContentCompression)) return false;
  }
  return true;
}

bool CBinaryValue::Decompress(const ContentCompression& compression) {
  if (compression.ContentCompAlgo != 0) {
    if (compression.ContentCompAlgo == 3)
      insert(begin(), compression.ContentCompSettings.begin(), compression.ContentCompSettings.end());
    return false;
  }
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = data();
  z.avail_in = uInt(size());
  std::vector<uint8_t> out;
  int result = Z_OK;
  do {
    // The output grows 1000 bytes a call, up to the bound.
    if (out.size() + 1000 > kMaxInflatedFrame) {
      result = Z_DATA_ERROR;
      break;
    }
    out.resize(out.size() + 1000);
    z.next_out = out.data() + out.size() - 1000;
    z.avail_out = 1000;
    result = inflate(&z, Z_NO_FLUSH);
    // A stream cut short has nothing more to give: keep what it gave.
    if (result == Z_BUF_ERROR) result = Z_STREAM_END;
  } while (result == Z_OK && z.avail_out == 0);
  inflateEnd(&z);
  if (result != Z_OK && result != Z_STREAM_END) return false;
  out.resize(z.total_out);
  swap(out);
  return true;
}

}  // namespace MatroskaReader
