/*
 * Builds numbered-packet files in memory and splits them again through the base splitter classes.
 * Opening walks the whole file once, noting each packet's position and start and the latest stop
 * time, then adds one output pin per stream. That walk leaves the file at its end, so a seek has
 * to put it back on a packet header before the demux loop can deliver anything.
 */
#include "toy_splitter.h"

#include <cstring>

namespace toy {

namespace {
void Put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// The cast keeps a negative time's bit pattern: -1 goes out as eight 0xFF bytes.
void Put64(std::vector<unsigned char>& out, int64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(uint64_t(v) >> (8 * i)));
}
}  // namespace

// A 12-byte header comes first, then 24 bytes of fields and the payload for each packet. The
// payload opens with the packet's number, whose four bytes count towards size, so size must be at
// least 4.
std::vector<unsigned char> MakeToyFile(uint32_t streams, const std::vector<ToyPacket>& packets) {
  std::vector<unsigned char> out = {'T', 'O', 'Y', 'S'};
  Put32(out, streams);
  Put32(out, uint32_t(packets.size()));
  for (size_t i = 0; i < packets.size(); ++i) {
    Put32(out, packets[i].stream);
    Put64(out, packets[i].start);
    Put64(out, packets[i].stop);
    Put32(out, packets[i].size);
    Put32(out, uint32_t(i));
    out.insert(out.end(), packets[i].size - 4, static_cast<unsigned char>(i));
  }
  return out;
}

// Interleaves the streams by time: two streams, two frames of 10 give stream 0 at 0, stream 1 at
// 0, stream 0 at 10, stream 1 at 10.
std::vector<ToyPacket> Frames(uint32_t streams, int n, int64_t frameTime) {
  std::vector<ToyPacket> packets;
  for (int i = 0; i < n; ++i)
    for (uint32_t s = 0; s < streams; ++s) packets.push_back({s, i * frameTime, (i + 1) * frameTime, kFrameBytes});
  return packets;
}

CToySplitterFilter::CToySplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(NAME("CToySplitterFilter"), outer, phr, CLSID_ToySplitter) {}

HRESULT CToySplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  // The times stay 0 if opening fails, as the duration is stored only at the very end.
  m_rtNewStart = m_rtCurrent = 0;
  m_rtNewStop = m_rtStop = m_rtDuration = 0;
  HRESULT hr = S_OK;
  m_file = std::make_unique<CBaseSplitterFile>(reader, hr, 2048, true, false);
  if (FAILED(hr)) {
    m_file.reset();
    return hr;
  }
  // ReadBits puts the first byte highest, while the numbers that follow are stored low byte first
  // and go through read32.
  if (m_file->ReadBits(32) != 0x544F5953) return E_FAIL;  // "TOYS"
  auto read32 = [&] {
    BYTE b[4] = {};
    m_file->ReadBytes(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  };
  auto read64 = [&] {
    uint64_t lo = read32();
    return int64_t(lo | uint64_t(read32()) << 32);
  };
  uint32_t streams = read32(), count = read32();
  if (streams == 0 || streams > 16) return E_FAIL;
  m_index.clear();
  REFERENCE_TIME duration = 0;
  for (uint32_t i = 0; i < count; ++i) {
    int64_t position = m_file->GetPosition();
    read32();
    int64_t start = read64(), stop = read64();
    uint32_t size = read32();
    // Seek clamps to the end of the data, so a size running past it must be caught before the
    // skip.
    if (int64_t(size) > m_file->GetRemaining()) return E_FAIL;
    m_file->Seek(m_file->GetPosition() + size);
    m_index.push_back({position, start});
    if (stop > duration) duration = stop;
  }

  for (uint32_t s = 0; s < streams; ++s) {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB32);
    mt.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih = {};
    vih.AvgTimePerFrame = 10000;
    vih.bmiHeader.biSize = sizeof(vih.bmiHeader);
    vih.bmiHeader.biWidth = kToyWidth;
    vih.bmiHeader.biHeight = kToyHeight;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    vih.bmiHeader.biSizeImage = kFrameBytes;
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    mt.SetSampleSize(kFrameBytes);
    CAtlArray<CMediaType> types;
    types.Add(mt);
    wchar_t name[32];
    wsprintfW(name, L"Stream %u", s);
    HRESULT pinResult = S_OK;
    auto pin = std::make_unique<CBaseSplitterOutputPin>(types, name, this, this, &pinResult, 2);
    pin->SetProperty(L"NAME", name);
    if (FAILED(hr = AddOutputPin(s, std::move(pin)))) return hr;
  }
  SetProperty(L"TITL", L"Numbered packets");
  AppendChapter(0, L"Start");
  m_rtDuration = m_rtNewStop = m_rtStop = duration;
  return S_OK;
}

bool CToySplitterFilter::InitDemux() { return !failInit && m_file != nullptr; }

// Goes to the first packet in file order starting at or after the time: with starts 0, 100, 200, a
// seek to 150 lands on 200. Past the last start it goes to the end, and the loop delivers nothing.
void CToySplitterFilter::SeekDemux(REFERENCE_TIME start) {
  ++seekCalls;
  size_t i = 0;
  while (i < m_index.size() && m_index[i].start < start) ++i;
  m_file->Seek(i < m_index.size() ? m_index[i].position : m_file->GetAvailableLength());
}

// Requests are checked between packets, and the result is true however the loop ended.
bool CToySplitterFilter::RunDemuxLoop() {
  while (!CheckRequest(nullptr) && m_file->GetRemaining() > 0) {
    // 4 + 8 + 8 + 4 bytes; copying them straight into integers relies on a little-endian machine.
    BYTE head[24];
    if (m_file->ReadBytes(head, sizeof(head)) != S_OK) return true;
    auto packet = std::make_unique<Packet>();
    uint32_t size;
    memcpy(&packet->StreamId, head, 4);
    memcpy(&packet->Start, head + 4, 8);
    memcpy(&packet->Stop, head + 12, 8);
    memcpy(&size, head + 20, 4);
    packet->SyncPoint = TRUE;
    if (!packet->TakePayload(PacketBuffers(), size)) return true;
    if (m_file->ReadBytes(packet->GetData(), size) != S_OK) return true;
    if (FAILED(DeliverPacket(std::move(packet)))) return true;
  }
  return true;
}

// The base constructor has already run with the splitter's class id, so the id is replaced and the
// input pin dropped afterwards.
CToySourceFilter::CToySourceFilter(LPUNKNOWN outer, HRESULT* phr) : CToySplitterFilter(outer, phr) {
  m_clsid = CLSID_ToySource;
  m_pInput.reset();
}

}  // namespace toy
