// The AVI splitter's demultiplexing thread: the index rebuilt by scanning
// when streams with pins have none, seeks to the earliest key chunk any
// stream needs, and the chunks of all streams delivered in file order.
#include <algorithm>
#include <cstring>

#include "avi_splitter.h"

using namespace avi;

namespace {

// The first two characters of a chunk id name the stream, the last two the kind. Read
// little-endian, the last two lie in the upper 16 bits: "01wb" leaves 0x6277, 'w' in the low byte
// and 'b' above it.
bool IsDataChunkType(uint32_t id) {
  const uint16_t two = uint16_t(id >> 16);
  for (const char* t : {"db", "dc", "wb", "iv", "__", "xx"})
    if (two == uint16_t(uint8_t(t[0]) | uint8_t(t[1]) << 8)) return true;
  return false;
}

}  // namespace

bool CAviSplitterFilter::InitDemux() {
  if (!file) return false;
  bool rescan = false;
  for (size_t n = 0; n < file->streams.size() && n < file->mainHeader.dwStreams; ++n)
    if (file->streams[n]->chunks.empty() && FindOutputPin(DWORD(n))) rescan = true;
  if (!rescan) return true;

  // One missing index discards those of all streams, because the scan gathers every stream's
  // chunks again. ClearIndex takes indexLock itself, so the lock must not be held here.
  file->ClearIndex();
  m_fAbort = false;
  m_nOpenProgress = 0;
  m_rtDuration = 0;
  std::vector<std::vector<AviChunk>> found(file->streams.size());
  std::vector<uint64_t> totals(file->streams.size(), 0);
  file->Seek(0);
  ScanForIndex(uint64_t(file->GetAvailableLength()), found, totals, 0);
  // After an abort the partial results are dropped and the indexes stay empty. A scan that stopped
  // at damage is no abort: the chunks found before it are kept.
  if (!m_fAbort) {
    // Readers on other threads see the whole rebuilt index at once.
    std::lock_guard<std::mutex> lock(file->indexLock);
    for (size_t n = 0; n < file->streams.size(); ++n) {
      file->streams[n]->chunks = std::move(found[n]);
      file->streams[n]->totalSize = totals[n];
    }
  }
  m_fAbort = false;
  m_nOpenProgress = 100;
  return true;
}

// Walks the chunks from the current position to end and calls itself for lists that can hold
// stream data. A failure in a nested list comes back through hr and ends the outer loops too;
// found and totals keep what was gathered.
HRESULT CAviSplitterFilter::ScanForIndex(uint64_t end, std::vector<std::vector<AviChunk>>& found,
                                         std::vector<uint64_t>& totals, int depth) {
  HRESULT hr = S_OK;
  const int64_t available = std::max<int64_t>(file->GetAvailableLength(), 1);
  while (hr == S_OK && uint64_t(file->GetPosition()) < end && !m_fAbort) {
    const uint64_t pos = uint64_t(file->GetPosition());
    BYTE head[8] = {};
    if (file->ReadBytes(head, 8) != S_OK) return E_FAIL;
    uint32_t id, size;
    memcpy(&id, head, 4);
    memcpy(&size, head + 4, 4);
    if (id == 0) return E_FAIL;
    // Header, data and the pad byte after an odd size: size 5 takes 5 + 1 + 8 = 14 bytes. In 64
    // bits a size near 4 GiB cannot wrap.
    const uint64_t extent = uint64_t(size) + (size & 1) + 8;
    if (id == kRiff || id == kList) {
      BYTE type[4];
      if (file->ReadBytes(type, 4) != S_OK) return E_FAIL;
      uint32_t listType;
      memcpy(&listType, type, 4);
      if ((listType == kFormAvi || listType == kFormAvix || listType == kMovi || listType == kRec) &&
          depth < kMaxListDepth)
        hr = ScanForIndex(pos + extent, found, totals, depth + 1);
    } else {
      const int n = StreamNumberOf(id);
      if (unsigned(n) < found.size() && IsDataChunkType(id)) {
        const AviStream& s = *file->streams[size_t(n)];
        AviChunk c{};
        c.bytesBefore = totals[size_t(n)];
        c.filePosition = pos;
        // A scan has no key flags to copy, so a chunk with data counts as a key frame and an empty
        // one does not.
        c.keyFrame = size > 0;
        c.hasHeader = 1;
        c.size = size;
        found[size_t(n)].push_back(c);
        totals[size_t(n)] += s.PaddedSize(size);
        // Both arguments already include the new chunk, so this is the time at which it ends.
        m_rtDuration = std::max(m_rtDuration, s.TimeOfChunk(found[size_t(n)].size(), int64_t(totals[size_t(n)])));
      }
    }
    file->Seek(int64_t(std::min<uint64_t>(pos + extent, uint64_t(INT64_MAX))));
    m_nOpenProgress = file->GetPosition() * 100 / available;
    DWORD command;
    if (CheckRequest(&command)) {
      // An exit abandons the rescan; a seek is taken up when playing starts.
      if (command == CMD_EXIT)
        m_fAbort = true;
      else
        Reply(S_OK);
    }
    if (uint64_t(file->GetPosition()) <= pos) break;  // the file ends here
  }
  return hr;
}

