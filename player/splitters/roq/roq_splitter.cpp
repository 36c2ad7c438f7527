/*
 * Turns a RoQ file into timed video and audio packets in two walks over its chunks. Opening reads
 * the chunk headers once, makes at most one pin for each kind of media, and records where each
 * codebook chunk lies together with the video and audio time reached there. Delivery then starts
 * from one index entry, picked by InitDemux or SeekDemux, and walks the chunks again with both
 * clocks running on from that entry's times. The walks share the open file, the index and
 * indexPosition, so nothing is delivered until opening has filled them.
 */
#include "roq_splitter.h"

#include <mmreg.h>

#include <algorithm>
#include <new>

#include "roq_format.h"

using namespace roq;

namespace {

// Chunk headers and payloads come through a cache: each fill is one trip
// through the upstream reader.
constexpr int kReadCache = 1 << 16;

}  // namespace

CRoQSplitterFilter::CRoQSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(NAME("CRoQSplitterFilter"), outer, phr, CLSID_RoQSplitter) {}

CRoQSplitterFilter::~CRoQSplitterFilter() {
  RemoveOutputPins();
  file.reset();
}

HRESULT CRoQSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  file.reset();
  index.clear();
  indexPosition = SIZE_MAX;
  HRESULT hr = S_OK;
  // The reader stays local until the signature matches, so after a refused file the member is null
  // and RunDemuxLoop returns at once.
  auto opened = std::make_unique<CBaseSplitterFile>(reader, hr, kReadCache, true, false);
  if (FAILED(hr)) return E_FAIL;
  BYTE signature[kHeaderSize] = {};
  opened->Seek(0);
  if (opened->ReadBytes(signature, kHeaderSize) != S_OK || memcmp(signature, kSignatureBytes, kHeaderSize) != 0)
    return E_FAIL;
  file = std::move(opened);

  m_rtDuration = m_rtNewStart = m_rtNewStop = m_rtStop = 0;
  m_rtCurrent = 0;
  int width = 0, height = 0;
  bool haveVideo = false, haveAudio = false;
  int64_t frames = 0;
  uint64_t audioSamples = 0;
  const int64_t length = file->GetAvailableLength();
  int64_t position = kHeaderSize;
  // Each pass moves position on by at least the 8 header bytes, so a chunk size of zero cannot
  // stall the scan, and a size reaching past the end fails this test and ends it.
  while (position + kHeaderSize <= length) {
    BYTE head[kHeaderSize];
    file->Seek(position);
    if (file->ReadBytes(head, kHeaderSize) != S_OK) break;
    const ChunkHeader h = ParseHeader(head);
    position += kHeaderSize;
    if (h.id == kInfo) {
      BYTE info[8];
      if (file->ReadBytes(info, 8) != S_OK) break;
      width = info[0] | info[1] << 8;
      height = info[2] | info[3] << 8;
      if (!width || !height) break;
    } else if (h.id == kCodebook || h.id == kQuadVq) {
      // The pin's format needs the picture size, so the pin waits for an info chunk. A codebook
      // chunk that comes earlier still enters the index.
      if (!haveVideo && width && height) {
        CMediaType mt;
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = MEDIASUBTYPE_RoQV;
        mt.formattype = FORMAT_VideoInfo;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih) return E_OUTOFMEMORY;
        memset(vih, 0, sizeof *vih);
        vih->AvgTimePerFrame = kFrameTime;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biCompression = MEDIASUBTYPE_RoQV.Data1;
        mt.SetSampleSize(1);
        CAtlArray<CMediaType> types;
        types.Add(mt);
        HRESULT pinResult = S_OK;
        AddOutputPin(0, std::make_unique<CBaseSplitterOutputPin>(types, L"Video", this, this, &pinResult));
        haveVideo = true;
      }
      if (h.id == kCodebook) {
        ++frames;
        // Entry n starts at n * 10000000 / 30: entry 1 at 333333, entry 30 at exactly 10000000.
        // Dividing the running count, rather than adding 333333 each time, keeps the rounding from
        // piling up. The stored position steps back over the header already counted.
        const int64_t before = int64_t(index.size());
        index.push_back({before * 10000000 / 30, int64_t(audioSamples) * 10000000 / kSampleRate, position - kHeaderSize});
      }
    } else if (h.id == kSoundMono || h.id == kSoundStereo) {
      const uint32_t channels = h.id == kSoundStereo ? 2 : 1;
      if (!haveAudio) {
        CMediaType mt;
        mt.majortype = MEDIATYPE_Audio;
        mt.subtype = MEDIASUBTYPE_RoQA;
        mt.formattype = FORMAT_WaveFormatEx;
        WAVEFORMATEX wfe = {};
        wfe.wFormatTag = WORD(MEDIASUBTYPE_RoQA.Data1 & 0xFFFF);
        wfe.nChannels = WORD(channels);
        wfe.nSamplesPerSec = kSampleRate;
        wfe.wBitsPerSample = 16;
        mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
        mt.SetSampleSize(1);
        CAtlArray<CMediaType> types;
        types.Add(mt);
        HRESULT pinResult = S_OK;
        AddOutputPin(1, std::make_unique<CBaseSplitterOutputPin>(types, L"Audio", this, this, &pinResult));
        haveAudio = true;
      }
      // One payload byte makes one sample of one channel, so 1470 stereo bytes add 735 samples, a
      // thirtieth of a second.
      audioSamples += h.size / channels;
    }
    position += h.size;
  }
  m_rtDuration = m_rtStop = m_rtNewStop = frames * 10000000 / 30;
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

