// The MP4 splitter's demultiplexer: start, seeks, the packet loop and the
// text samples.
#include "mp4_splitter.h"

#include <mmreg.h>

#include <algorithm>

#include "media_helpers.h"
#include "reference_time.h"
#include "tx3g_ssa.h"

namespace {

// 100-ns units of a time in a track's media time scale.
REFERENCE_TIME ToReferenceTime(int64_t value, uint32_t timeScale) {
  return reftime::FromDouble(10000000.0 / timeScale * double(value));
}

bool IsSync(const std::vector<uint32_t>& sync, uint32_t index) {
  return sync.empty() || std::binary_search(sync.begin(), sync.end(), index + 1);
}

}  // namespace

bool CMP4SplitterFilter::InitDemux() {
  CAutoLock lock(&m_csTables);
  for (TrackPosition& p : m_TrackPositions) {
    p.index = 0;
    KX3_Sample sample;
    p.timestamp = p.track->GetSample(0, sample) == KX3_OK ? sample.GetSignedCts() : 0;
  }
  return true;
}

void CMP4SplitterFilter::SeekDemux(REFERENCE_TIME start) {
  CAutoLock lock(&m_csTables);
  for (TrackPosition& p : m_TrackPositions) {
    // The target in the track's own time, before its edit list's shift.
    const int64_t ms =
        start / 10000 - int64_t(double(p.shift) * 1000.0 / std::max<uint32_t>(p.track->GetMediaTimeScale(), 1));
    uint32_t index = 0;
    if (ms < 0 || p.track->GetSampleIndexForTimeStampMs(uint64_t(ms), index) != KX3_OK) index = 0;
    KX3_Sample sample;
    if (p.track->GetSample(index, sample) == KX3_OK) p.timestamp = sample.GetSignedCts();
    // Back to the sync sample at or before it, or the first one.
    if (!p.sync.empty()) {
      auto after = std::upper_bound(p.sync.begin(), p.sync.end(), uint64_t(index) + 1,
                                    [](uint64_t v, uint32_t e) { return v < e; });
      index = (after == p.sync.begin() ? p.sync.front() : *(after - 1)) - 1;
    }
    p.index = index;
  }
}

namespace {

// A size from the tables is believed only as far as the file reaches: checked
// before anything is allocated for it.
bool PayloadInFile(const KX3_Sample& sample) {
  uint64_t length = 0;
  if (!sample.m_DataStream || sample.m_DataStream->GetSize(length) != KX3_OK) return false;
  return sample.m_Offset <= length && sample.m_Size <= length - sample.m_Offset;
}

// The whole payload or failure: a short read is no sample.
bool ReadPayloadTo(const KX3_Sample& sample, uint8_t* to) {
  if (sample.m_Size == 0) return true;
  if (sample.m_DataStream->Seek(sample.m_Offset) != KX3_OK) return false;
  return sample.m_DataStream->Read(to, sample.m_Size) == KX3_OK;
}

}  // namespace

bool CMP4SplitterFilter::ReadPayload(const KX3_Sample& sample, std::vector<uint8_t>& out) {
  if (!PayloadInFile(sample)) return false;
  out.resize(sample.m_Size);
  return ReadPayloadTo(sample, out.data());
}

bool CMP4SplitterFilter::RunDemuxLoop() {
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && !CheckRequest(nullptr)) {
    TrackPosition* next = nullptr;
    REFERENCE_TIME best = 0;
    for (TrackPosition& p : m_TrackPositions) {
      CBaseSplitterOutputPin* pin = FindOutputPin(p.id);
      if (!pin || !pin->IsConnected() || p.index >= p.track->GetSampleCount()) continue;
      const REFERENCE_TIME t = ToReferenceTime(reftime::Add(p.timestamp, p.shift), p.track->GetMediaTimeScale());
      if (!next || t < best) next = &p, best = t;
    }
    if (!next) break;
    if (CBaseSplitterOutputPin* pin = FindOutputPin(next->id); pin && pin->IsConnected())
      DeliverSample(*next, *pin, hr);
    ++next->index;
    KX3_Sample sample;
    if (FetchSample(*next->track, next->index, sample)) next->timestamp = sample.GetSignedCts();
  }
  return true;
}

// The tables' lookups move their caches; a key-frame query may look at the
// same tables from the application's thread. Delivery, which may wait for
// room downstream, happens outside the lock.
bool CMP4SplitterFilter::FetchSample(KX3_Track& track, uint32_t index, KX3_Sample& sample) {
  CAutoLock lock(&m_csTables);
  return track.GetSample(index, sample) == KX3_OK;
}