// Takes the lowest file position among the key chunks the streams need for start, then sets each
// stream to its first chunk at or after it. With the video key chunk at 9000 and the audio chunk
// at 8500, both streams resume from 8500 on.
void CAviSplitterFilter::SeekDemux(REFERENCE_TIME start) {
  std::fill(nextChunk.begin(), nextChunk.end(), 0);
  file->Seek(0);
  if (start <= 0) return;
  const size_t streams = std::min(nextChunk.size(), file->streams.size());
  uint64_t limit = UINT64_C(0x7FFFFFFFFFFFFFFF);
  for (size_t n = 0; n < streams; ++n) {
    const AviStream& s = *file->streams[n];
    const int64_t key = s.KeyChunkAtTime(start);
    const uint64_t position = key >= 0 ? s.chunks[size_t(key)].filePosition : uint64_t(file->GetAvailableLength());
    // A lone text chunk may lie far ahead of the media and would drag the other streams back to
    // it.
    if (!s.IsSingleChunkText()) limit = std::min(limit, position);
  }
  for (size_t n = 0; n < streams; ++n) {
    const auto& chunks = file->streams[n]->chunks;
    auto it = std::find_if(chunks.begin(), chunks.end(), [&](const AviChunk& c) { return c.filePosition >= limit; });
    // The search finds nothing for a stream without chunks or for a lone text chunk before the
    // limit. Index 0 makes that text go out again after a seek.
    nextChunk[n] = it == chunks.end() ? 0 : uint32_t(it - chunks.begin());
  }
}

bool CAviSplitterFilter::RunDemuxLoop() {
  const size_t streams = std::min(nextChunk.size(), file->streams.size());
  std::vector<bool> discontinuity(streams, false);
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && !CheckRequest(nullptr)) {
    size_t chosen = SIZE_MAX;
    uint64_t lowest = UINT64_MAX;
    for (size_t n = 0; n < streams; ++n) {
      const AviStream& s = *file->streams[n];
      if (nextChunk[n] >= s.chunks.size()) continue;
      if (s.IsSingleChunkText()) {
        chosen = n;
        break;
      }
      const uint64_t position = s.chunks[nextChunk[n]].filePosition;
      if (chosen == SIZE_MAX || position < lowest) chosen = n, lowest = position;
    }
    if (chosen == SIZE_MAX) break;

    const AviStream& s = *file->streams[chosen];
    const size_t k = nextChunk[chosen];
    const AviChunk& c = s.chunks[k];
    file->Seek(int64_t(std::min<uint64_t>(c.filePosition, uint64_t(INT64_MAX))));
    uint64_t payload = c.size;
    if (c.hasHeader) {
      BYTE head[8] = {};
      uint32_t id = 0, size = 0;
      const bool read = file->ReadBytes(head, 8) == S_OK;
      memcpy(&id, head, 4);
      memcpy(&size, head + 4, 4);
      // The header in the file must agree with the index on stream and padded size. With 4-byte
      // audio blocks, 1001 and 1003 both pad to 1004 and agree. On a mismatch the chunk is skipped
      // and the stream's next packet carries the discontinuity.
      if (!read || id == 0 || StreamNumberOf(id) != int(chosen) || s.PaddedSize(size) != s.ExpectedPaddedSize(k)) {
        discontinuity[chosen] = true;
        ++nextChunk[chosen];
        continue;
      }
      payload = size;
    }
    // A payload the file cannot hold ends the data, as a failed read would.
    if (payload > uint64_t(std::max<int64_t>(file->GetRemaining(), 0))) return true;
    auto packet = std::make_unique<Packet>();
    packet->StreamId = DWORD(chosen);
    packet->SyncPoint = c.keyFrame;
    packet->Discontinuity = discontinuity[chosen];
    packet->Start = s.TimeOfChunk(k, int64_t(c.bytesBefore));
    // A packet stops where the next chunk starts; the last chunk has no successor and takes the
    // stream's total.
    const uint64_t nextBytes = k + 1 < s.chunks.size() ? uint64_t(s.chunks[k + 1].bytesBefore) : s.totalSize;
    packet->Stop = s.TimeOfChunk(k + 1, int64_t(nextBytes));
    if (!packet->TakePayload(PacketBuffers(), size_t(payload))) return true;
    if (payload && file->ReadBytes(packet->GetData(), int64_t(payload)) != S_OK) return true;
    hr = DeliverPacket(std::move(packet));
    discontinuity[chosen] = false;
    ++nextChunk[chosen];
  }
  return true;
}