bool CRoQSplitterFilter::InitDemux() {
  indexPosition = index.empty() ? SIZE_MAX : 0;
  return true;
}

void CRoQSplitterFilter::SeekDemux(REFERENCE_TIME start) {
  if (index.empty()) {
    indexPosition = SIZE_MAX;
    return;
  }
  indexPosition = 0;
  if (start <= 0) return;
  // Searching from the end finds the last entry at or before start: 200000 passes over entry 1 at
  // 333333 and takes entry 0.
  for (size_t i = index.size(); i-- > 0;)
    if (index[i].videoTime <= start) {
      indexPosition = i;
      break;
    }
}

bool CRoQSplitterFilter::RunDemuxLoop() {
  if (indexPosition == SIZE_MAX || !file) return true;
  REFERENCE_TIME videoTime = index[indexPosition].videoTime, audioTime = index[indexPosition].audioTime;
  int64_t position = index[indexPosition].position;
  const int64_t length = file->GetAvailableLength();
  for (;;) {
    BYTE head[kHeaderSize];
    file->Seek(position);
    if (position + kHeaderSize > length || file->ReadBytes(head, kHeaderSize) != S_OK) break;
    // Asked once per chunk, before the payload is allocated, so a request ends the loop between
    // packets and never inside one.
    if (CheckRequest(nullptr)) break;
    const ChunkHeader h = ParseHeader(head);
    position += kHeaderSize;
    const bool video = h.id == kCodebook || h.id == kQuadVq;
    const bool sound = h.id == kSoundMono || h.id == kSoundStereo;
    if (video || sound) {
      // A size the rest of the file cannot hold ends the data: it is never
      // allocated.
      if (h.size > uint64_t(length - position)) break;
      auto packet = std::make_unique<Packet>();
      if (!packet->TakePayload(PacketBuffers(), kHeaderSize + size_t(h.size))) break;
      memcpy(packet->GetData(), head, kHeaderSize);
      if (h.size && file->ReadBytes(packet->GetData() + kHeaderSize, h.size) != S_OK) break;
      if (video) {
        packet->StreamId = 0;
        packet->SyncPoint = videoTime == 0;
        // Start is taken before the clock moves and Stop after it. A codebook packet therefore has
        // no duration and shares its start with the VQ chunk that follows, which alone moves the
        // video clock on.
        packet->Start = videoTime;
        if (h.id == kQuadVq) videoTime += kFrameTime;
        packet->Stop = videoTime;
      } else {
        const int64_t channels = h.id == kSoundStereo ? 2 : 1;
        packet->StreamId = 1;
        packet->SyncPoint = TRUE;
        packet->Start = audioTime;
        audioTime += int64_t(h.size) * 10000000 / (channels * kSampleRate);
        packet->Stop = audioTime;
      }
      DeliverPacket(std::move(packet));
    }
    // Chunks with other IDs are stepped over here without reading their payload.
    position += h.size;
  }
  return true;
}

// The base constructor sets up the splitter; this one then changes the class ID and drops the
// input pin, as the data comes from a named file and not from an upstream pin.
CRoQSourceFilter::CRoQSourceFilter(LPUNKNOWN outer, HRESULT* phr) : CRoQSplitterFilter(outer, phr) {
  m_clsid = CLSID_RoQSource;
  m_pInput.reset();
}