void CMP4SplitterFilter::DeliverSample(TrackPosition& p, CBaseSplitterOutputPin& pin, HRESULT& hr) {
  KX3_Track& track = *p.track;
  const uint32_t scale = track.GetMediaTimeScale();
  KX3_Sample sample;
  if (!FetchSample(track, p.index, sample)) return;
  auto packet = std::make_unique<Packet>();
  packet->StreamId = p.id;
  packet->Start = ToReferenceTime(reftime::Add(sample.GetSignedCts(), p.shift), scale);
  packet->Stop = reftime::Add(packet->Start, ToReferenceTime(int64_t(sample.m_Duration), scale));
  packet->SyncPoint = IsSync(p.sync, p.index);

  if (track.GetType() == KX3_Track::TYPE_AUDIO && IsFrameSample(sample, pin.CurrentMediaType())) {
    DeliverFrames(p, pin, sample, std::move(packet), hr);
    return;
  }
  if (track.GetType() != KX3_Track::TYPE_TEXT) {
    // One sample, one packet: read straight into it.
    if (!PayloadInFile(sample) || !packet->TakePayload(PacketBuffers(), sample.m_Size) ||
        !ReadPayloadTo(sample, packet->GetData()))
      return;
    hr = DeliverPacket(std::move(packet));
    return;
  }
  std::vector<uint8_t> payload;
  if (!ReadPayload(sample, payload)) return;
  DeliverText(p, sample, payload, std::move(packet), hr);
}

bool CMP4SplitterFilter::IsFrameSample(const KX3_Sample& sample, const CMediaType& mt) {
  // Uncompressed sound stored a byte a sample, or a frame a sample (a
  // sample the size of one frame of the format: its block, or without one
  // its channels times its sample size): a packet a sample would be a few
  // bytes each, millions of them.
  if (sample.m_Size == 1) return true;
  if (sample.m_Size > kLargestFrame || mt.formattype != FORMAT_WaveFormatEx || mt.FormatLength() < sizeof(WAVEFORMATEX))
    return false;
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  const uint32_t frame = wf->nBlockAlign ? wf->nBlockAlign : uint32_t(wf->nChannels) * wf->wBitsPerSample / 8;
  return frame > 0 && sample.m_Size == frame;
}

void CMP4SplitterFilter::DeliverFrames(TrackPosition& p, CBaseSplitterOutputPin& pin, KX3_Sample sample,
                                       std::unique_ptr<Packet> packet, HRESULT& hr) {
  KX3_Track& track = *p.track;
  const uint32_t scale = track.GetMediaTimeScale();
  // A frame's bytes: the sample's own size, or for sound stored a byte a
  // sample the format's block, on whose boundary the packet then starts.
  size_t frame = sample.m_Size;
  if (frame == 1) {
    const CMediaType& mt = pin.CurrentMediaType();
    if (mt.formattype == FORMAT_WaveFormatEx && mt.FormatLength() >= sizeof(WAVEFORMATEX)) {
      const WORD align = reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->nBlockAlign;
      if (align > 1) {
        frame = align;
        if (p.index % align && FetchSample(track, p.index - p.index % align, sample)) p.index -= p.index % align;
      }
    }
  }
  // Consecutive samples of the same size that follow each other in the
  // file, up to kFramesPerPacket frames, are read at once; the times are
  // summed in the track's own units, so they stay exact.
  const size_t wanted = kFramesPerPacket * frame;
  const KX3_Sample first = sample;
  uint64_t bytes = first.m_Size, duration = first.m_Duration;
  uint32_t last = p.index;
  while (bytes < wanted && last + 1 < track.GetSampleCount()) {
    KX3_Sample next;
    if (!FetchSample(track, last + 1, next) || next.m_Size != first.m_Size ||
        next.m_DataStream.Get() != first.m_DataStream.Get() || next.m_Offset != first.m_Offset + bytes)
      break;
    bytes += next.m_Size;
    duration += next.m_Duration;
    ++last;
  }
  KX3_Sample run = first;
  run.m_Size = uint32_t(bytes);
  if (!PayloadInFile(run) || !packet->TakePayload(PacketBuffers(), size_t(bytes)) || !ReadPayloadTo(run, packet->GetData()))
    return;
  p.index = last;  // the position keeps the last sample read
  const int64_t at = reftime::Add(first.GetSignedCts(), p.shift);
  packet->Start = ToReferenceTime(at, scale);
  packet->Stop = ToReferenceTime(reftime::Add(at, int64_t(std::min<uint64_t>(duration, INT64_MAX))), scale);
  hr = DeliverPacket(std::move(packet));
}

