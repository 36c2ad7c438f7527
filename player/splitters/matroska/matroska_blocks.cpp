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
  // The header in one read when it is an ordinary one within the data:
  // the track number, the time code and the flags; anything else (an
  // unknown or invalid track number, the data ending) byte by byte.
  uint8_t head[11];
  const uint64_t available = node->GetAvailableLength();
  const size_t count =
      size_t(std::min<uint64_t>(sizeof head, available > node->DataPos ? available - node->DataPos : 0));
  node->SeekTo(node->DataPos);
  uint64_t track = 0;
  size_t trackLength = 0;
  if (count >= 4 && node->ReadBytes(head, count) == S_OK) trackLength = DecodeKnownLength(head, count - 3, track);
  uint8_t flags = 0;
  if (trackLength) {
    TrackNumber.Set(track);
    TrackNumber.SetUnknown(false);
    TimeCode.Set(int16_t(uint16_t(head[trackLength] << 8 | head[trackLength + 1])));
    flags = head[trackLength + 2];
    node->SeekTo(node->DataPos + trackLength + 3);
  } else {
    node->SeekTo(node->DataPos);
    TrackNumber.Parse(node);
    uint16_t timecode = 0;
    node->ReadValue(timecode);
    TimeCode.Set(int16_t(timecode));
    node->ReadValue(flags);
  }
  Flags.Set(flags);
  if (!full) return S_OK;

  // The frame sizes are gathered in FrameSpans (its storage kept from block
  // to block), their positions set once they are known to fit.
  std::vector<FrameSpan>& frames = FrameSpans;
  auto fail = [&] {
    frames.clear();
    return E_FAIL;
  };
  // The frames end where the block does, or where the data does.
  const uint64_t end = std::min(node->End(), node->GetAvailableLength());
  uint64_t total = 0;
  auto rest = [&]() -> uint64_t {
    const uint64_t at = node->GetPosition() + total;
    return at < end ? end - at : 0;
  };
  const int lacing = (flags >> 1) & 3;
  if (lacing == 0) {
    frames.push_back({0, rest()});
  } else {
    uint8_t laces = 0;
    node->ReadValue(laces);
    if (lacing == 1) {
      for (int i = 0; i < laces; ++i) {
        uint64_t size = 0;
        uint8_t b;
        do {
          b = 0;
          if (node->ReadValue(b) != S_OK) return fail();
          size += b;
        } while (b == 255);
        frames.push_back({0, size}), total += size;
      }
      frames.push_back({0, rest()});
    } else if (lacing == 2) {
      const uint64_t each = rest() / (uint64_t(laces) + 1);
      frames.assign(size_t(laces) + 1, {0, each});
    } else if (laces == 0) {
      frames.push_back({0, rest()});
    } else {
      CLength first;
      if (first.Parse(node) != S_OK) return fail();
      uint64_t size = first;
      frames.push_back({0, size}), total = size;
      for (int i = 1; i < laces; ++i) {
        CSignedLength difference;
        if (difference.Parse(node) != S_OK) return fail();
        size += difference;
        frames.push_back({0, size}), total += size;
        if (total < size) return fail();  // wrapped
      }
      frames.push_back({0, rest()});
    }
  }
  // Lace sizes that do not fit the block refuse it before anything is
  // allocated for them.
  const uint64_t at = node->GetPosition();
  uint64_t sum = 0;
  for (FrameSpan& frame : frames) {
    if (frame.size > end - std::min(end, at) - sum) return fail();
    frame.pos = at + sum;
    sum += frame.size;
  }
  if (LeaveFramesInFile) return S_OK;
  for (const FrameSpan& span : frames) {
    std::unique_ptr<CBinaryValue> frame(new (std::nothrow) CBinaryValue());
    if (!frame) {
      frames.clear();
      return E_OUTOFMEMORY;
    }
    try {
      frame->resize(size_t(span.size));
    } catch (const std::bad_alloc&) {
      BlockData.clear();
      frames.clear();
      return E_OUTOFMEMORY;
    }
    if (span.size) node->ReadBytes(frame->data(), span.size);
    BlockData.push_back(std::move(frame));
  }
  frames.clear();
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
