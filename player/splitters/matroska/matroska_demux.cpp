// The demultiplexing thread's side of the Matroska splitter: cues built by
// walking the Clusters of a file without any, seeking through the cues to
// the key frame at or before the target, and every block of a track with a
// pin delivered as one packet; IKeyFrameInfo from the cues.

#include <cstring>
#include <new>

#include "matroska_output_pin.h"
#include "matroska_splitter.h"
#include "player_media_types.h"

using namespace MatroskaReader;

// A block's frames, as its parse left them in the file: a track without
// content encodings has each read straight into the payload of the packet
// it will leave in (a buffer of the splitter's pool), a lone frame into the
// block's packet itself; the frames of any other are read whole and
// decoded. False when out of memory (the block is
// dropped).
bool CMatroskaSplitterFilter::ReadFrames(CElementNode* node, const TrackEntry& track, const Block& block,
                                         MatroskaPacket& packet) {
  if (track.ContentEncodings.empty() && block.FrameSpans.size() == 1) {
    // One frame (most blocks): the block's own packet carries it and is the
    // packet delivered, so the block costs one allocation, not three.
    const Block::FrameSpan& span = block.FrameSpans[0];
    const size_t size = size_t(span.size);
    if (!packet.TakePayload(PacketBuffers(), size)) return false;
    node->SeekTo(span.pos);
    if (size && node->ReadBytes(packet.GetData(), span.size) != S_OK) memset(packet.GetData(), 0, size);
    return true;
  }
  if (track.ContentEncodings.empty()) {
    try {
      packet.payloads.reserve(block.FrameSpans.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  for (const Block::FrameSpan& span : block.FrameSpans) {
    const size_t size = size_t(span.size);
    uint8_t* to = nullptr;
    if (track.ContentEncodings.empty()) {
      auto payload = std::make_unique<Packet>();
      if (!payload->TakePayload(PacketBuffers(), size)) return false;
      to = payload->GetData();
      packet.payloads.push_back(std::move(payload));
    } else {
      std::unique_ptr<CBinaryValue> frame(new (std::nothrow) CBinaryValue());
      if (!frame) return false;
      try {
        frame->resize(size);
      } catch (const std::bad_alloc&) {
        return false;
      }
      to = frame->data();
      packet.frames.push_back(std::move(frame));
    }
    // What cannot be read is delivered as zeros, never as a buffer's
    // earlier bytes.
    node->SeekTo(span.pos);
    if (size && node->ReadBytes(to, span.size) != S_OK) memset(to, 0, size);
  }
  for (auto& frame : packet.frames) track.DecodeContent(*frame, kScopeFrames);
  return true;
}

bool CMatroskaSplitterFilter::ReadFirstFrame(const TrackEntry& track, CBinaryValue& frame) {
  // A bounded look: a track whose first frame lies further in is not
  // worth a walk through the whole file while the graph is being built.
  constexpr int kClusters = 8, kBlocks = 512;
  constexpr uint64_t kLargestFrame = 4 << 20;
  CElementNode root(file.get());
  std::unique_ptr<CElementNode> segment = root.GetFirstChild(kIdSegment, true);
  if (!segment) return false;
  segment->Parent = nullptr;  // the root cursor goes out of scope first
  std::unique_ptr<CElementNode> cluster = segment->GetFirstChild(kIdCluster, true);
  int blocks = 0;
  for (int c = 0; cluster && c < kClusters; ++c) {
    if (std::unique_ptr<CElementNode> node = cluster->GetFirstBlock()) {
      do {
        BlockGroup group;
        group.Block.LeaveFramesInFile = true;
        Block& block = group.Block;
        if (node->ID == kIdBlockGroup)
          group.Parse(node.get(), true);
        else
          block.Parse(node.get(), true);
        if (block.TrackNumber != track.TrackNumber || block.FrameSpans.empty()) continue;
        const Block::FrameSpan& span = block.FrameSpans[0];
        if (span.size == 0 || span.size > kLargestFrame) return false;
        try {
          frame.resize(size_t(span.size));
        } catch (const std::bad_alloc&) {
          return false;
        }
        node->SeekTo(span.pos);
        if (node->ReadBytes(frame.data(), span.size) != S_OK) return false;
        // Header stripping reports false with the bytes put back, as the
        // demultiplexer reads them.
        track.DecodeContent(frame, kScopeFrames);
        return true;
      } while (++blocks < kBlocks && node->NextBlock());
    }
    if (blocks >= kBlocks || !cluster->Next(true)) break;
  }
  return false;
}

bool CMatroskaSplitterFilter::InitDemux() {
  if (!file) return false;
  CElementNode root(file.get());
  // A file without a Cluster (cut short before its first) has nothing to
  // play; the base thread still ends the streams.
  segmentNode = root.GetFirstChild(kIdSegment, true);
  if (!segmentNode) return false;
  segmentNode->Parent = nullptr;  // the root cursor goes out of scope here
  clusterNode = segmentNode->GetFirstChild(kIdCluster, true);
  if (!clusterNode) return false;

  Segment& segment = file->segment;
  if (file->IsRandomAccess() && segment.Cues.empty()) {
    m_nOpenProgress = 0;
    auto cues = std::make_unique<Cues>();
    const uint64_t primary = segment.FindPrimaryTrack();
    do {
      Cluster c;
      c.ParseTimecodeOnly(clusterNode.get());
      auto point = std::make_unique<CuePoint>();
      point->CueTime.Set(c.Timecode);
      auto position = std::make_unique<CueTrackPositions>();
      position->CueTrack.Set(primary);
      position->CueClusterPosition.Set(clusterNode->HeaderPos - segment.Pos);
      point->CueTrackPositions.push_back(std::move(position));
      cues->push_back(std::move(point));
      const int64_t length = file->GetAvailableLength();
      m_nOpenProgress = length > 0 ? file->GetPosition() * 100 / length : 100;
      DWORD command;
      if (CheckRequest(&command)) {
        if (command == CMD_EXIT) m_fAbort = true;
        else Reply(S_OK);
      }
    } while (!m_fAbort && clusterNode->Next(true));
    m_nOpenProgress = 100;
    if (!m_fAbort) segment.Cues.push_back(std::move(cues));
    m_fAbort = false;
  }
  clusterNode.reset();
  blockNode.reset();
  return true;
}

void CMatroskaSplitterFilter::SeekDemux(REFERENCE_TIME start) {
  blockNode.reset();
  clusterNode = segmentNode ? segmentNode->GetFirstChild(kIdCluster, true) : nullptr;
  if (start <= 0 || !clusterNode) return;
  Segment& segment = file->segment;
  const REFERENCE_TIME target = start + file->startTime;
  const uint64_t primary = segment.FindPrimaryTrack();
  uint64_t lastCluster = ~0ull;
  for (auto& cues : segment.Cues) {
    for (auto point = cues->rbegin(); point != cues->rend(); ++point) {
      if (segment.TimecodeToRefTime(int64_t((*point)->CueTime.Get())) > target) continue;
      for (auto& position : (*point)->CueTrackPositions) {
        if (position->CueTrack != primary || position->CueClusterPosition == lastCluster) continue;
        lastCluster = position->CueClusterPosition;
        clusterNode->SeekTo(segment.Pos + lastCluster);
        if (FAILED(clusterNode->ParseHeader()) || clusterNode->ID != kIdCluster) continue;
        Cluster c;
        c.ParseTimecodeOnly(clusterNode.get());
        if (std::unique_ptr<CElementNode> block = clusterNode->GetFirstBlock()) {
          do {
            // Only the track, time, flags and references decide: the
            // frames are not read.
            BlockGroup group;
            if (block->ID == kIdBlockGroup) {
              group.Parse(block.get(), false);
            } else {
              group.Block.Parse(block.get(), false);
              if (!(group.Block.Flags & 0x80)) group.ReferenceBlock.Set(0);
            }
            const REFERENCE_TIME t =
                segment.TimecodeToRefTime(int64_t(c.Timecode.Get()) + group.Block.TimeCode.Get());
            const bool ofPrimary = group.Block.TrackNumber == primary;
            if ((ofPrimary && t > target) || t > target + 5000000) break;
            if (ofPrimary && !group.ReferenceBlock.IsPresent()) blockNode = block->Clone();
          } while (block->NextBlock());
        }
        if (blockNode) return;
      }
    }
  }
  clusterNode = segmentNode->GetFirstChild(kIdCluster, true);
}

bool CMatroskaSplitterFilter::RunDemuxLoop() {
  SendVorbisHeaders();
  Segment& segment = file->segment;
  HRESULT hr = S_OK;
  if (!clusterNode) return true;
  do {
    Cluster c;
    c.ParseTimecodeOnly(clusterNode.get());
    if (!blockNode) blockNode = clusterNode->GetFirstBlock();
    if (!blockNode) continue;
    const int64_t clusterTime = int64_t(c.Timecode.Get());
    do {
      std::unique_ptr<MatroskaPacket> packet(new (std::nothrow) MatroskaPacket());
      if (!packet) continue;
      if (ReadBlockPacket(clusterTime, *packet)) hr = DeliverPacket(std::move(packet));
    } while (blockNode->NextBlock() && SUCCEEDED(hr) && !CheckRequest(nullptr));
    blockNode.reset();
    if (clusterNode->GetPosition() >= segment.Pos + segment.Len) break;
  } while (clusterNode->Next(true) && SUCCEEDED(hr) && !CheckRequest(nullptr));
  clusterNode.reset();
  return true;
}

bool CMatroskaSplitterFilter::ReadBlockPacket(int64_t clusterTime, MatroskaPacket& packet) {
  CElementNode* node = blockNode.get();
  if (node->ID != kIdBlockGroup) {
    // A SimpleBlock (most blocks): the header and frame spans only.
    Block& block = simpleBlock;
    block.LeaveFramesInFile = true;  // ReadFrames reads them
    if (block.Parse(node, true) != S_OK) return false;
    return FillBlockPacket(clusterTime, block, (block.Flags & 0x80) != 0, nullptr, packet);
  }
  BlockGroup group;
  group.Block.LeaveFramesInFile = true;
  group.Block.FrameSpans.swap(simpleBlock.FrameSpans);
  group.Block.FrameSpans.clear();  // a group without a Block leaves them as they are
  group.Parse(node, true);
  bool read = false;
  if (!group.Block.FrameSpans.empty()) {  // else no Block, or one whose laces do not fit
    packet.additions.swap(group.BlockAdditions);
    read = FillBlockPacket(clusterTime, group.Block, !group.ReferenceBlock.IsPresent(),
                           group.BlockDuration.IsPresent() ? &group.BlockDuration : nullptr, packet);
  }
  group.Block.FrameSpans.swap(simpleBlock.FrameSpans);
  return read;
}

bool CMatroskaSplitterFilter::FillBlockPacket(int64_t clusterTime, const Block& block, bool sync,
                                              const CUInt* duration, MatroskaPacket& packet) {
  const TrackEntry* track = PinnedTrack(DWORD(block.TrackNumber.Get()));
  if (!track) return false;
  const Segment& segment = file->segment;
  packet.SyncPoint = sync;
  packet.StreamId = DWORD(block.TrackNumber.Get());
  packet.Start = segment.TimecodeToRefTime(clusterTime + block.TimeCode.Get());
  packet.hasDuration = duration != nullptr;
  packet.Stop = packet.Start + (duration ? segment.TimecodeToRefTime(int64_t(duration->Get())) : 1);
  if (track->TrackType == kTrackSubtitle && !duration) {
    packet.hasDuration = true;
    packet.Stop = packet.Start;
  }
  packet.Start -= file->startTime;
  packet.Stop -= file->startTime;
  return ReadFrames(blockNode.get(), *track, block, packet);
}

void CMatroskaSplitterFilter::SendVorbisHeaders() {
  HRESULT hr = S_OK;
  for (const TrackEntry* track : orderedTracks) {
    const DWORD id = DWORD(track->TrackNumber.Get());
    if (PinnedTrack(id) != track) continue;  // a number named twice: the last
    CBaseSplitterOutputPin* pin = FindOutputPin(id);
    if (!pin || !pin->IsConnected() || track->CodecIdText() != "A_VORBIS" ||
        pin->CurrentMediaType().subtype != MEDIASUBTYPE_Vorbis || track->CodecPrivate.empty())
      continue;
    const CBinaryValue& priv = track->CodecPrivate;
    size_t at = 1, total = 0;
    std::vector<size_t> sizes;
    bool ok = true;
    for (int i = 0; ok && i < priv[0]; ++i) {
      size_t size = 0;
      uint8_t b;
      do {
        if (at >= priv.size()) {
          ok = false;
          break;
        }
        b = priv[at++];
        size += b;
      } while (b == 255);
      sizes.push_back(size), total += size;
    }
    if (!ok || total > priv.size() - at) continue;
    sizes.push_back(priv.size() - at - total);
    for (size_t size : sizes) {
      if (FAILED(hr)) return;
      auto packet = std::make_unique<Packet>();
      packet->StreamId = id;
      packet->Start = 0, packet->Stop = 1;
      packet->SetData(priv.data() + at, size);
      at += size;
      hr = DeliverPacket(std::move(packet));
    }
  }
}

STDMETHODIMP CMatroskaSplitterFilter::GetKeyFrameCount(UINT& frames) {
  if (!file) return E_UNEXPECTED;
  frames = 0;
  for (auto& cues : file->segment.Cues) frames += UINT(cues->size());
  return S_OK;
}

STDMETHODIMP CMatroskaSplitterFilter::GetKeyFrames(const GUID* format, REFERENCE_TIME* frames, UINT& count) {
  if (!format || !frames) return E_POINTER;
  if (!file) return E_UNEXPECTED;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  UINT n = 0;
  for (auto& cues : file->segment.Cues)
    for (auto& point : *cues) {
      if (n >= count) break;
      frames[n++] = file->segment.TimecodeToRefTime(int64_t(point->CueTime.Get()));
    }
  count = n;
  return S_OK;
}