namespace {

std::string Utf16BigEndianToUtf8(const uint8_t* p, size_t units) {
  std::wstring w(units, L'\0');
  for (size_t i = 0; i < units; ++i) w[i] = wchar_t(p[2 * i] << 8 | p[2 * i + 1]);
  return WideToUtf8(w.c_str());
}

std::unique_ptr<Packet> CopyTimes(const Packet& from, DWORD id, const std::string& text) {
  auto p = std::make_unique<Packet>();
  p->StreamId = id;
  p->Start = from.Start;
  p->Stop = from.Stop;
  p->SyncPoint = from.SyncPoint;
  p->SetData(text.data(), text.size());
  return p;
}

}  // namespace

// A text sample: a 16-bit length, the text (UTF-8, or UTF-16 after a
// byte-order mark), then modifier boxes.
void CMP4SplitterFilter::DeliverText(TrackPosition& p, const KX3_Sample& sample, std::vector<uint8_t>& payload,
                                     std::unique_ptr<Packet> packet, HRESULT& hr) {
  const size_t size = payload.size();
  const size_t length = size >= 2 ? size_t(payload[0] << 8 | payload[1]) : 0;
  if (size <= 2 || length > size - 2) {
    hr = DeliverPacket(std::move(packet));  // an empty cue still ends the one before it
    return;
  }
  const uint8_t* text = payload.data() + 2;
  std::string line = length >= 2 && text[0] == 0xFE && text[1] == 0xFF ? Utf16BigEndianToUtf8(text, length / 2)
                                                                       : std::string(reinterpret_cast<const char*>(text), length);
  std::string plain, background;
  CBaseSplitterOutputPin* pin = FindOutputPin(p.id);
  const bool script = pin && pin->CurrentMediaType().subtype == MEDIASUBTYPE_SSA_V4PP;
  if (script) {
    plain = line;
    line = "0,0,Text,,0000,0000,0000,0000,," + plain;
    KX3_SampleDescription* description = nullptr;
    {
      CAutoLock lock(&m_csTables);
      description = p.track->GetSampleDescription(sample.m_DescriptionIndex);
    }
    auto* d = dynamic_cast<KX3_UnknownSampleDescription*>(description);
    auto* tx3g = d ? dynamic_cast<KX3_Tx3gSampleEntry*>(d->GetSampleEntry()) : nullptr;
    if (tx3g) {
      const KX3_Tx3gDescription& desc = tx3g->GetDescription();
      std::wstring font = L"Arial";
      std::string name;
      if (tx3g->GetFontNameById(desc.font_id, name) == KX3_OK) {
        wchar_t wide[300] = {};
        MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, 299);
        font = wide;
      }
      Tx3gCue cue;
      cue.text = static_cast<LPCWSTR>(Utf8ToWide(plain.c_str()));
      cue.modifiers = text + length;
      cue.modifierBytes = int(size - length - 2);
      cue.width = m_FrameSize.width;
      cue.height = m_FrameSize.height;
      if (KX3_TkhdAtom* tkhd = p.track->GetTrakAtom()->GetTkhdAtom()) {
        cue.tx = int32_t(tkhd->GetMatrix()[6]) / 65536;
        cue.ty = int32_t(tkhd->GetMatrix()[7]) / 65536;
      }
      cue.durationMs = int((packet->Stop - packet->Start) / 10000);
      RECT box;
      line = WideToUtf8(ConvertTx3gToSsa(cue, desc, font, box).c_str());
      const uint8_t* bg = desc.background_color;
      if (bg[3] != 0) {
        char text2[400];
        snprintf(text2, sizeof text2,
                 "0,-1,Text,,0,0,0,0,,{\\an7\\pos(%d,%d)\\1c%02x%02x%02x\\1a%02x\\bord0\\shad0}{\\p1}m %d %d l %d %d l %d "
                 "%d l %d %d {\\p0}",
                 int(box.left), int(box.top), bg[2], bg[1], bg[0], 255 - bg[3], 0, 0, int(box.right - box.left), 0,
                 int(box.right - box.left), int(box.bottom - box.top), 0, int(box.bottom - box.top));
        background = text2;
      }
    }
  }
  std::string out;
  for (char c : line) {
    if (c == '\r' || c == 0) continue;
    if (c == '\n') out += "\\N";
    else out += c;
  }
  if (!background.empty()) hr = DeliverPacket(CopyTimes(*packet, p.id, background));
  if (script) hr = DeliverPacket(CopyTimes(*packet, p.id ^ kPlainTextIdMask, plain));
  packet->SetData(out.data(), out.size());
  hr = DeliverPacket(std::move(packet));
}
